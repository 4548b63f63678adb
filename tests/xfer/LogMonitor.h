// A monitor for transfer tests: keeps every log message and every shown
// character, and asks for an abort once `abortWhen` says so.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "comm/Status.h"
#include "xfer/TransferMonitor.h"

class LogMonitor : public TransferMonitor {
public:
    int ShowMessage(const char* text) override {
        messages.emplace_back(text);
        return 0;
    }
    char ShowChar(char c) override {
        shown += c;
        return c;
    }
    int UserAbort() override { return abortWhen && abortWhen(*this) ? XFER_USER_ABORT : 0; }

    bool Said(const std::string& text) const {
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    }

    std::vector<std::string> messages;
    std::string shown;
    std::function<bool(const LogMonitor&)> abortWhen;
};
