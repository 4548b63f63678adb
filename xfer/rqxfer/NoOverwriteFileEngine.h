// The file engine of rqxfer's batch receives: a file that was there before
// the transfer is never truncated unless the user allowed it. Appending to
// it (a Zmodem resume) and files the transfer itself created stay as the
// protocol wants them.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "xfer/Win32FileEngine.h"

class NoOverwriteFileEngine : public Win32FileEngine {
public:
    // `overwrite`: truncating opens are let through as they are.
    explicit NoOverwriteFileEngine(bool overwrite) : overwrite_(overwrite) {}

    // Refuses (FENG_OPEN_FAILED) an open that would truncate a file which
    // existed before this engine first opened it; otherwise opens as the
    // base engine does.
    int Open(const char* fileName, const char* mode) override;

    // The names whose truncation was refused, in the order asked for.
    const std::vector<std::string>& Refused() const { return refused_; }

private:
    bool overwrite_;
    std::set<std::string> created_;  // names this engine's opens brought into being
    std::vector<std::string> refused_;
};
