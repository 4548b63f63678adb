// The transcript worn over one end of a virtual line by a port: what the
// port sends and hears is recorded with the settings of each side, and the
// port still learns of the line errors the transcript looked at.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/LineStatus.h"
#include "comm/Win32Port.h"
#include "platform/VirtualLine.h"
#include "sim/Transcript.h"
#include "sim/TranscriptDevice.h"
#include "support/DeviceIo.h"

namespace {

using platform::LineSide;
using testsupport::ReadFrom;
using testsupport::WriteTo;

class TranscriptDeviceTest : public ::testing::Test {
protected:
    // The port at 9600 8N1 over the near end (the far end is at 9600 8N1
    // too); `knowsFar`: the transcript is told the far end's settings.
    void Open(bool knowsFar) {
        line_ = platform::VirtualLine::Create();
        std::unique_ptr<platform::SerialDevice> near;
        ASSERT_EQ(line_->Open(LineSide::kNear, near), platform::kDeviceOk);
        ASSERT_EQ(line_->Open(LineSide::kFar, far_), platform::kDeviceOk);
        FarSettings farSettings;
        if (knowsFar) {
            farSettings = [line = line_] { return std::optional(line->Settings(LineSide::kFar)); };
        }
        port_ = std::make_unique<Win32Port>(
            std::make_unique<TranscriptDevice>(std::move(near), transcript_, farSettings), 4096, 4096);
        ASSERT_EQ(port_->SetParameters(9600, 'N', 8, 1), SUCCESS);
    }

    std::string Read() {
        char buffer[256];
        const int got = port_->ReadBuffer(buffer, sizeof buffer);
        return std::string(buffer, static_cast<size_t>(std::max(got, 0)));
    }

    Transcript transcript_;
    std::shared_ptr<platform::VirtualLine> line_;
    std::unique_ptr<platform::SerialDevice> far_;
    std::unique_ptr<Win32Port> port_;
};

TEST_F(TranscriptDeviceTest, RecordsWhatEachSideSentWithItsSettings) {
    Open(true);
    ASSERT_EQ(port_->WriteString("hello"), 5);
    ASSERT_EQ(port_->TransmitImmediate('!'), SUCCESS);
    EXPECT_EQ(ReadFrom(*far_), "hello!");
    ASSERT_EQ(WriteTo(*far_, "AB"), 2u);
    EXPECT_EQ(Read(), "AB");

    const auto entries = transcript_.Entries();
    ASSERT_EQ(entries.size(), 2u) << transcript_.Text();
    EXPECT_EQ(entries[0].kind, TranscriptKind::SystemData);
    EXPECT_EQ(entries[0].bytes, "hello!");
    EXPECT_EQ(entries[0].settings, "9600 8N1");
    EXPECT_EQ(entries[1].kind, TranscriptKind::UtilityData);
    EXPECT_EQ(entries[1].bytes, "AB");
    EXPECT_EQ(entries[1].settings, "9600 8N1");
    EXPECT_FALSE(entries[1].garbled);
}

TEST_F(TranscriptDeviceTest, GarbledBytesAreMarkedAndThePortStillSeesTheirErrors) {
    Open(true);
    ASSERT_EQ(port_->SetParameters(38400, 'N', 8, 1), SUCCESS);
    ASSERT_EQ(WriteTo(*far_, "hello"), 5u);
    const std::string heard = Read();
    ASSERT_FALSE(heard.empty());

    LineStatus status;
    port_->GetLineStatus(status);
    EXPECT_EQ(status.Get(FIELD_FRAMING_ERROR), LINE_ON) << "the transcript looked at the errors and handed them on";

    const auto entries = transcript_.Entries();
    ASSERT_EQ(entries.size(), 1u) << transcript_.Text();
    EXPECT_EQ(entries[0].kind, TranscriptKind::UtilityData);
    EXPECT_EQ(entries[0].bytes, heard);
    EXPECT_EQ(entries[0].settings, "9600 8N1");
    EXPECT_TRUE(entries[0].garbled);
}

TEST_F(TranscriptDeviceTest, FarSettingsUnknownAreAQuestionMark) {
    Open(false);
    ASSERT_EQ(WriteTo(*far_, "x"), 1u);
    EXPECT_EQ(Read(), "x");
    const auto entries = transcript_.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].settings, "?");
}

}  // namespace
