// Feeds arbitrary header data to the YMODEM batch receiver. The input is
// the data of a header block (block 0), which a peer on the far end of a
// virtual line sends well framed, with a good CRC, so that every input
// reaches the header's parsing and the naming of the file; then one 1024-byte
// data block, the EOT and the end of the batch, all on the simulated clock.
//
// Input: one byte of options (bit 0: strip path off; bit 1: a 1024-byte
// header block; bit 2: YMODEM-G), then the header data, cut or padded with
// NUL to the block.
//
// Checked for every input:
//  - the parsed name holds no NUL, and the name the receiver may write under
//    stays inside the receive folder and holds no control character (this
//    is checked before the receiver runs, so that a fault cannot write
//    anywhere else);
//  - a header that announces a size and time comes back the same through
//    the sender's formatting;
//  - a receive that succeeds wrote exactly one file, under that name, holding
//    the announced number of bytes of the block (all 1024 when no size came),
//    and nothing else; a size beyond the block fails the receive.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "comm/SerialClient.h"
#include "comm/Win32Port.h"
#include "platform/SimulatedClock.h"
#include "platform/VirtualLine.h"
#include "xfer/Checksum.h"
#include "xfer/TransferNames.h"
#include "xfer/Ymodem.h"
#include "xfer/YmodemHeader.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kDataSize = 1024;

// What every input shares: the clock and the sandbox the receiver writes in.
struct Setting {
    Setting() {
        platform::InstallClock(&clock);
        char templ[] = "/tmp/ymodem-fuzz-XXXXXX";
        if (mkdtemp(templ) == nullptr) {
            std::abort();
        }
        sandbox = templ;
        folder = sandbox / "in";
        for (size_t i = 0; i < kDataSize; ++i) {
            data += static_cast<char>(i * 7 + 3);
        }
    }
    ~Setting() {
        platform::InstallClock(nullptr);
        std::error_code ignored;
        fs::remove_all(sandbox, ignored);
    }

    platform::SimulatedClock clock;
    fs::path sandbox;
    fs::path folder;
    std::string data;  // the content of the one data block
};

// A block on the wire: start byte, sequence byte, its complement, the data,
// the CRC-16 high byte first.
std::string Block(int seq, const std::string& payload) {
    std::string block;
    block += payload.size() == 128 ? '\x01' : '\x02';
    block += static_cast<char>(seq);
    block += static_cast<char>(255 - seq);
    block += payload;
    const unsigned crc =
        Crc16().Compute(reinterpret_cast<const uint8_t*>(payload.data()), static_cast<unsigned>(payload.size()), 0);
    block += static_cast<char>(crc >> 8);
    block += static_cast<char>(crc);
    return block;
}

// Every path below `root`, relative to it.
std::vector<std::string> Tree(const fs::path& root) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        paths.push_back(entry.path().lexically_relative(root).string());
    }
    return paths;
}

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The name stays inside the folder: relative, no empty, "." or ".."
// component, no control character.
void CheckSafe(const std::string& safe) {
    if (safe.empty()) {
        return;
    }
    Require(safe.front() != '/' && safe.back() != '/');
    size_t start = 0;
    while (start <= safe.size()) {
        const size_t end = std::min(safe.find('/', start), safe.size());
        const std::string component = safe.substr(start, end - start);
        Require(!component.empty() && component != "." && component != "..");
        start = end + 1;
    }
    for (const char c : safe) {
        Require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static Setting setting;
    if (size == 0) {
        return 0;
    }
    const bool stripPath = (input[0] & 1) == 0;
    const size_t blockSize = (input[0] & 2) != 0 ? 1024 : 128;
    const bool streaming = (input[0] & 4) != 0;
    std::string headerData(reinterpret_cast<const char*>(input + 1), std::min(size - 1, blockSize));
    headerData.resize(blockSize, '\0');

    const YmodemHeader header =
        ParseYmodemHeader(reinterpret_cast<const uint8_t*>(headerData.data()), headerData.size());
    Require(header.name.find('\0') == std::string::npos);
    Require(!header.time || header.size);
    const std::string safe = SafeReceivedName(header.name, stripPath);
    CheckSafe(safe);
    if (header.size && header.time && !header.name.empty()) {
        uint8_t formatted[1024];
        const int formattedSize = FormatYmodemHeader(formatted, header.name.c_str(), *header.size, *header.time);
        if (formattedSize != 0) {
            const YmodemHeader again = ParseYmodemHeader(formatted, static_cast<size_t>(formattedSize));
            Require(again.name == header.name && again.size == header.size && again.time == header.time);
        }
    }

    std::error_code ignored;
    fs::remove_all(setting.folder, ignored);
    fs::create_directories(setting.folder);

    const auto line = platform::VirtualLine::Create();
    std::unique_ptr<platform::SerialDevice> near;
    std::unique_ptr<platform::SerialDevice> far;
    Require(line->Open(platform::LineSide::kNear, near) == platform::kDeviceOk &&
            line->Open(platform::LineSide::kFar, far) == platform::kDeviceOk);
    Win32Port port(std::move(near), 32767, 32767);
    SerialClient client(port);
    Require(port.GetStatus() == SUCCESS);

    // The sender's answers, one for each byte the receiver sends, as a
    // sender that follows the protocol gives them; two CANs once they are
    // used up, so that a receive that went astray ends at once.
    const std::string eot = "\x04";
    const std::vector<std::string> replies =
        streaming ? std::vector<std::string>{Block(0, headerData), "", Block(1, setting.data) + eot, "",
                                             Block(0, std::string(128, '\0'))}
                  : std::vector<std::string>{Block(0, headerData), "", Block(1, setting.data), eot, eot, "",
                                             Block(0, std::string(128, '\0'))};
    size_t next = 0;
    const int peer = setting.clock.AddAgent([&](uint32_t) {
        char heard[256];
        size_t got = 0;
        while (far->Read(heard, sizeof heard, got) == platform::kDeviceOk && got > 0) {
            for (size_t i = 0; i < got; ++i) {
                const std::string reply = next < replies.size() ? replies[next++] : "\x18\x18";
                size_t taken = 0;
                far->Write(reply.data(), reply.size(), taken);
            }
        }
    });

    TransferMonitor monitor;
    std::unique_ptr<Ymodem> receiver =
        streaming ? std::make_unique<YmodemG>(client, &monitor) : std::make_unique<Ymodem>(client, &monitor);
    receiver->SetStripPath(stripPath ? 1 : 0);
    const int status = receiver->Receive(setting.folder.c_str());
    setting.clock.RemoveAgent(peer);

    for (const std::string& path : Tree(setting.sandbox)) {
        Require(path == "in" || path.rfind("in/", 0) == 0);
    }
    if (!header.EndOfBatch() && header.size && *header.size > kDataSize) {
        Require(status != SUCCESS);
    }
    if (status == SUCCESS && header.EndOfBatch()) {
        Require(Tree(setting.folder).empty());
    } else if (status == SUCCESS) {
        Require(Tree(setting.folder) == std::vector<std::string>{safe});
        std::ifstream in(setting.folder / safe, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t expected = header.size && *header.size != 0 ? *header.size : kDataSize;
        Require(written == setting.data.substr(0, expected));
    }
    return 0;
}
