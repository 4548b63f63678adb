// The update utility as one object: its state, which lives as long as the
// application, and its one dialog, shown modally in whatever window a front
// end supplies. When the dialog ends, the application ends.
#pragma once

#include <string>

#include "update/UpdateState.h"
#include "update/UpdateWindow.h"

class UpdateApp {
public:
    // `utilityFolder` holds RQFlash.cfg and the image files; the default is
    // the platform's utility folder ($RQFLASH_HOME, else under the user's
    // configuration directory).
    explicit UpdateApp(std::string utilityFolder = DefaultUtilityFolder());

    // Shows the dialog in `window` until it ends; returns IDOK (Exit) or
    // IDCANCEL (Escape, close box). Waits for a download thread before it
    // returns.
    int Run(UpdateWindow& window);

    // The shared state, for front ends and tests that report on it.
    UpdateState& State() { return state_; }
    const std::string& UtilityFolder() const { return utilityFolder_; }

    static std::string DefaultUtilityFolder();

private:
    UpdateState state_;
    std::string utilityFolder_;
};
