#include "xfer/KermitParameters.h"

#include "xfer/KermitPacket.h"

namespace kermit {

namespace {

// A blank MAXL field asks for the protocol's default packet length.
constexpr int kDefaultMaxLength = 80;

enum Field { kMaxl, kTime, kNpad, kPadc, kEol, kQctl, kQbin, kChkt, kRept };

// The characters a prefix may be: '!' to '>' and '`' to '~'. Anything else
// (a blank field, a letter, a control character) cannot mark data.
constexpr bool PrefixCharacter(uint8_t c) { return (c >= '!' && c <= '>') || (c >= '`' && c <= '~'); }

constexpr uint8_t Byte(int value) { return static_cast<uint8_t>(value); }

}  // namespace

void Parameters::Reset() {
    maxLength = kMaxLengthField;
    timeUnits = 10;
    padCount = 0;
    padChar = 0;
    endOfLine = CR;
    peerControlPrefix = '#';
    eighthBitPrefixing = 0;
    peerEighthBit = 'N';
}

int Parameters::BuildInitData(uint8_t* out) const {
    out[kMaxl] = ToChar(kMaxLengthField);
    out[kTime] = ToChar(10);
    out[kNpad] = ToChar(0);
    out[kPadc] = 0 ^ 0x40;
    out[kEol] = ToChar(CR);
    out[kQctl] = '#';
    out[kQbin] = ownEighthBit;
    out[kChkt] = '1';
    if (repeatState == 0) {
        return kRept;
    }
    out[kRept] = ownRepeatPrefix;
    return kInitFields;
}

void Parameters::TakeInitData(const uint8_t* data, int count) {
    if (count > kMaxl) {
        maxLength = Byte(UnChar(data[kMaxl]));
        if (maxLength == 0) {
            maxLength = kDefaultMaxLength;
        }
    }
    if (count > kTime) {
        timeUnits = Byte(UnChar(data[kTime]));
    }
    if (count > kNpad) {
        padCount = Byte(UnChar(data[kNpad]));
    }
    if (count > kPadc) {
        padChar = data[kPadc] ^ 0x40;
    }
    if (count > kEol) {
        endOfLine = Byte(UnChar(data[kEol]));
    }
    // A QCTL that cannot be a prefix (a blank field, say) leaves '#': taken
    // as it is, a blank would turn every space of the peer's data into a
    // prefix.
    if (count > kQctl && PrefixCharacter(data[kQctl])) {
        peerControlPrefix = data[kQctl];
    }
    if (count > kQbin) {
        peerEighthBit = data[kQbin];
    }
    // Eighth-bit prefixing: we ask with 'Y' (we can), the peer names the
    // prefix; a prefix that clashes with a control prefix (ours is '#')
    // would make the data ambiguous, and is refused like any non-prefix
    // character.
    const auto controlPrefix = [this](uint8_t c) { return c == '#' || c == peerControlPrefix; };
    if (ownEighthBit == 'Y' && peerEighthBit != 'Y' && PrefixCharacter(peerEighthBit) &&
        !controlPrefix(peerEighthBit)) {
        eighthBitPrefixing = 1;
        ownEighthBit = peerEighthBit;
    }
    if (count <= kRept) {
        repeatState = 0;
        return;
    }
    peerRepeatPrefix = data[kRept];
    // A repeat prefix that is also a control or the eighth-bit prefix would
    // make the data ambiguous: repeat counts go off. Checked whenever init
    // data is taken, so that init data taken again (which may bring
    // eighth-bit prefixing only now) never leaves two prefixes the same.
    const bool clashes =
        controlPrefix(peerRepeatPrefix) || (eighthBitPrefixing && peerRepeatPrefix == ownEighthBit);
    if (repeatState == -1) {
        ownRepeatPrefix = peerRepeatPrefix;
        repeatState = PrefixCharacter(peerRepeatPrefix) && !clashes ? 1 : 0;
    } else if (repeatState == 1) {
        repeatState = peerRepeatPrefix == ownRepeatPrefix && !clashes ? 1 : 0;
    }
}

Coding Parameters::Outgoing(bool sevenBit) const {
    Coding coding;
    coding.controlPrefix = '#';
    coding.eighthBit = eighthBitPrefixing != 0;
    coding.eighthBitPrefix = ownEighthBit;
    coding.repeat = repeatState == 1;
    coding.repeatPrefix = ownRepeatPrefix;
    coding.sevenBit = sevenBit;
    return coding;
}

Coding Parameters::Incoming(bool sevenBit) const {
    Coding coding = Outgoing(sevenBit);
    coding.controlPrefix = peerControlPrefix;
    return coding;
}

}  // namespace kermit
