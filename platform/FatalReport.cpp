/*
 * Holds the fatal hook atomically, starting with a stderr printer; ReportFatal calls the current
 * hook, then exits.
 */
#include "platform/FatalReport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {

void PrintToStandardError(const char* /*title*/, const char* text) {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::atomic<FatalHook> currentHook{&PrintToStandardError};

}  // namespace

FatalHook SetFatalHook(FatalHook hook) {
    // A null hook is swapped for the default, so ReportFatal never calls null.
    return currentHook.exchange(hook != nullptr ? hook : &PrintToStandardError);
}

void ReportFatal(const char* title, const char* text) {
    currentHook.load()(title, text);
    std::exit(1);
}

}  // namespace platform
