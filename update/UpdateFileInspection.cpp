// The Read button: choosing an update file, checking it against the
// connected system and loading the loader image that belongs to the model.
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <vector>

#include "update/Messages.h"
#include "update/UpdateDialog.h"
#include "update/WaitCursor.h"
#include "update/UpdateFileHeader.h"

namespace {

// The longest loader image: it is sent whole, at 9600 baud, before the
// update file (a longer one would take more than a quarter of an hour).
constexpr std::size_t kLongestLoaderImage = 1000000;

std::string CurrentDirectory() {
    std::vector<char> buffer(PATH_MAX);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::string FileNamePart(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads up to `limit` bytes of the file at `path`; false when it cannot be opened.
bool ReadFileHead(const std::string& path, std::size_t limit, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.resize(limit);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return true;
}

}  // namespace

void UpdateDialog::OnRead() {
    state_.fileError = 0;
    ReadWindow();
    if (!state_.connectedOk || state_.transferState == TRANSFER_RUNNING) return;

    window_.Repaint();
    // The folder's own pattern; a root such as "/" already ends in the
    // separator, and with no folder remembered yet the dialog starts in the
    // current directory.
    std::string initialName = kFilePattern;
    if (!state_.lastDirectory.empty()) {
        initialName = state_.lastDirectory + (state_.lastDirectory.back() == '/' ? "" : "/") + kFilePattern;
    }
    std::string path;
    if (window_.ChooseFile(FileChoice{kFileFilterDescription, kFilePattern, kFileDefaultExtension, initialName},
                           path)) {
        state_.updateFileName = FileNamePart(path);
        state_.updateFilePath = path;
        InspectUpdateFile(path);
        PushFields();
    }

    if (state_.fileIncompatible) {
        SetField(FIELD_FILE_NAME, "");
        state_.fileError = 1;
    }

    state_.initialLook = 0;
    window_.FocusButton(BUTTON_START);
    state_.fileOk = state_.fileError ? 0 : 1;
    ShowButtons();
    window_.Repaint();
    PushFields();
}

void UpdateDialog::InspectUpdateFile(const std::string& path) {
    WaitCursor cursor(window_);
    // Names here are often longer than the field; a field over its length
    // would make every later handler complain and Exit refuse to close.
    SetField(FIELD_FILE_NAME, FitToLength(state_.updateFileName, FieldMaxLength(FIELD_FILE_NAME)));

    const char* loaderName = nullptr;
    const char* loaderMissing = nullptr;
    if (state_.systemType == kModelRq1600) {
        loaderName = "Rq16load.bin";
        loaderMissing = kTextNoRq16Loader;
    } else if (state_.systemType == kModelRq2600) {
        loaderName = "Rq26load.bin";
        loaderMissing = kTextNoRq26Loader;
    }
    if (loaderName != nullptr) {
        std::vector<uint8_t> loader;
        if (!ReadFileHead(ImagePath(loaderName), kLongestLoaderImage + 1, loader)) {
            window_.MessageBox(WithExplanation(loaderMissing, ImageFolderExplanation(utilityFolder_)),
                               MB_OK | MB_ICONERROR);
            state_.fileError = 1;
            return;
        }
        if (loader.size() > kLongestLoaderImage) {
            window_.MessageBox(LoaderTooLargeText(loaderName, utilityFolder_, kLongestLoaderImage),
                               MB_OK | MB_ICONERROR);
            state_.fileError = 1;
            return;
        }
        state_.loaderImage = std::move(loader);
        state_.loaderLength = static_cast<int>(state_.loaderImage.size());
    }

    // Start sends this copy, so that what goes to the system is what was
    // checked here.
    if (std::string problem = updateFile_.Take(path, kHeaderLength); !problem.empty()) {
        window_.MessageBox(WithExplanation(kTextCannotOpenFile, path + ": " + problem), MB_OK | MB_ICONERROR);
        state_.fileError = 1;
        return;
    }
    // Held to 32 bits: a file of 4 GiB or more gives the largest value
    // instead of wrapping to a small one that the memory check would pass.
    state_.updateFileSize = static_cast<uint32_t>(std::min<uint64_t>(updateFile_.Length(), UINT32_MAX));

    const std::vector<uint8_t>& head = updateFile_.Head();
    UpdateFileHeader header = DecodeUpdateFileHeader(head.data(), head.size(), state_.loadMode != 0);
    state_.fileModel = header.model;
    state_.fileType = header.type;
    SetField(FIELD_FILE_TYPE, state_.fileType);

    if (!IsUpdateFileType(state_.fileType)) {
        window_.MessageBox(state_.loadMode ? kTextNotValidFile : kTextNotValidApplication, MB_OK | MB_ICONERROR);
        return;
    }

    SetField(FIELD_FILE_VERSION, header.version);
    if (!state_.loadMode) state_.lastDirectory = CurrentDirectory();

    if (state_.fileModel != state_.systemType) {
        window_.MessageBox(kTextFileIncompatible, MB_OK | MB_ICONERROR);
        SetField(FIELD_FILE_VERSION, "");
        state_.fileType.clear();
        SetField(FIELD_FILE_TYPE, "");
        state_.fileIncompatible = 1;
    } else {
        state_.fileIncompatible = 0;
    }
    PushFields();
}
