// Line noise worn over one end of a virtual line: what crosses it, each way.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "platform/LineNoise.h"
#include "platform/VirtualLine.h"
#include "support/DeviceIo.h"

namespace {

using platform::LineSide;
using platform::SerialDevice;
using testsupport::ReadFrom;
using testsupport::WriteTo;

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    // The same pattern as in the device contract test: neighbouring bytes differ and no 256-byte
    // repeat.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

struct Crossing {
    std::string heard;  // what the noisy end read of the far end's bytes
    std::string sent;   // what the far end read of the noisy end's bytes
};

// `bytes` sent once each way across a line whose near end wears the noise.
Crossing Cross(const std::string& bytes, uint32_t ppm, uint32_t seed) {
    auto line = platform::VirtualLine::Create();
    std::unique_ptr<SerialDevice> near, far;
    EXPECT_EQ(line->Open(LineSide::kNear, near), platform::kDeviceOk);
    EXPECT_EQ(line->Open(LineSide::kFar, far), platform::kDeviceOk);
    // The noise wraps the near end and takes it over; ppm is the chance, in parts per million,
    // that a byte is damaged, and the seed fixes which bytes.
    platform::LineNoise noisy(std::move(near), ppm, seed);
    // 1 MiB queues let the whole pattern go out in one write each way with no reader running
    // meanwhile.
    noisy.SetQueueSizes(1 << 20, 1 << 20);
    far->SetQueueSizes(1 << 20, 1 << 20);
    Crossing crossing;
    // The far end writes and the noisy end reads: the heard direction; the next two lines do the
    // same the other way.
    EXPECT_EQ(WriteTo(*far, bytes), bytes.size());
    crossing.heard = ReadFrom(noisy, bytes.size());
    EXPECT_EQ(WriteTo(noisy, bytes), bytes.size());
    crossing.sent = ReadFrom(*far, bytes.size());
    return crossing;
}

// How many bytes differ, and whether each that does differs in one bit.
struct Damage {
    size_t bytes = 0;
    bool oneBitEach = true;
};

Damage Compare(const std::string& original, const std::string& crossed) {
    // Noise may change a byte but must never drop or add one.
    EXPECT_EQ(crossed.size(), original.size()) << "noise damages bytes, it neither drops nor adds any";
    Damage damage;
    for (size_t i = 0; i < std::min(original.size(), crossed.size()); ++i) {
        // The XOR holds exactly the flipped bits, so a popcount of 1 means a single bit changed.
        const unsigned diff = static_cast<uint8_t>(original[i] ^ crossed[i]);
        if (diff != 0) {
            ++damage.bytes;
            damage.oneBitEach = damage.oneBitEach && std::popcount(diff) == 1;
        }
    }
    return damage;
}

TEST(LineNoise, DamagesOneBitOfAByteAtItsChanceInBothDirections) {
    struct Case {
        uint32_t ppm;
        size_t least;  // damaged bytes of 20000, each way
        size_t most;
    } cases[] = {
        {0, 0, 0},
        {50000, 600, 1400},  // 5 %
        {1000000, 20000, 20000},
    };
    const std::string bytes = Pattern(20000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ppm);
        // The same seed, 11, for every rate.
        const Crossing crossing = Cross(bytes, c.ppm, 11);
        for (const std::string* crossed : {&crossing.heard, &crossing.sent}) {
            const Damage damage = Compare(bytes, *crossed);
            EXPECT_GE(damage.bytes, c.least);
            EXPECT_LE(damage.bytes, c.most);
            EXPECT_TRUE(damage.oneBitEach);
        }
    }
}

TEST(LineNoise, TheSameSeedDamagesTheSameBytes) {
    const std::string bytes = Pattern(5000);
    const Crossing first = Cross(bytes, 20000, 7);
    const Crossing again = Cross(bytes, 20000, 7);
    const Crossing other = Cross(bytes, 20000, 8);
    EXPECT_EQ(first.heard, again.heard);
    EXPECT_EQ(first.sent, again.sent);
    // A different seed damages other bytes; only the heard direction is compared.
    EXPECT_NE(first.heard, other.heard);
}

TEST(LineNoise, ABytePutAheadIsDamagedToo) {
    auto line = platform::VirtualLine::Create();
    std::unique_ptr<SerialDevice> near, far;
    ASSERT_EQ(line->Open(LineSide::kNear, near), platform::kDeviceOk);
    ASSERT_EQ(line->Open(LineSide::kFar, far), platform::kDeviceOk);
    platform::LineNoise noisy(std::move(near), 1000000, 3);
    // At 1000000 ppm a byte sent ahead of the queue is sure to be damaged.
    ASSERT_EQ(noisy.TransmitImmediate('A'), platform::kDeviceOk);
    const std::string got = ReadFrom(*far);
    ASSERT_EQ(got.size(), 1u);
    // Exactly one bit of 'A' is flipped.
    EXPECT_EQ(std::popcount(static_cast<unsigned>(static_cast<uint8_t>(got[0] ^ 'A'))), 1);
}

}  // namespace
