// The simulator's end of a pseudo-terminal against a tty device on its
// slave: bytes pass as they are at one rate, and at two rates each side
// hears what a UART at its rate makes of the other's characters.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/UartReceiver.h"
#include "sim/PtyEndpoint.h"
#include "support/DeviceIo.h"

namespace {

using namespace std::string_literals;
using testsupport::WriteTo;

// What a UART at `toBaud` makes of `bytes` sent at `fromBaud` in one burst
// (8N1 both), and the errors it raised.
std::string UartHears(const std::string& bytes, uint32_t fromBaud, uint32_t toBaud, uint32_t& errors) {
    platform::UartReceiver uart(platform::Framing{fromBaud, 8, platform::kParityNone, platform::kOneStopBit},
                                platform::Framing{toBaud, 8, platform::kParityNone, platform::kOneStopBit});
    std::vector<platform::ReceivedCharacter> characters;
    uart.Send(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), characters);
    uart.Idle(characters);
    std::string heard;
    errors = 0;
    for (const auto& c : characters) {
        heard += static_cast<char>(c.value);
        errors |= c.errors;
    }
    return heard;
}

void SetBaud(platform::SerialDevice& device, uint32_t baud) {
    platform::ControlBlock block;
    device.GetControlBlock(block);
    block.baudRate = baud;
    ASSERT_EQ(device.SetControlBlock(block), platform::kDeviceOk);
}

// Everything `device` hands out until it stays quiet for 100 ms, read
// `chunk` bytes at a time.
std::string ReadAll(platform::SerialDevice& device, size_t chunk) {
    std::string all;
    while (device.WaitForActivity(100) == platform::kDeviceOk) {
        for (;;) {
            std::string part(chunk, '\0');
            size_t got = 0;
            if (device.Read(part.data(), chunk, got) != platform::kDeviceOk || got == 0) break;
            all.append(part, 0, got);
        }
    }
    return all;
}

class PtyEndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::unique_ptr<PtyEndpoint> endpoint;
        ASSERT_EQ(PtyEndpoint::Create(endpoint), platform::kDeviceOk);
        ASSERT_EQ(platform::OpenSerialDevice(endpoint->SlavePath(), slave_), platform::kDeviceOk);
        endpoint_ = std::move(endpoint);
    }

    std::unique_ptr<PtyEndpoint> endpoint_;
    std::unique_ptr<platform::SerialDevice> slave_;
};

TEST_F(PtyEndpointTest, AtOneRateBytesPassAsTheyAre) {
    SetBaud(*slave_, 19200);
    SetBaud(*endpoint_, 19200);
    EXPECT_EQ(endpoint_->FarBaud(), 19200u);
    const std::string bytes = "every byte \x00\x7f\x80\xff"s;
    ASSERT_EQ(WriteTo(*slave_, bytes), bytes.size());
    EXPECT_EQ(ReadAll(*endpoint_, 4096), bytes);
    ASSERT_EQ(WriteTo(*endpoint_, bytes), bytes.size());
    EXPECT_EQ(ReadAll(*slave_, 4096), bytes);
}

TEST_F(PtyEndpointTest, AtTwoRatesEachSideHearsWhatAUartWouldWithItsErrors) {
    struct Case {
        uint32_t far;
        uint32_t own;
    } cases[] = {{9600, 115200}, {115200, 9600}, {19200, 38400}};
    const std::string bytes = "\x1b" "baud 3\r";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.far) + " to " + std::to_string(c.own));
        SetBaud(*slave_, c.far);
        SetBaud(*endpoint_, c.own);
        platform::DeviceStatus status;
        endpoint_->ClearErrors(status);

        ASSERT_EQ(WriteTo(*slave_, bytes), bytes.size());
        uint32_t errors = 0;
        const std::string expected = UartHears(bytes, c.far, c.own, errors);
        // A slower sender's characters come out as several: a small buffer
        // gets them all over several reads.
        EXPECT_EQ(ReadAll(*endpoint_, 3), expected);
        endpoint_->ClearErrors(status);
        EXPECT_EQ(status.errors, errors);

        ASSERT_EQ(WriteTo(*endpoint_, bytes), bytes.size());
        EXPECT_EQ(ReadAll(*slave_, 4096), UartHears(bytes, c.own, c.far, errors));
    }
}

}  // namespace
