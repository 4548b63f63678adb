// Feeds arbitrary line bytes to the Kermit packet reader and every packet it
// completes to what a receiver does with it: the data decoder, the init
// data of an S packet, the attributes of an A packet. Each packet's data,
// read as file bytes, also goes through the encoder with the coding the S
// packets so far settled, and must come back unchanged from the decoder.
//
// Input: four bytes of settings (bit 0 seven bits, bit 1 repeat counts,
// bit 2 eighth-bit prefixing; then the control, eighth-bit and repeat
// prefixes), one byte of TIME (modulo 4), then the line. 0xFF 0x00 in the
// line stands for a read that timed out; 0xFF followed by any other byte is
// those two bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "xfer/KermitAttributes.h"
#include "xfer/KermitCodec.h"
#include "xfer/KermitPacket.h"
#include "xfer/KermitParameters.h"

namespace {

class TextSource : public kermit::ByteSource {
public:
    TextSource(const uint8_t* data, int count) : data_(data), count_(count) {}
    int Next() override { return at_ < count_ ? data_[at_++] : -1; }

private:
    const uint8_t* data_;
    int count_;
    int at_ = 0;
};

std::string DecodeField(const uint8_t* field, int count, const kermit::Coding& coding, bool& whole) {
    kermit::KermitDecoder decoder;
    decoder.Start(coding);
    std::string out;
    kermit::KermitDecoder::Piece piece;
    for (int i = 0; i < count; ++i) {
        if (decoder.Feed(field[i], piece) && piece.count > 0) {
            out.append(static_cast<size_t>(piece.count), static_cast<char>(piece.byte));
        }
    }
    whole = decoder.EndField();
    return out;
}

// Encodes `data` as file bytes with `coding` in fields for `maxLength` and
// reads them back.
void RoundTrip(const uint8_t* data, int count, const kermit::Coding& coding, int maxLength) {
    kermit::KermitEncoder encoder;
    encoder.Start(coding, maxLength);
    TextSource source(data, count);
    std::string decoded;
    uint8_t field[kermit::kMaxData + 8];
    while (const int length = encoder.Fill(field, source)) {
        if (length > kermit::kMaxData) {
            std::abort();
        }
        bool whole = false;
        decoded += DecodeField(field, length, coding, whole);
        if (!whole) {
            std::abort();
        }
    }
    std::string expected(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
    if (coding.sevenBit) {
        for (char& c : expected) {
            c = static_cast<char>(c & 0x7F);
        }
    }
    if (decoded != expected) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) {
        return 0;
    }
    kermit::Parameters parameters;
    parameters.ownEighthBit = 'Y';
    parameters.repeatState = -1;
    kermit::Coding coding;
    coding.sevenBit = (data[0] & 1) != 0;
    coding.repeat = (data[0] & 2) != 0;
    coding.eighthBit = (data[0] & 4) != 0;
    coding.controlPrefix = data[1];
    coding.eighthBitPrefix = data[2];
    coding.repeatPrefix = data[3];
    const int timeUnits = data[4] % 4;

    kermit::KermitPacketReader reader;
    reader.Start(timeUnits, coding.sevenBit);
    for (size_t i = 5; i < size; ++i) {
        int c = data[i];
        if (c == 0xFF && i + 1 < size && data[i + 1] == 0) {
            c = kermit::KermitPacketReader::kTimeout;
            ++i;
        }
        const auto result = reader.Feed(c);
        if (result == kermit::KermitPacketReader::Result::kMore) {
            continue;
        }
        if (result == kermit::KermitPacketReader::Result::kPacket) {
            const int count = reader.DataCount();
            if (count < 0 || count > kermit::kMaxData || reader.Data()[count] != 0) {
                std::abort();
            }
            bool whole = false;
            DecodeField(reader.Data(), count, coding, whole);
            switch (reader.Type()) {
                case 'S':
                    parameters.TakeInitData(reader.Data(), count);
                    coding = parameters.Incoming(coding.sevenBit);
                    break;
                case 'A':
                    kermit::ParseAttributes(reader.Data(), count);
                    break;
                default:
                    break;
            }
            // What we would send settles on prefixes that cannot be mistaken
            // for each other, whatever the peer offered.
            const kermit::Coding outgoing = parameters.Outgoing(coding.sevenBit);
            RoundTrip(reader.Data(), count, outgoing, parameters.maxLength);
        }
        reader.Start(timeUnits, coding.sevenBit);
    }
    return 0;
}
