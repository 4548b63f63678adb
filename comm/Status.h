// Status codes of the communications library. Every operation returns 0 for
// success or one of these negative codes; a few return a non-negative count
// or character instead of 0, and any negative value is still a code below.
#pragma once

enum StatusCode : int {
    SUCCESS = 0,

    // Serial link, -801 to -858.
    LINK_GENERAL_ERROR = -801,
    LINK_TIMEOUT = -802,
    LINK_NOT_SUPPORTED = -803,
    LINK_END_OF_TRANSFER = -804,
    LINK_BUFFER_FULL = -805,
    LINK_BREAK_ERROR = -827,
    LINK_OPEN_FAILED = -828,
    LINK_CLOSE_FAILED = -829,
    LINK_BAD_HANDSHAKE = -830,
    LINK_READ_ONLY_LINE = -831,
    LINK_BAD_ARGUMENT = -832,
    LINK_SYSTEM_CALL_FAILED = -833,
    LINK_WRITE_ERROR = -834,
    LINK_READ_ERROR = -835,
    LINK_NO_MEMORY = -836,
    LINK_ALREADY_OPEN = -838,
    LINK_BAD_BAUD = -839,
    LINK_BAD_PARITY = -840,
    LINK_BAD_STOP_BITS = -841,
    LINK_BAD_WORD_LENGTH = -842,
    LINK_NO_DRIVER = -843,
    LINK_DRIVER_NOT_SUPPORTED = -844,
    LINK_DRIVER_FAILURE = -845,
    LINK_BOARD_NOT_INSTALLED = -846,
    LINK_USER_ABORT = -847,
    LINK_MODEM_NO_OK = -848,
    LINK_BOARD_CONFIGURED = -849,
    LINK_NO_PORT_ATTACHED = -850,
    LINK_DOS_EXTENDER_ERROR = -851,
    LINK_IRQ_IN_USE = -852,
    LINK_TOO_MANY_IRQS = -853,
    LINK_GENERAL_FAILURE = -854,
    LINK_NASI_ERROR = -855,
    LINK_NASI_SETUP = -856,
    LINK_NASI_NO_MODEM = -857,
    LINK_THUNK_FAILED = -858,

    // Transfer protocols, -901 to -935.
    XFER_USER_ABORT = -901,
    XFER_FILE_OPEN_ERROR = -902,
    XFER_FILE_READ_ERROR = -903,
    XFER_FILE_WRITE_ERROR = -904,
    XFER_FILE_CLOSE_ERROR = -905,
    XFER_FILE_TRANSFER_ERROR = -906,
    XFER_TOO_MANY_RETRIES = -907,
    XFER_TOO_MANY_ERRORS = -908,
    XFER_TIMEOUT = -909,
    XFER_RX_EOF_ERROR = -910,
    XFER_TX_EOF_ERROR = -911,
    XFER_END_OF_TRANSFER_ERROR = -912,
    XFER_SYNC_ERROR = -913,
    XFER_REMOTE_CANCEL = -914,
    XFER_INIT_NOT_ACKED = -915,
    XFER_PACKET_NAKED = -916,
    XFER_DUPLICATE_PACKET = -917,
    XFER_INCOMPLETE_PACKET = -918,
    XFER_BAD_FILE_HEADER = -919,
    XFER_NO_MEMORY = -920,
    XFER_INTERNAL_ERROR = -921,
    XFER_CANT_SEND_NAK = -922,
    XFER_CANT_SEND_ACK = -923,
    XFER_CANT_SEND_BYTE = -924,
    XFER_CANT_SEND_BUFFER = -925,
    XFER_FILE_NOT_FOUND = -926,
    XFER_NO_FILE_ENGINE = -927,
    XFER_PROTOCOL_ERROR = -928,
    XFER_LOST_CARRIER = -929,
    XFER_CANT_GET_CHAR = -930,
    XFER_GENERAL_ERROR = -931,
    XFER_SENT_NO_FILES = -932,
    XFER_ZMODEM_SKIP = -933,
    XFER_BPLUS_BAD_SEQUENCE = -934,
    XFER_BPLUS_PACKET_ARRIVED = -935,

    // File engine, -950 to -957.
    FENG_POINTER_NOT_NULL = -950,
    FENG_OPEN_FAILED = -951,
    FENG_CLOSE_FAILED = -952,
    FENG_INVALID_POINTER = -953,
    FENG_SEEK_FAILED = -954,
    FENG_TELL_FAILED = -955,
    FENG_NO_MEMORY = -956,
    FENG_TIME_DATE_ERROR = -957,
};

// The fixed English text of a status code: "Unknown error code" for codes
// without a name and for positive values. Never null; thread-safe.
const char* StatusName(int status);

// The fatal report of an abstract operation that a class failed to provide:
// shows "Pure Virtual function called @MODULE,LINE" and "Unable to continue
// execution" under the caption "Library Error", then ends the process with
// exit code 1.
[[noreturn]] void ReportPureVirtual(const char* module, int line);
