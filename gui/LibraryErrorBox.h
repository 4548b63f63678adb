// The library's fatal report shown as a message box: a program with a window
// installs this hook so that an operator sees why it ends, not only a line on
// a terminal nobody looks at.
#pragma once

namespace gui {

// Installs the hook (a QApplication must exist). The box opens on the GUI
// thread, whichever thread reports; the process ends when it is closed.
void InstallLibraryErrorBox();

}  // namespace gui
