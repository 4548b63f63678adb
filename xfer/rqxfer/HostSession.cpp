/*
 * Serves a host-driven exchange for rqxfer. OfferedFiles expands the command-line arguments into
 * local files, and ServeHostTransfers lets the host fetch them or push one file.
 */
#include "xfer/rqxfer/HostSession.h"

#include <algorithm>
#include <set>

#include "comm/Status.h"
#include "xfer/BPlus.h"
#include "xfer/BPlusCheck.h"
#include "xfer/Win32FileEngine.h"

std::vector<std::string> OfferedFiles(const std::vector<std::string>& arguments) {
    std::vector<std::string> files;
    Win32FileEngine engine;
    for (const std::string& argument : arguments) {
        engine.SetFileSpec(QuotedFileListItem(argument).c_str(), 0);
        while (engine.NextFile()) {
            // The linear search keeps the order in which files were first seen and drops a file
            // that two patterns both match.
            if (std::find(files.begin(), files.end(), engine.FileName()) == files.end()) {
                files.emplace_back(engine.FileName());
            }
        }
    }
    return files;
}

int ServeHostTransfers(BPlus& transfer, SerialClient& client, bool sending, const std::vector<std::string>& offered,
                       uint32_t waitMs, std::string& refusal) {
    // The strongest check: the host settles on the weaker of its own and this.
    transfer.SetCheckMethod(BPLUS_CRC32);
    transfer.OfferFiles(sending ? offered : std::vector<std::string>{});
    transfer.AcceptDownloads(!sending);
    std::set<std::string> waiting(offered.begin(), offered.end());
    // When receiving, waiting starts empty, so this loop serves one transfer and stops.
    do {
        if (const int status = ServeHost(transfer, client, waitMs); status != SUCCESS) {
            const std::string& name = transfer.RequestedName();
            if (status == XFER_FILE_NOT_FOUND) {
                refusal = "the host asked for '" + name + "', " +
                          (sending ? "which is not among the files offered" : "but a receive sends nothing");
            } else if (status == XFER_FILE_OPEN_ERROR && sending && transfer.LastFile().empty()) {
                refusal = "the host wanted to send '" + name + "', but a send takes no file";
            }
            // Other failures leave refusal as the caller passed it.
            return status;
        }
        // The host may ask for a file twice; the session ends once it has
        // had every one.
        waiting.erase(transfer.LastFile());
    } while (!waiting.empty());
    return SUCCESS;
}
