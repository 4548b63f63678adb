// rqxfer: sends or receives a file over a serial line with one of the
// library's transfer protocols. See CommandLine.h for the command line.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/SerialClient.h"
#include "comm/Win32Port.h"
#include "comm/Wait.h"
#include "platform/PortMap.h"
#include "xfer/AsciiTransfer.h"
#include "xfer/BPlus.h"
#include "xfer/FileEngine.h"
#include "xfer/Kermit.h"
#include "xfer/Win32FileEngine.h"
#include "xfer/Zmodem.h"
#include "xfer/rqxfer/CommandLine.h"
#include "xfer/rqxfer/ConsoleMonitor.h"
#include "xfer/rqxfer/NoOverwriteFileEngine.h"
#include "xfer/rqxfer/StagedFile.h"
#include "xfer/rqxfer/HostSession.h"
#include "xfer/rqxfer/TerminalInterrupt.h"

namespace {

constexpr int kExitFailed = 1;

constexpr int kQueueSize = 32767;
// How long the last bytes of a transfer (the final ACK, a cancel sequence)
// may stand still before the line closes, and how long the line then stays
// open: a pseudo-terminal drops what its other side has not read yet when it
// closes, and tells nobody how much that is.
constexpr uint32_t kLastBytesStallMs = 3000;
constexpr long kLingerMs = 200;
constexpr long kDefaultBaud = 115200;
// Standard input and output as the line.
constexpr char kStandardLine[] = "fd:0,1";

// The COM name rqxfer gives a line that is not a COM name itself (a device
// path, or standard input and output), through the port map.
constexpr int kPrivatePortIndex = kPortOpenCountSize - 1;

// The port index of the line `port` names: a COM name as it is, anything
// else routed by `assignment` to a COM name of rqxfer's own.
int PortIndexFor(const std::string& port, platform::PortAssignment& assignment) {
    const int index = platform::ComPortIndex(port);
    if (index >= 0) {
        return index;
    }
    assignment = platform::AssignPort(platform::ComName(kPrivatePortIndex), port.empty() ? kStandardLine : port);
    return kPrivatePortIndex;
}

// Closing a port discards what it has not sent yet, and the far end may
// still be waiting for those bytes: wait until they are out (for as long as
// they keep leaving) and, when `linger`, until the far end has had time to
// read them.
void FinishSending(SerialClient& client, bool linger) {
    if (WaitUntilSent(client.GetLink(), kLastBytesStallMs) < 0) {
        return;
    }
    if (linger) {
        Delay(client, kLingerMs);
    }
}

// The first send argument that names no file, or "": a batch would
// otherwise go out empty and succeed. Checked before the line is opened.
std::string UnmatchedSendArgument(const CommandLine& command) {
    if (command.action != CommandLine::Action::kSend) {
        return "";
    }
    Win32FileEngine engine;
    for (const std::string& file : command.files) {
        engine.SetFileSpec(QuotedFileListItem(file).c_str(), 0);
        if (!engine.NextFile()) {
            return file;
        }
    }
    return "";
}

// Why `folder` cannot take received files, or "": said before the line is
// opened, so that a sender is not kept waiting for a receive that cannot
// write.
std::string FolderProblem(const std::string& folder) {
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISDIR(status.st_mode)) {
        return std::strerror(ENOTDIR);
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        return std::strerror(errno);
    }
    return "";
}

int ListPorts() {
    const auto ports = platform::ListPorts();
    if (ports.empty()) {
        std::printf("No serial ports found.\n");
    }
    for (const auto& port : ports) {
        std::printf("%-6s %-40s %s\n", port.comName.c_str(), port.target.c_str(),
                    platform::DescribePresence(platform::ProbePort(port.comName)).c_str());
    }
    return 0;
}

// The errors of a line whose other side has gone: its program ended, its
// adapter was pulled.
bool LineClosed(platform::DeviceError error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == EPIPE || error == ECONNRESET;
}

// The line `command` names. Standard input and output that are a terminal
// wear TerminalInterrupt, so that Ctrl-C typed there still cancels.
std::unique_ptr<Win32Port> OpenLine(const CommandLine& command, platform::PortAssignment& assignment) {
    if (command.port.empty() && isatty(STDIN_FILENO) != 0) {
        std::unique_ptr<platform::SerialDevice> terminal;
        platform::OpenSerialDevice(kStandardLine, terminal);
        return std::make_unique<Win32Port>(
            terminal ? std::make_unique<TerminalInterrupt>(std::move(terminal)) : nullptr, kQueueSize, kQueueSize);
    }
    return std::make_unique<Win32Port>(PortIndexFor(command.port, assignment), kQueueSize, kQueueSize, 0);
}

// Runs the transfer; returns the exit status and leaves in `lastLine` what
// is to be said once the line is closed (a terminal that was the line is
// then back in its own mode).
int RunTransfer(const CommandLine& command, std::string& lastLine) {
    const bool sending = command.action == CommandLine::Action::kSend;
    // A receive that names its file writes beside it until it is complete;
    // a capture, which has no end of its own, writes its file as it comes.
    StagedFile staged;
    const bool receivingNamedFile = !sending && command.protocol->needsReceiveName &&
                                    !command.protocol->hostDriven && !command.protocol->endsOnSilence;
    if (receivingNamedFile) {
        if (const std::string why = staged.Stage(command.files.front()); !why.empty()) {
            lastLine = "cannot write " + command.files.front() + ": " + why;
            return kExitFailed;
        }
    }
    if (!command.folder.empty()) {
        if (const std::string why = FolderProblem(command.folder); !why.empty()) {
            lastLine = "cannot write into " + command.folder + ": " + why;
            return kExitFailed;
        }
    }
    const std::string lineName = command.port.empty() ? "standard input and output" : command.port;
    platform::PortAssignment assignment;
    const std::unique_ptr<Win32Port> port = OpenLine(command, assignment);
    Win32Port& link = *port;
    if (link.GetStatus() != SUCCESS) {
        lastLine = "cannot open " + lineName + ": " + link.LastSystemErrorText();
        return kExitFailed;
    }
    SerialClient client(link);
    uint16_t lineErrors = 0;
    if (const int status = client.GetLineErrors(lineErrors); status != SUCCESS) {
        lastLine = "cannot set up " + lineName + ": " + StatusName(status);
        return kExitFailed;
    }
    if (!command.port.empty()) {
        const long baud = command.baud != 0 ? command.baud : kDefaultBaud;
        if (client.GetPortSettings()->SetBaud(baud) != SUCCESS) {
            lastLine = lineName + " cannot run at " + std::to_string(baud) + " baud";
            return kExitFailed;
        }
    }

    // Received files land in the current folder: -C makes it the one asked
    // for, once the line is open (its path may be relative).
    if (!command.folder.empty() && chdir(command.folder.c_str()) != 0) {
        lastLine = "cannot write into " + command.folder + ": " + std::strerror(errno);
        return kExitFailed;
    }

    ConsoleMonitor monitor(stderr, command.verbose, isatty(STDERR_FILENO) != 0);
    auto transfer = command.protocol->create(client, monitor);
    // A batch receive or a capture writes its files, never over one that is
    // there unless asked to.
    NoOverwriteFileEngine engine(command.overwrite);
    if (!sending && !receivingNamedFile) {
        transfer->SetFileEngine(&engine);
    }
    if (command.sevenBit) {
        // The command line takes --seven-bit for kermit only.
        static_cast<Kermit&>(*transfer).SetSevenBit(1);
    }
    if (command.protocol->id == ASCII) {
        auto& text = static_cast<AsciiTransfer&>(*transfer);
        text.SetLineDelay(static_cast<int>(command.lineDelayMs));
        text.SetDropLineFeeds(command.dropLineFeeds ? 1 : 0);
        client.SetPaceDelay(command.charDelayMs);
    }
    if (command.protocol->id == ZMODEM) {
        auto& zmodem = static_cast<Zmodem&>(*transfer);
        // A partial file is continued only when asked for.
        zmodem.SetResume(command.resume ? 1 : 0);
        zmodem.SetRequestResume(command.resume ? 1 : 0);
        zmodem.SetFileManagement(command.manage);
    }
    // The file engine splits a send list at blanks: quoted, each path is one
    // item whatever it holds.
    std::string fileList;
    for (const std::string& path : command.files) {
        fileList += (fileList.empty() ? "" : " ") + QuotedFileListItem(path);
    }
    // What the closing lines call the transfer: the file, or the batch.
    const std::string file = command.files.size() == 1 ? command.files.front()
                             : sending                 ? std::to_string(command.files.size()) + " files"
                                                       : "files into " + (command.folder.empty() ? "." : command.folder);
    // A protocol that names its files receives into the current folder,
    // which -C has made the one asked for.
    int status = SUCCESS;
    std::string refusal;  // the host's request rqxfer refused, when that ended it
    if (command.protocol->hostDriven) {
        status = ServeHostTransfers(static_cast<BPlus&>(*transfer), client, sending,
                                    sending ? OfferedFiles(command.files) : std::vector<std::string>{}, kHostWaitMs,
                                    refusal);
    } else {
        status = sending             ? transfer->Send(fileList.c_str())
                 : receivingNamedFile ? transfer->Receive(staged.TemporaryPath().c_str())
                                      : transfer->Receive(command.files.empty() ? "" : command.files.front().c_str());
    }
    // A capture has no end of its own: the line's silence or Ctrl-C ends it,
    // with everything that came in the file.
    const bool captureEnded = command.protocol->endsOnSilence && !sending &&
                              (status == XFER_TIMEOUT || status == XFER_USER_ABORT);
    const char* captureEnd = status == XFER_TIMEOUT ? " (ended by 10 s of silence)" : " (ended by Ctrl-C)";
    if (captureEnded) {
        status = SUCCESS;
    }
    const bool closed = status != SUCCESS && LineClosed(link.LastSystemError());
    // A send that succeeded ended with the receiver's acknowledgement of
    // the end of file: nothing of ours is left for it to read. An ASCII send
    // has no acknowledgement (its receiver ends on silence): its last line
    // may still be on its way, and a pty closed under it loses it.
    const bool acknowledged = sending && status == SUCCESS && !command.protocol->endsOnSilence;
    FinishSending(client, !acknowledged);
    monitor.EndProgress();
    const std::string what = std::string(sending ? "sending " : "receiving ") + file;
    if (closed) {
        lastLine = what + " failed: the line was closed by the other side (" + StatusName(status) + ", " +
                   std::to_string(status) + ")";
        return kExitFailed;
    }
    if (!refusal.empty()) {
        lastLine = what + " failed: " + refusal;
        return kExitFailed;
    }
    if (status != SUCCESS) {
        lastLine = what + " failed: " + StatusName(status) + " (" + std::to_string(status) + ")";
        for (const std::string& refused : engine.Refused()) {
            lastLine += "\nrqxfer: " + (command.folder.empty() ? "" : command.folder + "/") + refused +
                        " is already there and was left alone (--overwrite replaces it)";
        }
        return kExitFailed;
    }
    if (receivingNamedFile) {
        const std::string temporary = staged.TemporaryPath();
        if (const std::string why = staged.Commit(); !why.empty()) {
            lastLine = "received " + file + " but cannot put it in place (" + why + "); it is in " + temporary;
            return kExitFailed;
        }
    }
    char summary[256];
    // An ascii send may go through several files; its capture fills one.
    const bool severalFiles = command.protocol->batch && (sending || !command.protocol->needsReceiveName);
    if (command.verbose && severalFiles) {
        // The monitor counts the bytes of the file in hand only.
        std::snprintf(summary, sizeof summary, "%s %d file%s in %.1f s", sending ? "sent" : "received",
                      monitor.fileCount, monitor.fileCount == 1 ? "" : "s", monitor.ElapsedMs() / 1000.0);
        lastLine = summary;
    } else if (command.verbose) {
        std::snprintf(summary, sizeof summary, "%u bytes in %.1f s", monitor.byteCount, monitor.ElapsedMs() / 1000.0);
        lastLine = std::string(sending ? "sent " : "received ") + file + ", " + summary + (captureEnded ? captureEnd : "");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine command;
    if (const auto exitStatus = ParseCommandLine(argc, argv, command)) {
        return *exitStatus;
    }
    if (command.action == CommandLine::Action::kListPorts) {
        return ListPorts();
    }
    if (const std::string unmatched = UnmatchedSendArgument(command); !unmatched.empty()) {
        std::fprintf(stderr, "rqxfer: no file matches '%s'\n", unmatched.c_str());
        return kExitFailed;
    }
    // A line that goes away must end the transfer with a status, not the
    // process with a signal.
    std::signal(SIGPIPE, SIG_IGN);
    ConsoleMonitor::CatchAbortSignals();
    std::string lastLine;
    const int exitStatus = RunTransfer(command, lastLine);
    if (!lastLine.empty()) {
        std::fprintf(stderr, "rqxfer: %s\n", lastLine.c_str());
    }
    return exitStatus;
}
