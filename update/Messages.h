// Every text the update utility shows: message boxes, field texts and the
// texts of the open-file dialog and the about box. They are the product's own
// wording and stay exactly as they stand (double blanks and typos included:
// operators' manuals quote them).
#pragma once

#include <cstddef>
#include <string>

// Window and exit.
inline constexpr char kTextTransferInProgress[] =
    "Transfer in progress, please terminate before exiting program.";
// "%d" is the field's maximum length.
inline constexpr char kTextFieldTooLong[] = "Please enter no more than %d characters.";
inline constexpr char kTextAboutCommand[] = "&About RQ Series Update Utility...";
inline constexpr char kTextAboutCaption[] = "About RQ Series Update Utility";
// The version the About line names; the front ends print it for --version.
inline constexpr char kUtilityVersion[] = "02.02.05";
inline constexpr char kTextAboutLine[] = "RQ Series Update Utility Version 02.02.05";

// Status field.
inline constexpr char kStatusNotConnected[] = "NOT CONNECTED";
inline constexpr char kStatusComPortInit[] = "COM PORT INIT";
inline constexpr char kStatusNoComPort[] = "NO COM PORT";
inline constexpr char kStatusConnecting[] = "CONNECTING";
inline constexpr char kStatusConnected[] = "CONNECTED";
inline constexpr char kStatusConnectedLoadMode[] = "CONNECTED - LOAD MODE";
inline constexpr char kStatusNotPrefix[] = "NOT ";

// System type and version fields.
inline constexpr char kTypeNotApplicable[] = "N/A";
inline constexpr char kTypeUnknown[] = "UNKNOWN";
inline constexpr char kVersionNotAvailable[] = "NOT AVAILABLE";
inline constexpr char kVersionUnknown[] = "UNKNOWN";

// Models.
inline constexpr char kModelRq1600[] = "RQ1600";
inline constexpr char kModelRq2600[] = "RQ2600";
inline constexpr char kTypeRq1600[] = "RQ1600  ";
inline constexpr char kTypeRq2600[] = "RQ2600  ";

// Reading an update file.
inline constexpr char kFileFilterDescription[] = "Binary Data File (*.bin)";
inline constexpr char kFilePattern[] = "*.bin";
inline constexpr char kFileDefaultExtension[] = "Binary Data File";
inline constexpr char kTextNoRq16Loader[] =
    "Unable to open Rq16load.bin file.  Please make sure it exists in the correct directory.";
inline constexpr char kTextNoRq26Loader[] =
    "Unable to open Rq26load.bin file.  Please make sure it exists in the correct directory.";
inline constexpr char kTextCannotOpenFile[] = "Unable to open file.";
inline constexpr char kTextNotValidFile[] = "This is not a valid RQ1600 or RQ 2600 file.";
inline constexpr char kTextNotValidApplication[] = "This is not a valid RQ1600 or RQ 2600 application.";
inline constexpr char kTextFileIncompatible[] =
    "This update file is not compatible with this system.  Please read a different file.";

// Connecting.
inline constexpr char kTextPortInUse[] =
    "The selected communications port is being used by another application.\n Please close the other "
    "application to use this port.";
inline constexpr char kTextCannotInitPort[] = "Unable To Initialize COM port";
inline constexpr char kTextNoBootImage[] =
    "Unable to open Rq16boot.bin file.  Please make sure it exists in the correct directory.";
inline constexpr char kTextOperatorHelp[] =
    "Communication Failed.  Check the cable conection and click CANCEL, then CONNECT to try again.  For a "
    "full download, confirm the RUN/LOAD switch is in LOAD position, and press the RESET button on the "
    "system.  Click OK when this is done.";
inline constexpr char kTextEchoRetriesFailed[] =
    "Communications Failed. Please reset the system and the software, check the communication cable, and "
    "try again.";
inline constexpr char kTextRq2600Unsupported[] = "The Upload Utility is not compatible with this version of RQ2600";
inline constexpr char kTextRq2600Backup[] =
    "The system data will be re-initialized and all current settings will be lost after the new software "
    "has been uploaded.  Please backup database to PC Card first!";
inline constexpr char kTextConnectionFailed[] = "Connection Failed. Please try to re-connect";

// Starting a download.
inline constexpr char kTextStartIncompatible[] =
    "The file your are trying to upload is not compatible with this system.  Please read the file "
    "compatible with this system.";
inline constexpr char kTextAbortRq1600[] =
    "Do You Really Want To Abort This Download?  If so, the phone system will no longer operate, and must "
    "be reprogrammed.  To do this, set the system RUN/LOAD switch to the load position, press Reset, and "
    "re-establish connection using the CONNECT button.";
inline constexpr char kTextAbortRq2600[] =
    "Do You Really Want To Abort This Download?  If so, the phone system will no longer operate, and must "
    "be reprogrammed.  To do this, press the Reset button, and re-establish connection using the CONNECT "
    "button.";
inline constexpr char kTextNotResponding[] = "This system is not responding.";
inline constexpr char kTextInsufficientMemory[] =
    "System has insufficient memory to support this software version.  For further information please "
    "contact Orvane.";
inline constexpr char kTextFailedToRespond[] = "System failed to respond.  Please reconnect and try again.";

// The end of a download.
inline constexpr char kTextDownloadFailed[] =
    "Download Failed to Complete Successfully.  Please try download process again.";
inline constexpr char kTextDownloadDoneReturnSwitch[] =
    "Download Completed Successfully.  Please return the switch to the RUN position, and press the RESET "
    "button to restart the system.  The system baud rate is now set to 9600 BPS.";
inline constexpr char kTextDownloadDone[] = "Download Completed Successfully.";
inline constexpr char kTextDebugQuestion[] =
    "Download Failed to Complete Successfully.  Please try download process again.  Do you want to debug "
    "the failure?";
inline constexpr char kTextNeverAcknowledged[] = "System Never Acknowledged Data Transfer";

// The first message of a failed transfer, by its status code: "Unknown
// Error." for any code without its own text.
const char* TransferFailureText(int status);

// Explanations the utility adds beside its own texts (never instead of
// them): what it looked for where, why something was refused, what to do.

// `text` and, after a blank line, `explanation`; `text` alone when the
// explanation is empty.
std::string WithExplanation(const char* text, const std::string& explanation);

// The port remembered from the last run (`remembered`, a COM name) is not
// among the serial ports any more; `used` is the one selected instead (empty:
// none was found).
std::string RememberedPortGoneText(const std::string& remembered, const std::string& used);

// Where the image files were looked for, and how to name another folder.
std::string ImageFolderExplanation(const std::string& folder);

// A loader image `name` in `folder` longer than `limit` bytes: it is sent
// whole or not at all.
std::string LoaderTooLargeText(const char* name, const std::string& folder, std::size_t limit);
