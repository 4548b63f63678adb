// The update utility's window logic: the handlers of its one dialog and the
// steps they share. Everything runs on the caller's thread (the "window's
// thread") except the download, which runs on a thread of its own that
// OnStart launches. The dialog reaches the screen only through UpdateWindow
// and the serial line only through the Connection in UpdateState.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "platform/ClockThread.h"
#include "update/UpdateFileCopy.h"
#include "update/UpdateState.h"
#include "update/UpdateWindow.h"

class UpdateDialog {
public:
    // `state` and `window` must outlive the dialog. `utilityFolder` holds the
    // configuration file RQFlash.cfg and the images Rq16boot.bin,
    // Rq16load.bin and Rq26load.bin (no trailing slash needed).
    UpdateDialog(UpdateState& state, UpdateWindow& window, std::string utilityFolder);
    // Waits for a running download thread to end; a front end ends its
    // window only after DownloadRunning() turned false.
    ~UpdateDialog();

    UpdateDialog(const UpdateDialog&) = delete;
    UpdateDialog& operator=(const UpdateDialog&) = delete;

    // Handlers, called by the window on the window's thread.
    void OnInitDialog();   // dialog created: configuration, port list, pictures
    void OnConnect();      // Connect button
    void OnRead();         // Read button
    void OnStart();        // Start button (Stop while a download runs)
    void OnPortChanged();  // the port list's selection changed
    void OnOK();           // Exit button
    void OnCancel();       // Escape key or the close box
    void OnAbout();        // the about command

    // Sets the four pictures from the flags of UpdateState.
    void ShowButtons();

    // Puts `text` into `field` and repaints at once.
    void SetField(FieldId field, const std::string& text);
    // The text the window shows in `field`.
    std::string Field(FieldId field) const;

    // Pushes every field text and the port-list selection to the window.
    void PushFields();
    // Reads the port-list selection back and checks every field against its
    // maximum length; shows "Please enter no more than N characters." for the
    // first field over it and returns false then.
    bool ReadWindow();

    // Adds the port COM(n+1) to the port list at position `count` when it
    // exists (also when another program holds it); returns the new count.
    int ProbePort(int n, int count);

    // The connection dialogue of the Connect button.
    void ConnectToSystem();
    // Destroys the link objects; only while they exist.
    void DropConnection();

    // Reads the loader image for the system's model and the update file at
    // `path`, fills the file fields and sets fileIncompatible / fileError.
    void InspectUpdateFile(const std::string& path);

    // The body of the download thread.
    void DownloadThread();
    // True while a download thread has been launched and not yet finished.
    bool DownloadRunning() const;
    // Waits until the download thread (if any) has finished. Only from a
    // thread that does not serve the window's calls.
    void JoinDownload();

    // The shared state, for front ends that report on it.
    const UpdateState& State() const { return state_; }

    // The configuration file and the image files.
    std::string ConfigurationPath() const;
    std::string ImagePath(const char* name) const;
    // Writes portNumber and lastDirectory to the configuration file; a file
    // that cannot be written is skipped silently.
    void StoreConfiguration();

private:
    // Changes the text of `field` without showing it; the next push shows it.
    void SetFieldQuietly(FieldId field, const std::string& text);
    void SetPictures(PictureId connect, PictureId read, PictureId start, PictureId exit);
    void EnableAllButtons();
    void AppendStatusDot();
    // The system is connected in load mode as `model`: fields and systemType.
    void ShowLoadModeConnection(const char* model);
    bool EchoTest();
    void DiscardInput(long ms);
    bool SearchPrompt();
    bool ForceBaudWithBreaks();
    void OperatorHelp();
    void ReadIdentity();
    bool PrepareDownload();
    void PreparationFailed(const char* message);
    void EndDownload();
    void LeaveDownloadThread();

    UpdateState& state_;
    UpdateWindow& window_;
    const std::string utilityFolder_;
    // The field texts; the download thread changes the status text too.
    mutable std::mutex fieldsMutex_;
    std::array<std::string, 6> fields_;
    // The update file as Read checked it; the download thread sends it.
    UpdateFileCopy updateFile_;
    platform::ClockThread downloadThread_;
    std::atomic<bool> downloadRunning_{false};
};
