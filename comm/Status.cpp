/*
 * Turns library status codes into fixed English text, and builds and hands on the fatal report for
 * an abstract operation that was called.
 */
#include "comm/Status.h"

#include <cstdio>
#include <string>

#include "platform/FatalReport.h"

// Each text is a string literal with static storage, so the returned pointer stays valid for the
// whole run and may be kept without copying. Values between the named codes fall to the default:
// StatusName(-837) returns "Unknown error code" because no code is -837, and so does
// StatusName(5), a count rather than a code.
const char* StatusName(int status) {
    switch (status) {
        // SUCCESS (0) has its own text, so the default is reached only by nonzero values without a
        // name.
        case SUCCESS: return "Successful operation";
        case LINK_GENERAL_ERROR: return "General system error";
        // LINK_TIMEOUT and XFER_TIMEOUT below share this same text, so the text alone does not
        // tell which layer timed out; keep the numeric code where that matters.
        case LINK_TIMEOUT: return "Timeout error";
        case LINK_NOT_SUPPORTED: return "Operation not supported";
        case LINK_END_OF_TRANSFER: return "End of file transfer";
        case LINK_BUFFER_FULL: return "Buffer is full";
        case LINK_BREAK_ERROR: return "Error setting break condition";
        case LINK_OPEN_FAILED: return "Comm link couldn't be opened";
        case LINK_CLOSE_FAILED: return "Comm link couldn't be closed";
        case LINK_BAD_HANDSHAKE: return "Bad handshaking mode requested";
        case LINK_READ_ONLY_LINE: return "Attempt to change read only line";
        case LINK_BAD_ARGUMENT: return "Argument to function is bad";
        case LINK_SYSTEM_CALL_FAILED: return "System call failed";
        case LINK_WRITE_ERROR: return "Error during write operation";
        case LINK_READ_ERROR: return "Error during read operation";
        case LINK_NO_MEMORY: return "A memory allocation failed";
        case LINK_ALREADY_OPEN: return "Comm link is already open";
        case LINK_BAD_BAUD: return "Used an unsupported baud rate setting";
        case LINK_BAD_PARITY: return "Used an unsupported parity setting";
        case LINK_BAD_STOP_BITS: return "Used an unsupported stop bits setting";
        case LINK_BAD_WORD_LENGTH: return "Used an unsupported word length setting";
        case LINK_NO_DRIVER: return "Device driver not installed";
        case LINK_DRIVER_NOT_SUPPORTED: return "This device driver is not supported";
        case LINK_DRIVER_FAILURE: return "The driver had a general failure";
        case LINK_BOARD_NOT_INSTALLED: return "This board number is not installed";
        case LINK_USER_ABORT: return "User aborted operation";
        case LINK_MODEM_NO_OK: return "Modem did not send OK";
        case LINK_BOARD_CONFIGURED: return "This board has already been configured";
        case LINK_NO_PORT_ATTACHED: return "No Serial object is attached";
        case LINK_DOS_EXTENDER_ERROR: return "An error occured using DOS extender API";
        case LINK_IRQ_IN_USE: return "This IRQ is already used by another comm port";
        case LINK_TOO_MANY_IRQS: return "Tried to hook more than the allowed IRQs";
        case LINK_GENERAL_FAILURE: return "General Error, non-specfic";
        case LINK_NASI_ERROR: return "Error occurred using the NASI interface";
        case LINK_NASI_SETUP: return "NASI.EXE or NASI.DLL was not set up properly";
        case LINK_NASI_NO_MODEM: return "Unable to connect to a modem on a NASI server";
        case LINK_THUNK_FAILED: return "Win 32s thunking layer failed to initialize ";
        // The transfer-protocol codes, -901 to -935, follow; the range is contiguous, so every
        // value in it has a name.
        case XFER_USER_ABORT: return "User cancelled transfer";
        case XFER_FILE_OPEN_ERROR: return "Error opening file";
        case XFER_FILE_READ_ERROR: return "Error reading from file";
        case XFER_FILE_WRITE_ERROR: return "Error writing to file";
        case XFER_FILE_CLOSE_ERROR: return "Error closing file";
        case XFER_FILE_TRANSFER_ERROR: return "Error tranferring file";
        case XFER_TOO_MANY_RETRIES: return "Too many retries on the packet";
        case XFER_TOO_MANY_ERRORS: return "Too many errors";
        case XFER_TIMEOUT: return "Timeout error";
        case XFER_RX_EOF_ERROR: return "Received EOF error";
        case XFER_TX_EOF_ERROR: return "Transmitted EOF error";
        case XFER_END_OF_TRANSFER_ERROR: return "End of transfer error";
        case XFER_SYNC_ERROR: return "Synchronization error";
        case XFER_REMOTE_CANCEL: return "Remote end cancelled transfer";
        case XFER_INIT_NOT_ACKED: return "Init packet was not acknowledged";
        case XFER_PACKET_NAKED: return "Packet was NAK'ed";
        case XFER_DUPLICATE_PACKET: return "Duplicate packet was received";
        case XFER_INCOMPLETE_PACKET: return "Incomplete packet was received";
        case XFER_BAD_FILE_HEADER: return "Invalid file header was received";
        case XFER_NO_MEMORY: return "Insufficient memory for transfer";
        case XFER_INTERNAL_ERROR: return "Internal logic error";
        case XFER_CANT_SEND_NAK: return "Unable to send NACK";
        case XFER_CANT_SEND_ACK: return "Unable to send ACK";
        case XFER_CANT_SEND_BYTE: return "Unable to send data byte";
        case XFER_CANT_SEND_BUFFER: return "Unable to send data buffer";
        case XFER_FILE_NOT_FOUND: return "Unable to find the file";
        case XFER_NO_FILE_ENGINE: return "File Engine was not created";
        case XFER_PROTOCOL_ERROR: return "Protocol error";
        case XFER_LOST_CARRIER: return "Lost carrier signal";
        case XFER_CANT_GET_CHAR: return "Can't get a character from the port";
        case XFER_GENERAL_ERROR: return "General transfer error";
        case XFER_SENT_NO_FILES: return "Sent no files";
        case XFER_ZMODEM_SKIP: return "Zmodem receiver should send ZSKIP";
        case XFER_BPLUS_BAD_SEQUENCE: return "CompuServe B+ bad packet sequence";
        case XFER_BPLUS_PACKET_ARRIVED: return "CompuServe B+ packet arrived";
        // The file-engine codes, -950 to -957; the gaps between the three ranges, such as -936 to
        // -949, all reach the default.
        case FENG_POINTER_NOT_NULL: return "File engine pointer not NULL";
        case FENG_OPEN_FAILED: return "File engine open failed";
        case FENG_CLOSE_FAILED: return "File engine close failed";
        case FENG_INVALID_POINTER: return "File engine invalid pointer";
        case FENG_SEEK_FAILED: return "File engine unable to set position";
        case FENG_TELL_FAILED: return "File engine unable to get position";
        case FENG_NO_MEMORY: return "File engine insufficent memory";
        case FENG_TIME_DATE_ERROR: return "File engine time/date error";
        // Any value not listed, positive or negative, ends here; the function never returns null.
        default: return "Unknown error code";
    }
}

void ReportPureVirtual(const char* module, int line) {
    // Sized from the module name, so that no name is cut short.
    std::string text = "Pure Virtual function called @";
    // A null module is written as an empty name rather than dereferenced, giving "@,42" in the
    // example above.
    text += module != nullptr ? module : "";
    text += ',';
    text += std::to_string(line);
    text += "\nUnable to continue execution";
    // The c_str pointer is valid only while `text` lives, which covers this call; ReportFatal must
    // not keep it past its own return.
    platform::ReportFatal("Library Error", text.c_str());
}
