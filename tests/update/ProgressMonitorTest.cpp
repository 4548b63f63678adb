/*
 * Tests drive ProgressMonitor through its Update call, which the fixture makes as one abort poll
 * after setting blockNumber. Each poll recomputes totalBlocks from updateFileSize in blocks of
 * 1024 bytes rounded up, and records blocksDone. It moves the window's progress by at most one
 * step per call, up to 49 steps. The same polls clear startClicks, and UserAbort reports a pending
 * abort request. A last table test maps every transfer status code to the failure text that
 * TransferFailureText gives back.
 */
#include "update/ProgressMonitor.h"

#include <gtest/gtest.h>

#include "update/Messages.h"
#include "update/ScriptedWindow.h"
#include "comm/Status.h"

namespace {

class ProgressMonitorTest : public ::testing::Test {
protected:
    // With a step of 2, the window's progress is twice the step count, so the 49-step cap reads as
    // 98.
    void SetUp() override { window_.SetProgressStep(2); }

    // One abort poll at `block`.
    void Poll(int block) {
        monitor_.blockNumber = block;
        // Update must hand back the status it was given unchanged, here -5.
        EXPECT_EQ(monitor_.Update(-5), -5);
    }

    UpdateState state_;
    ScriptedWindow window_;
    ProgressMonitor monitor_{state_, window_};
};

TEST_F(ProgressMonitorTest, TotalBlocksRoundUp) {
    // Rounding is upward: 1025 bytes need 2 blocks, and 0xFFFFFFFF bytes give 4194304 blocks,
    // since 4194304 * 1024 is exactly 2^32.
    const std::pair<uint32_t, int> cases[] = {{1, 1}, {1024, 1}, {1025, 2}, {1024 * 100, 100}, {0xFFFFFFFFu, 4194304}};
    for (const auto& [size, blocks] : cases) {
        state_.updateFileSize = size;
        Poll(0);
        EXPECT_EQ(state_.totalBlocks, blocks) << size;
    }
}

TEST_F(ProgressMonitorTest, StepsFollowHalfTheBlocksAndStopAt49) {
    state_.updateFileSize = 1024 * 100;
    for (int block = 0; block <= 101; ++block) {
        Poll(block);
        // With 100 blocks, the step count tracks half the block number, so block 37 gives 18. It
        // stays at 49 even at blocks 100 and 101, past the total.
        EXPECT_EQ(state_.progressSteps, std::min(block / 2, 49)) << block;
        EXPECT_EQ(state_.blocksDone, block);
    }
    EXPECT_EQ(window_.Progress(), 98);
}

TEST_F(ProgressMonitorTest, AtMostOneStepPerCall) {
    state_.updateFileSize = 1024 * 10;
    Poll(10);
    EXPECT_EQ(state_.progressSteps, 1);
    // Block 10 of 10 is polled again and again. The count climbs one step per call from 1 to 49,
    // never jumping ahead to the cap.
    for (int call = 0; call < 60; ++call) Poll(10);
    EXPECT_EQ(state_.progressSteps, 49);
    EXPECT_EQ(window_.Progress(), 98);
}

TEST_F(ProgressMonitorTest, NoStepAtTheEndOnceATransferHasFinished) {
    state_.updateFileSize = 1024 * 4;
    // A finished transfer suppresses the step at the final block (4 of 4), while block 3 still
    // adds one.
    state_.transferFinished = 1;
    Poll(4);
    EXPECT_EQ(state_.progressSteps, 0);
    Poll(3);
    EXPECT_EQ(state_.progressSteps, 1);
}

TEST_F(ProgressMonitorTest, EmptyFileHasNoBlocksAndNeverSteps) {
    state_.updateFileSize = 0;
    // Zero bytes give zero blocks, so polls at blocks 0 to 3 add no step and the window stays at
    // 0.
    for (int block = 0; block <= 3; ++block) Poll(block);
    EXPECT_EQ(state_.totalBlocks, 0);
    EXPECT_EQ(state_.progressSteps, 0);
    EXPECT_EQ(window_.Progress(), 0);
}

TEST_F(ProgressMonitorTest, ClearsStartClicksAndReportsAbort) {
    state_.updateFileSize = 1024;
    state_.startClicks = 1;
    Poll(0);
    // A poll resets startClicks. UserAbort returns 0 until abortRequested is set, then
    // XFER_USER_ABORT.
    EXPECT_EQ(state_.startClicks, 0);
    EXPECT_EQ(monitor_.UserAbort(), 0);
    state_.abortRequested = 1;
    EXPECT_EQ(monitor_.UserAbort(), XFER_USER_ABORT);
}

TEST(TransferFailureTextTest, EveryCodeOfTheTableAndTheRest) {
    const std::pair<int, const char*> rows[] = {
        {XFER_PROTOCOL_ERROR, "File Transfer Protocol Error"},
        {XFER_NO_FILE_ENGINE, "File Engine Not Created"},
        {XFER_FILE_NOT_FOUND, "Cannot Find a File Name"},
        {XFER_CANT_SEND_BUFFER, "Cannot Put Buffer"},
        {XFER_CANT_SEND_BYTE, "Cannot Put Character"},
        {XFER_NO_MEMORY, "Insufficient Memory for Transfer"},
        {XFER_REMOTE_CANCEL, "Remote Cancelled"},
        {XFER_END_OF_TRANSFER_ERROR, "End of Transfer Error"},
        {XFER_TOO_MANY_ERRORS, "Too Many Errors"},
        {XFER_FILE_READ_ERROR, "File Write Error"},
        {XFER_FILE_OPEN_ERROR, "File Open Error"},
        {XFER_USER_ABORT, "Transfer Aborted by User"},
        {XFER_TIMEOUT, "Unknown Error."},
        {XFER_FILE_WRITE_ERROR, "Unknown Error."},
        {LINK_READ_ERROR, "Unknown Error."},
        {-1, "Unknown Error."},
    };
    // The last four rows, -1 among them, are codes the table has no text for, and each gets
    // "Unknown Error.".
    for (const auto& [status, text] : rows) EXPECT_STREQ(TransferFailureText(status), text) << status;
}

}  // namespace
