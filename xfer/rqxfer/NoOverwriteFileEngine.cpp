#include "xfer/rqxfer/NoOverwriteFileEngine.h"

#include <sys/stat.h>

#include <cstring>

namespace {

// The modes the engine opens for writing from the start: "w" without "r" or "a".
bool Truncates(const char* mode) {
    return std::strchr(mode, 'w') != nullptr && std::strchr(mode, 'r') == nullptr &&
           std::strchr(mode, 'a') == nullptr;
}

}  // namespace

int NoOverwriteFileEngine::Open(const char* fileName, const char* mode) {
    if (fileName == nullptr || mode == nullptr) {
        return Win32FileEngine::Open(fileName, mode);
    }
    struct stat status {};
    // lstat: a symbolic link of the received name is there as much as a file.
    const bool present = lstat(fileName, &status) == 0;
    if (present && !overwrite_ && Truncates(mode) && created_.count(fileName) == 0) {
        refused_.push_back(fileName);
        return FENG_OPEN_FAILED;
    }
    const int result = Win32FileEngine::Open(fileName, mode);
    if (result == 0 && !present) {
        created_.insert(fileName);
    }
    return result;
}
