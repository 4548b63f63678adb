/*
 * On a first start, copies three images from the program's installed sample folder into a utility
 * folder that does not exist yet. Both functions use error codes rather than exceptions, and
 * return an empty string when they have nothing to report.
 */
#include "gui/FirstStart.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string SamplesFolder(const std::string& programFolder) {
    // A build runs the program from build/gui/rqflash and makes the samples in build/samples.
    for (const char* relative : {kInstalledSamplesFolder, "../../samples"}) {
        std::error_code error;
        // weakly_canonical resolves the "..", so the returned path is normalised.
        const fs::path folder = fs::weakly_canonical(fs::path(programFolder) / relative, error);
        if (!error && fs::is_directory(folder, error)) return folder.string();
    }
    // Empty when neither candidate is a directory.
    return {};
}

std::string FillUtilityFolderOnFirstStart(const std::string& utilityFolder, const std::string& programFolder) {
    std::error_code error;
    const fs::path samples = fs::path(programFolder) / kInstalledSamplesFolder;
    // Doing nothing once the folder exists means a later start never overwrites the user's files.
    if (utilityFolder.empty() || fs::exists(utilityFolder, error) || !fs::is_directory(samples, error)) return {};
    if (!fs::create_directories(utilityFolder, error)) return "cannot create " + utilityFolder + ": " + error.message();
    for (const char* image : {"Rq16boot.bin", "Rq16load.bin", "Rq26load.bin"}) {
        // The first failed copy stops the loop, leaving any files already copied in place.
        fs::copy_file(samples / image, fs::path(utilityFolder) / image, error);
        if (error) return std::string("cannot copy ") + image + ": " + error.message();
    }
    return {};
}
