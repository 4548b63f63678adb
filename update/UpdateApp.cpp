/*
 * Each Run builds a fresh UpdateDialog over the app's lasting state and hands it to the window's
 * modal loop. The dialog's destructor waits for its download thread.
 */
#include "update/UpdateApp.h"

#include "update/UpdateDialog.h"
#include "platform/UtilityFolder.h"

UpdateApp::UpdateApp(std::string utilityFolder) : utilityFolder_(std::move(utilityFolder)) {}

std::string UpdateApp::DefaultUtilityFolder() { return platform::UtilityFolder(); }

int UpdateApp::Run(UpdateWindow& window) {
    UpdateDialog dialog(state_, window, utilityFolder_);
    return window.RunModal(dialog);
}
