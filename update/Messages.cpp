/*
 * Builds the utility's message texts: a fixed text for each transfer status, and sentences put
 * together from folder names, port names and limits. TransferFailureText returns pointers to
 * string literals, which stay valid for the whole run. The other functions return new strings.
 */
#include "update/Messages.h"

#include "comm/Status.h"

const char* TransferFailureText(int status) {
    switch (status) {
        case XFER_PROTOCOL_ERROR: return "File Transfer Protocol Error";
        case XFER_NO_FILE_ENGINE: return "File Engine Not Created";
        case XFER_FILE_NOT_FOUND: return "Cannot Find a File Name";
        case XFER_CANT_SEND_BUFFER: return "Cannot Put Buffer";
        case XFER_CANT_SEND_BYTE: return "Cannot Put Character";
        case XFER_NO_MEMORY: return "Insufficient Memory for Transfer";
        case XFER_REMOTE_CANCEL: return "Remote Cancelled";
        case XFER_END_OF_TRANSFER_ERROR: return "End of Transfer Error";
        case XFER_TOO_MANY_ERRORS: return "Too Many Errors";
        // The read-error code has carried this text since the first release.
        case XFER_FILE_READ_ERROR: return "File Write Error";
        case XFER_FILE_OPEN_ERROR: return "File Open Error";
        case XFER_USER_ABORT: return "Transfer Aborted by User";
        // Any status not listed above lands here, SUCCESS among them.
        default: return "Unknown Error.";
    }
}

std::string WithExplanation(const char* text, const std::string& explanation) {
    // The blank line is two newlines. An empty explanation adds nothing at all, not even a
    // trailing newline.
    return explanation.empty() ? std::string(text) : std::string(text) + "\n\n" + explanation;
}

std::string ImageFolderExplanation(const std::string& folder) {
    return "Looked in " + folder +
           ". Another utility folder can be chosen with --home FOLDER or the environment variable RQFLASH_HOME.";
}

std::string LoaderTooLargeText(const char* name, const std::string& folder, std::size_t limit) {
    // The limit is printed in decimal, so 65536 gives "more than 65536 bytes". The folder
    // explanation follows after a blank line.
    return std::string("Unable to use ") + name + ": it holds more than " + std::to_string(limit) +
           " bytes, and a loader image is sent whole or not at all.\n\n" + ImageFolderExplanation(folder);
}

std::string RememberedPortGoneText(const std::string& remembered, const std::string& used) {
    // An empty `used` swaps the second clause for the no-port sentence. With COM3 remembered and
    // COM1 used, the text ends "COM3, is not among the serial ports any more; COM1 is used
    // instead."
    return "The port of the last run, " + remembered + ", is not among the serial ports any more; " +
           (used.empty() ? std::string("no serial port was found.") : used + " is used instead.");
}
