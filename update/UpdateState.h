// The process-wide record that every handler of UpdateDialog and the download
// thread share. Flags are 32-bit integers used as booleans unless values are
// listed. The fields that cross threads (the window's thread writes some, the
// download thread others) are atomic; no lock is taken.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Connection;

// Destroys a Connection (its objects in the reverse order of construction).
struct ConnectionDeleter {
    void operator()(Connection* connection) const;
};

// transferState values.
enum TransferStateValue : int32_t { TRANSFER_NONE = 0, TRANSFER_RUNNING = 1, TRANSFER_ENDED = 2 };

// downloadOutcome values.
enum DownloadOutcomeValue : int32_t {
    OUTCOME_NONE = 0,
    OUTCOME_PREPARED = 1,  // loader phase done, the transfer is being prepared
    OUTCOME_LAUNCHED = 2,  // download thread started
    OUTCOME_ENDED = 3,     // ended or failed
};

constexpr int kPortCount = 20;           // COM1 to COM20 are probed
constexpr int kBootImageCapacity = 1000; // bytes of Rq16boot.bin kept
constexpr int kEchoTestLength = 576;     // bytes of the boot image the echo test sends

struct UpdateState {
    // The link objects of a connection exist (Connect creates them,
    // DropConnection destroys them).
    std::atomic<int32_t> linkOpen{0};
    // Set by every Connect that does not end in a connection failure.
    int32_t connectedOk = 0;
    // The last Read ended without a file error.
    int32_t fileOk = 0;
    // Start has begun a download.
    int32_t downloadStarted = 0;
    // The buttons still show their start-up look.
    int32_t initialLook = 1;
    // TransferStateValue.
    std::atomic<int32_t> transferState{TRANSFER_NONE};
    // DownloadOutcomeValue.
    std::atomic<int32_t> downloadOutcome{OUTCOME_NONE};
    // The last download ended with the system's good verdict; cleared when
    // the next one begins. Front ends report the outcome from it.
    std::atomic<int32_t> downloadSucceeded{0};
    // A download has ended (either way) and the connection was dropped.
    std::atomic<int32_t> programmedThisSession{0};
    // The system answered in load mode.
    std::atomic<int32_t> loadMode{0};
    // An RQ2600 was found running its boot loader.
    int32_t bootLoaderFound = 0;
    // Load mode was reached through the RQ2600 boot banner or the echo retries.
    std::atomic<int32_t> loadModeConfirmed{0};
    // The file's model tag differs from the system type.
    int32_t fileIncompatible = 0;
    // The last Read failed (or Connect found no boot image).
    int32_t fileError = 0;
    // The last Connect ended without a connection.
    int32_t connectFailed = 0;
    // The operator confirmed aborting the running download.
    std::atomic<int32_t> abortRequested{0};
    // Drops Start clicks while one is being handled.
    std::atomic<int32_t> startClicks{0};
    // The abort question is open: a Start click meanwhile is dropped
    // whatever the transfer's progress did to startClicks.
    int32_t abortQuestionOpen = 0;
    // Echo-test attempts after the operator's confirmation.
    int32_t echoRetries = 0;

    // Zero-based COM port number in use (0 = COM1).
    int portNumber = 0;
    // Port numbers of the port list's entries in list order; 0 past the found ports.
    std::array<int, kPortCount> portList{};
    // Index of the selected port-list entry.
    int portIndex = 0;
    // Folder of the last update file read.
    std::string lastDirectory;

    // Full path and file-name part of the chosen update file.
    std::string updateFilePath;
    std::string updateFileName;
    // First 6 and first 8 characters of the update file, each up to its first NUL.
    std::string fileModel;
    std::string fileType;
    // Length of the update file in bytes.
    uint32_t updateFileSize = 0;

    // Boot image read at Connect; the first 576 bytes are used.
    std::array<uint8_t, kBootImageCapacity> bootImage{};
    // Loader image read at Read; loaderLength bytes of it are sent.
    std::vector<uint8_t> loaderImage;
    int loaderLength = 0;

    // Model of the connected system: "RQ1600", "RQ2600" or what it reported.
    std::string systemType;

    // Progress bookkeeping of the download.
    std::atomic<int32_t> blocksDone{0};
    std::atomic<int32_t> totalBlocks{0};
    std::atomic<int32_t> progressSteps{0};
    std::atomic<int32_t> transferFinished{0};

    // The connection's link objects; null while no link is open.
    std::unique_ptr<Connection, ConnectionDeleter> link;
};
