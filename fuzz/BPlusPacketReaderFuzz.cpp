// Feeds arbitrary line bytes to the B+ packet reader, in arbitrary pieces
// with time-outs between them, and checks what it promises: every call takes
// at least one byte and no more than it was given; a packet never holds more
// data than the limit; a packet it accepts, encoded again, reads back the
// same; a time-out always leaves it between packets.
//
// Input: a byte choosing the check method (bits 0-1) and whether bit 7 is
// ignored between packets (bit 2); a byte giving the data limit (times 5,
// plus 1); then pieces, each a length byte (its low 7 bits; bit 7 set: a
// time-out follows the piece) and that many line bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "xfer/BPlusPacket.h"
#include "xfer/BPlusPacketReader.h"

namespace {

constexpr int kCapacity = 1025;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Encodes the packet `reader` has just accepted and reads it back.
void CheckRoundTrip(const BPlusPacketReader& reader, int method) {
    BPlusQuoteTable table;
    const BPlusEncoding encoding{method, BPLUS_QUOTE_ALL, &table};
    std::vector<uint8_t> wire(static_cast<size_t>(BPlusWireCapacity(reader.Length())));
    const int size = EncodeBPlusPacket(reader.Digit(), reader.Data(), reader.Length(), encoding, wire.data());
    std::vector<uint8_t> storage(kCapacity);
    BPlusPacketReader again(storage.data(), kCapacity);
    again.Configure(method, kCapacity, false);
    // The digit byte is written as '0' + digit: any byte value comes back.
    size_t at = 0;
    BPlusPacketReader::Event event = BPlusPacketReader::Event::kNeedMore;
    while (at < static_cast<size_t>(size) && event != BPlusPacketReader::Event::kPacket) {
        size_t used = 0;
        event = again.Feed(wire.data() + at, static_cast<size_t>(size) - at, used);
        at += used;
    }
    Check(event == BPlusPacketReader::Event::kPacket);
    Check(again.Digit() == reader.Digit() && again.Length() == reader.Length());
    for (int i = 0; i < reader.Length(); ++i) {
        Check(again.Data()[i] == reader.Data()[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int method = data[0] & 0x03;
    const bool strip = (data[0] & 0x04) != 0;
    const int limit = data[1] * 5 + 1 > kCapacity ? kCapacity : data[1] * 5 + 1;
    std::vector<uint8_t> storage(kCapacity);
    BPlusPacketReader reader(storage.data(), kCapacity);
    reader.Configure(method, limit, strip);
    reader.Begin(false);
    size_t at = 2;
    while (at < size) {
        const size_t length = data[at] & 0x7F;
        const bool timeOut = (data[at] & 0x80) != 0;
        ++at;
        const size_t end = at + length < size ? at + length : size;
        while (at < end) {
            size_t used = 0;
            const auto event = reader.Feed(data + at, end - at, used);
            Check(used >= 1 && used <= end - at);
            at += used;
            if (event == BPlusPacketReader::Event::kPacket) {
                Check(reader.Length() <= limit);
                CheckRoundTrip(reader, method);
            }
        }
        if (timeOut) {
            reader.TimeOut();
            Check(reader.BetweenPackets());
        }
    }
    return 0;
}
