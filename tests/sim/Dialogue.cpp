#include "Dialogue.h"

#include <fstream>
#include <iterator>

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
    result.transferStatus = client.SendFile(updateFile);
    if (result.transferStatus == 0 && client.ReadUntil("load ", 40000).ends_with("load ")) {
        result.verdict = client.ReadUntil("\r\n", 100);
    }
    return result;
}
