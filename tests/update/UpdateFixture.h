// A test bench for the update utility: a simulated RQ system on a virtual
// line mapped to COM1, the utility's folder with the sample images, a
// scripted window and the dialog, all under a simulated clock on which the
// test's own thread takes part (so that waits of minutes pass at once).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "update/ScriptedWindow.h"
#include "update/UpdateDialog.h"
#include "update/UpdateState.h"
#include "platform/PortMap.h"
#include "platform/SimulatedClock.h"
#include "platform/VirtualLine.h"
#include "sim/RqSimulator.h"
#include "sim/SampleFiles.h"

class UpdateFixture : public ::testing::Test {
protected:
    static constexpr char kLineName[] = "update-test-line";

    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        startFolder_ = cwd;
        home_ = std::filesystem::path(::testing::TempDir()) /
                ("rqflash-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(home_);
        ASSERT_EQ(WriteSampleFiles(home_.string()), "");
        setenv("RQFLASH_HOME", home_.c_str(), 1);
        MapPorts({{1, "virtual:" + std::string(kLineName)}});
        participant_.emplace();
        CreateLine();
    }

    // A new line for COM1 whose events from the utility's end are recorded;
    // `paced`: bytes take the time their line rate gives them.
    void CreateLine(bool paced = false) {
        line_.reset();
        platform::VirtualLineOptions options;
        options.paced = paced;
        line_ = platform::VirtualLine::Create(kLineName, options);
        ASSERT_TRUE(line_);
        line_->SetTap([this](const platform::LineEvent& event) {
            if (event.from != platform::LineSide::kNear) return;
            std::lock_guard lock(utilityEventsMutex_);
            utilityEvents_.push_back(event);
        });
    }

    // What the utility's end of the line did, in order.
    std::vector<platform::LineEvent> UtilityEvents(platform::LineEvent::Kind kind) {
        std::lock_guard lock(utilityEventsMutex_);
        std::vector<platform::LineEvent> events;
        for (const platform::LineEvent& event : utilityEvents_) {
            if (event.kind == kind) events.push_back(event);
        }
        return events;
    }

    // Every byte the utility sent, in order.
    std::string UtilitySent() {
        std::string sent;
        for (const platform::LineEvent& event : UtilityEvents(platform::LineEvent::Kind::kSent)) sent += event.bytes;
        return sent;
    }

    void TearDown() override {
        dialog_.reset();
        if (system_) system_->Stop();
        system_.reset();
        if (line_) line_->SetTap(nullptr);
        line_.reset();
        participant_.reset();
        ports_.clear();
        unsetenv("RQFLASH_HOME");
        EXPECT_EQ(chdir(startFolder_.c_str()), 0);
        std::filesystem::remove_all(home_);
    }

    // Gives COM n the target `targets[n]` and every other name of COM1 to
    // COM20 nothing, so that no device of the machine joins the port list.
    void MapPorts(const std::map<int, std::string>& targets) {
        ports_.clear();
        for (int n = 1; n <= platform::kListedPortCount; ++n) {
            auto it = targets.find(n);
            std::string target = it != targets.end() ? it->second : "virtual:absent-" + std::to_string(n);
            ports_.push_back(platform::AssignPort(platform::ComName(n - 1), target));
        }
    }

    // Switches on a simulated system with `options` on the line of COM1.
    void StartSystem(const RqSimOptions& options) {
        if (system_) system_->Stop();
        system_ = std::make_unique<RqSimulator>(options);
        ASSERT_EQ(system_->StartOnVirtualLine(kLineName), "");
    }

    static RqSimOptions System(RqModel model, RqStartState state) {
        RqSimOptions options;
        options.model = model;
        options.startState = state;
        return options;
    }

    // A new dialog, as at program start (OnInitDialog run).
    void OpenDialog() {
        dialog_ = std::make_unique<UpdateDialog>(state_, *window_, home_.string());
        dialog_->OnInitDialog();
    }

    std::string Sample(const std::string& name) const { return (home_ / name).string(); }

    // Connect, then Read `file` (a sample name or a full path).
    void ConnectAndRead(const std::string& file) {
        dialog_->OnConnect();
        ASSERT_TRUE(state_.linkOpen) << Transcript();
        window_->Choose(file.find('/') == std::string::npos ? Sample(file) : file);
        dialog_->OnRead();
        ASSERT_TRUE(state_.fileOk);
    }

    // Lets simulated time pass until the download thread has ended.
    void WaitForDownload() {
        while (dialog_->DownloadRunning()) platform::Pause(10);
        dialog_->JoinDownload();
    }

    // The update file as the simulated system received it, without the
    // XMODEM padding after `length` bytes.
    std::vector<uint8_t> Received(std::size_t length) const {
        std::vector<uint8_t> received = system_->ReceivedFile();
        if (received.size() > length) received.resize(length);
        return received;
    }

    static std::vector<uint8_t> FileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    std::string Transcript() const { return system_ ? system_->GetTranscript().Text() : std::string(); }

    platform::ScopedSimulatedClock clock_;
    std::vector<platform::PortAssignment> ports_;
    std::optional<platform::ClockParticipant> participant_;
    std::shared_ptr<platform::VirtualLine> line_;
    std::mutex utilityEventsMutex_;
    std::vector<platform::LineEvent> utilityEvents_;
    std::unique_ptr<RqSimulator> system_;
    std::filesystem::path home_;
    std::string startFolder_;
    std::unique_ptr<ScriptedWindow> window_ = std::make_unique<ScriptedWindow>();
    UpdateState state_;
    std::unique_ptr<UpdateDialog> dialog_;
};
