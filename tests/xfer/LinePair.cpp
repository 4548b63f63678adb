/*
 * Builds both ends of a fresh virtual line and moves raw bytes at a device far end. The near side
 * is opened first and wrapped in a Win32Port using `transmitSize` and a SerialClient. The far side
 * becomes either a second port and client built with 32767 for both sizes, or the bare device that
 * TakeFar and SendFar use. Checks are EXPECT_, so a failed open is recorded but construction goes
 * on.
 */
#include "LinePair.h"

#include <gtest/gtest.h>

LinePair::LinePair(FarEnd far, int transmitSize) {
    line_ = platform::VirtualLine::Create();
    std::unique_ptr<platform::SerialDevice> nearDevice;
    EXPECT_EQ(line_->Open(platform::LineSide::kNear, nearDevice), platform::kDeviceOk);
    nearPort_ = std::make_unique<Win32Port>(std::move(nearDevice), 32767, transmitSize);
    EXPECT_EQ(nearPort_->GetStatus(), SUCCESS);
    nearClient_ = std::make_unique<SerialClient>(*nearPort_);
    if (far == FarEnd::kClient) {
        std::unique_ptr<platform::SerialDevice> farDevice;
        EXPECT_EQ(line_->Open(platform::LineSide::kFar, farDevice), platform::kDeviceOk);
        farPort_ = std::make_unique<Win32Port>(std::move(farDevice), 32767, 32767);
        EXPECT_EQ(farPort_->GetStatus(), SUCCESS);
        farClient_ = std::make_unique<SerialClient>(*farPort_);
    } else {
        EXPECT_EQ(line_->Open(platform::LineSide::kFar, farDevice_), platform::kDeviceOk);
    }
}

LinePair::~LinePair() = default;

std::string LinePair::TakeFar() {
    std::string taken;
    char chunk[4096];
    size_t got = 0;
    // Reads in 4096-byte chunks until a read fails or brings nothing, so it takes only what is
    // already queued and never waits.
    while (farDevice_->Read(chunk, sizeof chunk, got) == platform::kDeviceOk && got > 0) {
        taken.append(chunk, got);
    }
    return taken;
}

void LinePair::SendFar(const std::string& bytes) {
    size_t taken = 0;
    EXPECT_EQ(farDevice_->Write(bytes.data(), bytes.size(), taken), platform::kDeviceOk);
    EXPECT_EQ(taken, bytes.size());
}
