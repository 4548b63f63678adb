/*
 * Carries out the utility's half of a dialogue with a simulated system. FindPrompt tries each
 * prompt rate with Escape until "\r\n>" answers. LoadUpdate sends the model's loader image, waits
 * for the greeting up to "115200", switches to that rate, waits for "CC", sends a per-process copy
 * of the update and deletes it, then reads the verdict after "load ". Any wait that runs out
 * returns the result filled so far.
 */
#include "Dialogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "sim/RqSimOptions.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int FindPrompt(ScriptedClient& client) {
    for (int baud : kPromptBauds) {
        client.SetBaud(baud);
        client.Send("\x1b");
        if (client.ReadUntil("\r\n>", 500).ends_with("\r\n>")) {
            return baud;
        }
    }
    return 0;
}

std::string SamplePath(const std::string& name) { return RQ_BINARY_DIR "/samples/" + name; }

std::string PrivateCopy(const std::string& path) {
    // The process id in the name keeps side-by-side programs apart; within one process the same
    // name is reused and truncated each time.
    const std::string copy = ::testing::TempDir() + "rq-update-" + std::to_string(getpid()) + ".bin";
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out << ReadFile(path);
    return copy;
}

LoadResult LoadUpdate(ScriptedClient& client, RqModel model, const std::string& updateFile) {
    LoadResult result;
    client.Send(ReadFile(SamplePath(model == RqModel::Rq1600 ? "Rq16load.bin" : "Rq26load.bin")));
    result.greeting = client.ReadUntil("115200", 10000);
    if (!result.greeting.ends_with("115200")) {
        return result;
    }
    client.SetBaud(115200);
    if (!client.ReadUntil("CC", 10000).ends_with("CC")) {
        return result;
    }
    const std::string copy = PrivateCopy(updateFile);
    result.transferStatus = client.SendFile(copy);
    std::remove(copy.c_str());
    // The verdict is read only after a status of 0 and "load " within 40 s; it is whatever arrives
    // up to "\r\n" within 100 ms.
    if (result.transferStatus == 0 && client.ReadUntil("load ", 40000).ends_with("load ")) {
        result.verdict = client.ReadUntil("\r\n", 100);
    }
    return result;
}
