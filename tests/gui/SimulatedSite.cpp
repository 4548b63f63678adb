/*
 * Builds the workplace that SimulatedSite.h describes. The constructor writes the three image
 * files with generated contents into a temporary utility folder, opens a virtual line under a name
 * no earlier site used, maps it to COM1, and starts an RqSimulator on that line. Any refusal
 * becomes an exception. The destructor takes these down in reverse: it stops and drops the
 * simulator before it releases the line. AddUpdateFile writes update images into the separate
 * updates folder.
 */
#include "SimulatedSite.h"

#include <QDir>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/PortMap.h"
#include "sim/LoaderImage.h"
#include "sim/UpdateImage.h"

namespace {

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream state is checked only after the write, so a failed open and a short write both
    // end in the exception.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> PatternBytes(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    // Each byte is the seed plus seven times its index, kept to 8 bits: seed 0x31 gives 0x31,
    // 0x38, 0x3F, and so on. Different seeds keep the three files apart.
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7);
    return bytes;
}

}  // namespace

SimulatedSite::SimulatedSite(const RqSimOptions& options, bool paced) {
    utilityFolder_ = dir_.path().toStdString() + "/utility";
    updatesFolder_ = dir_.path().toStdString() + "/update files";
    QDir().mkpath(QString::fromStdString(utilityFolder_));
    QDir().mkpath(QString::fromStdString(updatesFolder_));
    WriteFile(utilityFolder_ + "/Rq16boot.bin", PatternBytes(1000, 0x31));
    WriteFile(utilityFolder_ + "/Rq16load.bin", BuildLoaderImage(RqModel::Rq1600, PatternBytes(6000, 0x16)));
    WriteFile(utilityFolder_ + "/Rq26load.bin", BuildLoaderImage(RqModel::Rq2600, PatternBytes(9000, 0x26)));

    // One line name per site, so that a site never meets a line an earlier
    // test left behind.
    static int sites = 0;
    // The counter is static, so it keeps counting across every site made in the test program; each
    // site gets the next number.
    lineName_ = "gui-site-" + std::to_string(++sites);
    platform::VirtualLineOptions lineOptions;
    lineOptions.paced = paced;
    line_ = platform::VirtualLine::Create(lineName_, lineOptions);
    com1_ = platform::AssignPort("COM1", "virtual:" + lineName_);
    system_ = std::make_unique<RqSimulator>(options);
    // A non-empty string is the simulator's reason for refusing to start.
    const std::string refused = system_->StartOnVirtualLine(lineName_);
    if (!refused.empty()) throw std::runtime_error("simulator: " + refused);
}

SimulatedSite::~SimulatedSite() {
    // The simulator runs on the line, so it is stopped and destroyed before the line is released.
    system_->Stop();
    system_.reset();
    line_.reset();
}

std::string SimulatedSite::AddUpdateFile(const std::string& name, RqModel model, const std::string& version,
                                         size_t size) {
    const std::string path = updatesFolder_ + "/" + name;
    WriteFile(path, BuildUpdateImage(model, version, size, 7));
    return path;
}
