// A transfer monitor that keeps the log of a transfer, for tests to read.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "xfer/TransferMonitor.h"

class LogMonitor : public TransferMonitor {
public:
    int ShowMessage(const char* text) override {
        messages.emplace_back(text);
        return 0;
    }
    bool Said(const std::string& text) const {
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    }
    std::vector<std::string> messages;
};
