// The library's one fatal path: a modal report that ends the process. The
// default hook prints the text to standard error; a program with a window
// installs a hook that shows a message box and returns when it is closed.
// Either way the process then ends with exit code 1 through exit(), so the
// normal exit handlers run.
#pragma once

namespace platform {

// Shows `text` under the caption `title`; returns when the user has seen it.
using FatalHook = void (*)(const char* title, const char* text);

// Replaces the hook; nullptr restores the default. Returns the previous hook.
FatalHook SetFatalHook(FatalHook hook);

[[noreturn]] void ReportFatal(const char* title, const char* text);

}  // namespace platform
