// Feeds arbitrary line bytes to the XMODEM receiver: a peer at the far end of
// a virtual line answers every byte the receiver sends with the next chunk of
// the input, on the simulated clock, so that time-outs cost no real time.
// First the block decoder alone takes the same bytes, whole and in the
// input's chunks: the outcomes must be the same.
//
// Input: one byte choosing the protocol (XMODEM, XMODEM-1K or XMODEM-G),
// then chunks, each a two-byte little-endian length (taken modulo 1100, so
// that a whole 1029-byte block fits) followed by that many line bytes. Once
// the input is used up, the peer answers with two CANs, so that an input
// does not end in a minute of simulated waiting (those paths have their own
// tests).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "comm/SerialClient.h"
#include "comm/Win32Port.h"
#include "platform/SimulatedClock.h"
#include "platform/VirtualLine.h"
#include "xfer/ProtocolRegistry.h"
#include "xfer/XmodemBlockDecoder.h"

namespace {

constexpr size_t kChunkLimit = 1100;

// What every input shares: the clock and the file written to.
struct Setting {
    Setting() {
        platform::InstallClock(&clock);
        char templ[] = "/tmp/xmodem-fuzz-XXXXXX";
        const int fd = mkstemp(templ);
        if (fd >= 0) {
            close(fd);
        }
        target = templ;
    }
    ~Setting() {
        platform::InstallClock(nullptr);
        unlink(target.c_str());
    }

    platform::SimulatedClock clock;
    std::string target;
};

// Hands out the input chunk by chunk.
class Chunks {
public:
    Chunks(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool AtEnd() const { return offset_ + 2 > size_; }

    std::string Next() {
        if (offset_ + 2 > size_) {
            offset_ = size_;
            return "\x18\x18";
        }
        const size_t length = (data_[offset_] | (data_[offset_ + 1] << 8)) % kChunkLimit;
        offset_ += 2;
        const size_t taken = std::min(length, size_ - offset_);
        std::string chunk(reinterpret_cast<const char*>(data_ + offset_), taken);
        offset_ += taken;
        return chunk;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

// The outcomes of decoding `pieces` one after another, with the block
// details that matter to the receiver.
std::vector<std::string> Decode(const std::vector<std::string>& pieces, bool crc) {
    XmodemBlockDecoder decoder;
    decoder.SetCrc(crc);
    std::vector<std::string> outcomes;
    for (const std::string& piece : pieces) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
        size_t offset = 0;
        while (offset < piece.size()) {
            size_t used = 0;
            const auto outcome = decoder.Feed(bytes + offset, piece.size() - offset, used);
            offset += used;
            if (outcome == XmodemBlockDecoder::Outcome::kNeedMore) {
                continue;
            }
            std::string seen = std::to_string(static_cast<int>(outcome)) + " " +
                               std::to_string(decoder.StartByte());
            if (outcome == XmodemBlockDecoder::Outcome::kBlock) {
                seen += " " + std::to_string(decoder.Sequence()) + " " + std::to_string(decoder.ReceivedCheck()) +
                        " " + std::string(reinterpret_cast<const char*>(decoder.Data()),
                                          static_cast<size_t>(decoder.Size()));
            }
            outcomes.push_back(seen);
        }
    }
    return outcomes;
}

void CheckSplitsDecodeAlike(const uint8_t* data, size_t size) {
    Chunks chunks(data, size);
    std::vector<std::string> pieces;
    std::string whole;
    while (!chunks.AtEnd()) {
        pieces.push_back(chunks.Next());
        whole += pieces.back();
    }
    for (const bool crc : {true, false}) {
        if (Decode(pieces, crc) != Decode({whole}, crc)) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setting setting;
    if (size == 0) {
        return 0;
    }
    const auto line = platform::VirtualLine::Create();
    std::unique_ptr<platform::SerialDevice> near;
    std::unique_ptr<platform::SerialDevice> far;
    if (line->Open(platform::LineSide::kNear, near) != platform::kDeviceOk ||
        line->Open(platform::LineSide::kFar, far) != platform::kDeviceOk) {
        std::abort();
    }
    Win32Port port(std::move(near), 32767, 32767);
    SerialClient client(port);
    if (port.GetStatus() != SUCCESS) {
        std::abort();
    }

    CheckSplitsDecodeAlike(data + 1, size - 1);

    Chunks chunks(data + 1, size - 1);
    const int peer = setting.clock.AddAgent([&](uint32_t) {
        char heard[256];
        size_t got = 0;
        while (far->Read(heard, sizeof heard, got) == platform::kDeviceOk && got > 0) {
            for (size_t i = 0; i < got; ++i) {
                const std::string chunk = chunks.Next();
                size_t taken = 0;
                far->Write(chunk.data(), chunk.size(), taken);
            }
        }
    });

    constexpr TransferProtocol kProtocols[] = {XMODEM, XMODEM_1K, XMODEM_G};
    TransferMonitor monitor;
    FindProtocol(kProtocols[data[0] % 3])->create(client, monitor)->Receive(setting.target.c_str());
    setting.clock.RemoveAgent(peer);
    return 0;
}
