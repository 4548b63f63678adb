#include "LinePair.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/PortMap.h"

namespace {

int nextLine = 0;

// Maps COM<index+1> to `target` for this process, in front of any mapping
// made before.
void MapPort(int index, const std::string& target) {
    std::string map = platform::ComName(index) + "=" + target;
    if (const char* existing = std::getenv(platform::kPortMapVariable)) {
        map += ";" + std::string(existing);
    }
    setenv(platform::kPortMapVariable, map.c_str(), 1);
}

}  // namespace

LinePair::LinePair(FarEnd far, int transmitSize) {
    const int number = nextLine++;
    const std::string name = "transfer-test-" + std::to_string(number);
    line_ = platform::VirtualLine::Create(name);
    const int nearIndex = 100 + 2 * number;
    MapPort(nearIndex, "virtual:" + name);
    nearPort_ = std::make_unique<Win32Port>(nearIndex, 32767, transmitSize, 0);
    EXPECT_EQ(nearPort_->GetStatus(), SUCCESS);
    nearClient_ = std::make_unique<SerialClient>(*nearPort_);
    if (far == FarEnd::kClient) {
        MapPort(nearIndex + 1, "virtual:" + name + ":far");
        farPort_ = std::make_unique<Win32Port>(nearIndex + 1, 32767, 32767, 0);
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
