// The busy cursor for the length of a scope.
#pragma once

#include "update/UpdateWindow.h"

class WaitCursor {
public:
    explicit WaitCursor(UpdateWindow& window) : window_(window) { window_.BeginWaitCursor(); }
    ~WaitCursor() { window_.EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    UpdateWindow& window_;
};
