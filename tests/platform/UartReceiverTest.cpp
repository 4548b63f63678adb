#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/UartReceiver.h"

namespace {

using platform::Framing;
using platform::ReceivedCharacter;
using platform::UartReceiver;

std::vector<ReceivedCharacter> Transmit(Framing sender, Framing receiver, const std::vector<uint8_t>& bytes) {
    UartReceiver uart(sender, receiver);
    std::vector<ReceivedCharacter> out;
    uart.Send(bytes.data(), bytes.size(), out);
    uart.Idle(out);
    return out;
}

Framing F(uint32_t baud, int data, uint8_t parity, uint8_t stop) {
    return Framing{baud, static_cast<uint8_t>(data), parity, stop};
}

TEST(UartReceiver, EqualFramingsPassEveryByteUnchanged) {
    const Framing framings[] = {
        F(9600, 8, platform::kParityNone, platform::kOneStopBit),
        F(115200, 7, platform::kParityEven, platform::kOneStopBit),
        F(300, 8, platform::kParityOdd, platform::kTwoStopBits),
        F(2400, 8, platform::kParityMark, platform::kOneStopBit),
        F(2400, 6, platform::kParitySpace, platform::kTwoStopBits),
        F(110, 5, platform::kParityNone, platform::kOneAndHalfStopBits),
    };
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    for (const Framing& framing : framings) {
        SCOPED_TRACE(std::to_string(framing.baudRate) + " baud, " + std::to_string(framing.dataBits) + " bits");
        const auto out = Transmit(framing, framing, all);
        ASSERT_EQ(out.size(), all.size());
        const uint8_t mask = static_cast<uint8_t>((1u << framing.dataBits) - 1);
        for (int i = 0; i < 256; ++i) {
            EXPECT_EQ(out[i].value, all[i] & mask) << "byte " << i;
            EXPECT_EQ(out[i].errors, 0u) << "byte " << i;
        }
    }
}

struct MismatchCase {
    const char* name;
    Framing sender;
    Framing receiver;
    uint8_t sent;
    std::vector<uint8_t> values;  // what arrives
    std::vector<uint32_t> errors;
};

TEST(UartReceiver, MismatchedFramingsGiveWhatAUartWouldRead) {
    using namespace platform;
    const MismatchCase cases[] = {
        // The eighth data bit is read as the parity bit.
        {"8N1 as 7E1, parity happens to fit", F(9600, 8, kParityNone, kOneStopBit), F(9600, 7, kParityEven, kOneStopBit),
         0x41, {0x41}, {0}},
        {"8N1 as 7E1, parity wrong", F(9600, 8, kParityNone, kOneStopBit), F(9600, 7, kParityEven, kOneStopBit),
         0xC1, {0x41}, {kErrorParity}},
        // The parity bit becomes the eighth data bit.
        {"7E1 as 8N1", F(9600, 7, kParityEven, kOneStopBit), F(9600, 8, kParityNone, kOneStopBit), 0x43, {0xC3}, {0}},
        // Each sent bit lasts two received bits: 0xFF reads as 0xFE.
        {"9600 into 19200", F(9600, 8, kParityNone, kOneStopBit), F(19200, 8, kParityNone, kOneStopBit), 0xFF,
         {0xFE}, {0}},
        // Escape four times too fast: two glitches, then a start bit that
        // runs into the idle line.
        {"Escape at 38400 into 9600", F(38400, 8, kParityNone, kOneStopBit), F(9600, 8, kParityNone, kOneStopBit),
         0x1B, {0xFF}, {0}},
        // A NUL eight times too slow holds the line at space for a whole frame.
        {"NUL at 1200 into 9600 is a break", F(1200, 8, kParityNone, kOneStopBit),
         F(9600, 8, kParityNone, kOneStopBit), 0x00, {0x00}, {kErrorBreak}},
        // Twice too slow: one character reads as two.
        {"4800 into 9600", F(4800, 8, kParityNone, kOneStopBit), F(9600, 8, kParityNone, kOneStopBit), 0x0F,
         {0xFE, 0x80}, {0, 0}},
        // The sixth data bit (0) is sampled as the stop bit; the receiver
        // starts again at once on the space that follows.
        {"8N1 read as 5N1", F(9600, 8, kParityNone, kOneStopBit), F(9600, 5, kParityNone, kOneStopBit), 0x01,
         {0x01, 0x1E}, {kErrorFraming, 0}},
    };
    for (const MismatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = Transmit(c.sender, c.receiver, {c.sent});
        std::vector<uint8_t> values;
        std::vector<uint32_t> errors;
        for (const auto& r : out) {
            values.push_back(r.value);
            errors.push_back(r.errors);
        }
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(errors, c.errors);
    }
}

TEST(UartReceiver, SameBytesGiveSameGarbageHoweverTheyAreSplit) {
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(3000);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    const Framing sender = F(38400, 8, platform::kParityNone, platform::kOneStopBit);
    const Framing receiver = F(9600, 7, platform::kParityOdd, platform::kTwoStopBits);

    const auto whole = Transmit(sender, receiver, bytes);
    EXPECT_EQ(Transmit(sender, receiver, bytes).size(), whole.size());
    EXPECT_GT(whole.size(), 100u);
    EXPECT_LT(whole.size(), bytes.size());  // four times as fast: fewer characters arrive

    UartReceiver uart(sender, receiver);
    std::vector<ReceivedCharacter> pieces;
    for (size_t at = 0; at < bytes.size();) {
        const size_t length = std::min<size_t>(1 + random() % 17, bytes.size() - at);
        uart.Send(bytes.data() + at, length, pieces);
        at += length;
    }
    uart.Idle(pieces);
    ASSERT_EQ(pieces.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(pieces[i].value, whole[i].value) << i;
        EXPECT_EQ(pieces[i].errors, whole[i].errors) << i;
    }
}

TEST(UartReceiver, ACharacterLongerThanWhatWasSentWaitsForTheIdleLine) {
    // Sent at 9600, one character covers barely more than a bit at 1200.
    UartReceiver uart(F(9600, 8, platform::kParityNone, platform::kOneStopBit),
                      F(1200, 8, platform::kParityNone, platform::kOneStopBit));
    std::vector<ReceivedCharacter> out;
    const uint8_t zero = 0x00;
    uart.Send(&zero, 1, out);
    EXPECT_TRUE(out.empty());
    uart.Idle(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].value, 0xFF);  // everything after the start bit reads as the idle line
    EXPECT_EQ(out[0].errors, 0u);
}

}  // namespace
