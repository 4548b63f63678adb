#include "gui/FirstStart.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string FillUtilityFolderOnFirstStart(const std::string& utilityFolder, const std::string& programFolder) {
    std::error_code error;
    const fs::path samples = fs::path(programFolder) / kInstalledSamplesFolder;
    if (utilityFolder.empty() || fs::exists(utilityFolder, error) || !fs::is_directory(samples, error)) return {};
    if (!fs::create_directories(utilityFolder, error)) return "cannot create " + utilityFolder + ": " + error.message();
    for (const char* image : {"Rq16boot.bin", "Rq16load.bin", "Rq26load.bin"}) {
        fs::copy_file(samples / image, fs::path(utilityFolder) / image, error);
        if (error) return std::string("cannot copy ") + image + ": " + error.message();
    }
    return {};
}
