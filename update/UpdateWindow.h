// The one window of the update utility as its logic sees it. UpdateDialog
// reaches the screen only through this interface; the Qt window, the terminal
// front end (rqflash-cli) and the scripted host of the tests implement it.
//
// Threads. The logic calls these operations from two threads: the "window's
// thread", which runs every handler of UpdateDialog (a handler may block it
// for minutes: the connection dialogue waits on the line), and the download
// thread, which moves the progress bar, sets pictures and the status text and
// shows its own message boxes while the transfer runs. An implementation
// carries each call to wherever it draws and returns when the call has taken
// effect (a message box returns the operator's answer). A front end that must
// keep painting while a handler blocks runs the handlers on a thread of its
// own, which is then the logic's window's thread.
#pragma once

#include <string>

class UpdateDialog;

// Control ids of the window's fields (the dialog template's numbers).
enum FieldId : int {
    FIELD_SYSTEM_VERSION = 1006,
    FIELD_FILE_VERSION = 1007,
    FIELD_FILE_TYPE = 1010,
    FIELD_FILE_NAME = 1013,
    FIELD_SYSTEM_TYPE = 1014,
    FIELD_STATUS = 1016,
};

// The six fields in the order the window pushes them.
inline constexpr FieldId kAllFields[] = {FIELD_STATUS,    FIELD_SYSTEM_TYPE, FIELD_SYSTEM_VERSION,
                                         FIELD_FILE_NAME, FIELD_FILE_TYPE,   FIELD_FILE_VERSION};

// The longest text a field may hold when the logic reads the window back
// (25, 20, 20, 60, 24, 20 characters); 0 for an unknown id.
int FieldMaxLength(int field);

// `text` as a field of at most `limit` bytes shows it: unchanged when it fits,
// else "..." and as much of its end as fits (the end of a file name tells
// most), never cutting a UTF-8 character in two.
std::string FitToLength(const std::string& text, size_t limit);

// The position of `field` in kAllFields (0 to 5); -1 for an unknown id.
int FieldIndex(int field);

// The label the window shows beside a field ("Status", "System Type",
// "System Version", "File Name", "File Type", "File Version"); "?" for an
// unknown id.
const char* FieldLabel(int field);

// Control ids of the four picture buttons.
enum ButtonId : int {
    BUTTON_EXIT = 1,
    BUTTON_START = 1001,
    BUTTON_READ = 1011,
    BUTTON_CONNECT = 1015,
};

inline constexpr ButtonId kAllButtons[] = {BUTTON_CONNECT, BUTTON_READ, BUTTON_START, BUTTON_EXIT};

// "Connect", "Read", "Start", "Exit"; "?" for an unknown id.
const char* ButtonLabel(int button);

// The nine button pictures (resource numbers): each a 42 x 42 picture with
// its word under it; the greyed ones are only a look, every button stays
// enabled.
enum PictureId : int {
    PICTURE_EXIT = 130,
    PICTURE_CONNECT = 131,
    PICTURE_READ = 132,
    PICTURE_START = 133,
    PICTURE_STOP = 134,
    PICTURE_START_GREY = 135,
    PICTURE_READ_GREY = 136,
    PICTURE_EXIT_GREY = 137,
    PICTURE_CONNECT_GREY = 140,
};

// The word of a picture, with " (grey)" for a greyed one: "Start (grey)",
// "Stop"; "?" for an unknown number.
std::string PictureLabel(int picture);

// Message box kinds and the answers they return. A box's type is one of the
// button sets, combined (|) with the icon its message calls for: an error
// for a failure, a warning for what asks for care (the settings-lost
// warning, the abort question), information for good news.
enum MessageBoxType : int {
    MB_OK = 0,
    MB_OKCANCEL = 1,
    MB_YESNO = 4,
    MB_ICONERROR = 0x10,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
inline constexpr int kMessageBoxButtons = 0x0F;
inline constexpr int kMessageBoxIcon = 0xF0;
enum DialogAnswer : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// What the open-file dialog offers.
struct FileChoice {
    std::string filterDescription;  // "Binary Data File (*.bin)"
    std::string pattern;            // "*.bin"
    std::string defaultExtension;   // "Binary Data File" (appended by a Windows dialog; shown only)
    std::string initialName;        // folder and pattern to start in, e.g. "/home/tech/updates/*.bin"
};

// The about box's texts.
struct AboutBox {
    std::string caption;  // "About RQ Series Update Utility"
    std::string line;     // "RQ Series Update Utility Version 02.02.05"
};

class UpdateWindow {
public:
    virtual ~UpdateWindow() = default;

    // Shows the window modally for `dialog`: calls dialog.OnInitDialog()
    // first, then delivers the operator's actions to the dialog's handlers
    // (OnConnect, OnRead, OnStart, OnPortChanged, OnOK, OnCancel, OnAbout)
    // until EndDialog is called. Returns the result given to EndDialog.
    virtual int RunModal(UpdateDialog& dialog) = 0;

    // Ends RunModal with `result` (IDOK or IDCANCEL) once the current handler
    // returns.
    virtual void EndDialog(int result) = 0;

    // A modal message box with the application's title. `type` is MB_OK,
    // MB_OKCANCEL or MB_YESNO with at most one MB_ICON... flag; returns
    // IDOK, IDCANCEL, IDYES or IDNO. A box the operator closes without
    // choosing answers IDCANCEL (MB_OKCANCEL), IDNO (MB_YESNO) or IDOK
    // (MB_OK). A Yes/No box offers No as its default: the questions that
    // can do harm (the abort of a download) are answered by Yes.
    virtual int MessageBox(const std::string& text, int type) = 0;

    // Closes a question the window's thread is asking (the abort offer) as if
    // the operator had answered No: the download it asks about has ended.
    // The download thread calls it before it reports how the download
    // ended. Does nothing when no such question is open.
    virtual void WithdrawQuestion() = 0;

    // Puts `text` into one of the six fields. The logic calls Repaint after
    // the changes it wants seen at once.
    virtual void SetFieldText(FieldId field, const std::string& text) = 0;

    // Makes the window show every change so far now (the handlers block the
    // window's thread and repaint explicitly after each status change).
    virtual void Repaint() = 0;

    // Inserts the port `name` (e.g. "COM3") at `position` (0 = first) of the
    // port list; `device` says in words what stands behind it ("USB serial
    // adapter (/dev/ttyUSB0)", "simulated system", with "(in use)" and the
    // like when it cannot be opened now), for the operator to see beside the
    // name.
    virtual void InsertPort(int position, const std::string& name, const std::string& device) = 0;

    // Selects entry `index` of the port list; an index at or past the end of
    // the list shows no selection.
    virtual void SetPortSelection(int index) = 0;

    // The selected entry of the port list, -1 when none is selected.
    virtual int PortSelection() = 0;

    // Gives a button its picture.
    virtual void SetPicture(ButtonId button, PictureId picture) = 0;

    // Enables a button (the logic never disables one).
    virtual void EnableButton(ButtonId button) = 0;

    // Puts the keyboard focus on a button.
    virtual void FocusButton(ButtonId button) = 0;

    // The progress bar: range 0 to 100. SetProgressStep sets what StepProgress
    // adds; SetProgress moves the bar to `position`.
    virtual void SetProgressStep(int step) = 0;
    virtual void SetProgress(int position) = 0;
    virtual void StepProgress() = 0;

    // The open-file dialog. Returns true and stores the chosen file's full
    // path in `path` when the operator chose a file, false when cancelled.
    // On a choice it makes the chosen file's folder the process's current
    // directory, as the logic relies on (the remembered folder and the name
    // the transfer opens).
    virtual bool ChooseFile(const FileChoice& choice, std::string& path) = 0;

    // Busy cursor on and off during Connect, Read and the preparation of Start.
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;

    // Offers the about command (label "&About RQ Series Update Utility...",
    // '&' marks the mnemonic) where the operator looks for it; choosing it
    // calls UpdateDialog::OnAbout.
    virtual void AddAboutCommand(const std::string& label) = 0;

    // Shows the about box modally until the operator closes it.
    virtual void ShowAbout(const AboutBox& about) = 0;
};
