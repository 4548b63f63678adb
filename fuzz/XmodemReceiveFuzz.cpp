// Feeds arbitrary line bytes to the XMODEM receiver: a peer at the far end of
// a virtual line answers every byte the receiver sends with the next chunk of
// the input, on the simulated clock, so that time-outs cost no real time.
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

#include "comm/SerialClient.h"
#include "comm/Win32Port.h"
#include "platform/SimulatedClock.h"
#include "platform/VirtualLine.h"
#include "xfer/Xmodem.h"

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

    std::unique_ptr<Xmodem> transfer;
    switch (data[0] % 3) {
        case 0: transfer = std::make_unique<Xmodem>(client); break;
        case 1: transfer = std::make_unique<Xmodem1K>(client); break;
        default: transfer = std::make_unique<XmodemG>(client); break;
    }
    transfer->Receive(setting.target.c_str());
    setting.clock.RemoveAgent(peer);
    return 0;
}
