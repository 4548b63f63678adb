#include "xfer/rqxfer/StagedFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The permissions a file created now with 0666 would get.
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

StagedFile::~StagedFile() {
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
    }
}

std::string StagedFile::Stage(const std::string& path) {
    struct stat existing {};
    const bool present = stat(path.c_str(), &existing) == 0;
    if (present && S_ISDIR(existing.st_mode)) {
        return std::strerror(EISDIR);
    }
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Hidden, and named after the file, so that one left behind by a killed
    // run says what it was.
    std::string pattern = folder + "." + name + ".part-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) {
        return std::strerror(errno);
    }
    fchmod(fd, present ? existing.st_mode & 07777 : NewFileMode());
    close(fd);
    path_ = path;
    temporary_ = buffer.data();
    return "";
}

std::string StagedFile::Commit() {
    const bool moved = std::rename(temporary_.c_str(), path_.c_str()) == 0;
    const std::string why = moved ? "" : std::strerror(errno);
    // What arrived stays where it is when it cannot take the file's place.
    temporary_.clear();
    return why;
}
