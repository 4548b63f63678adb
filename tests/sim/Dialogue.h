// The utility's side of the dialogue with a simulated system, in the steps a
// test needs, shared by the tests of both endpoints.
#pragma once

#include <string>

#include "ScriptedClient.h"
#include "sim/RqModel.h"

// Sends Escape at each prompt rate in the utility's order; the rate that got
// "\r\n>" back, or 0.
int FindPrompt(ScriptedClient& client);

// The generated sample file `name`.
std::string SamplePath(const std::string& name);

// A copy of `path` for this test program alone (the file engine locks the
// files it opens, so programs running side by side must not send the same
// file); the caller removes it.
std::string PrivateCopy(const std::string& path);

struct LoadResult {
    std::string greeting;  // what came before the switch to 115200
    int transferStatus = -1;
    std::string verdict;   // what followed "load ", empty when "load " never came
};

// From a system that waits for the loader image (a boot loader, or load
// mode): sends the loader image of `model`, waits for the greeting, moves to
// 115200, waits for "CC", sends `updateFile` with XMODEM-1K and reads the
// verdict. The file goes from a private copy.
LoadResult LoadUpdate(ScriptedClient& client, RqModel model, const std::string& updateFile);
