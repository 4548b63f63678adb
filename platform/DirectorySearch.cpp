#include "platform/DirectorySearch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Wildcard.h"

namespace platform {

bool DirectorySearch::Start(const std::string& directory, const std::string& pattern) {
    Close();
    directory_ = directory.empty() ? "." : directory;
    pattern_ = pattern;
    if (!HasWildcards(pattern)) {
        // A plain name: one status query instead of reading a whole directory.
        struct stat status {};
        std::string path = directory_ + (directory_.back() == '/' ? "" : "/") + pattern;
        literalPending_ = lstat(path.c_str(), &status) == 0;
        return literalPending_;
    }
    dir_ = opendir(directory_.c_str());
    if (dir_ == nullptr) {
        return false;
    }
    dirFd_ = dirfd(dir_);
    return true;
}

bool DirectorySearch::Next(DirectoryEntry& entry) {
    if (literalPending_) {
        literalPending_ = false;
        entry.name = pattern_;
        Classify(entry, DT_UNKNOWN);
        return true;
    }
    while (dir_ != nullptr) {
        const dirent* item = readdir(dir_);
        if (item == nullptr) {
            break;
        }
        if (WildcardMatch(pattern_, item->d_name)) {
            entry.name = item->d_name;
            Classify(entry, item->d_type);
            return true;
        }
    }
    Close();
    return false;
}

void DirectorySearch::Close() {
    if (dir_ != nullptr) {
        closedir(dir_);
        dir_ = nullptr;
        dirFd_ = -1;
    }
    literalPending_ = false;
}

void DirectorySearch::Classify(DirectoryEntry& entry, int typeHint) const {
    entry.isFile = typeHint == DT_REG;
    entry.isDirectory = typeHint == DT_DIR;
    if (typeHint != DT_UNKNOWN && typeHint != DT_LNK) {
        return;
    }
    // The listing did not tell, or the entry is a link: ask the file system.
    // A link counts as a file when it leads to one, but is never entered as a
    // directory (no loops, no walking off into the rest of the disk).
    int base = dirFd_ >= 0 ? dirFd_ : AT_FDCWD;
    std::string path = dirFd_ >= 0 ? entry.name : directory_ + "/" + entry.name;
    struct stat status {};
    if (fstatat(base, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    entry.isDirectory = S_ISDIR(status.st_mode);
    entry.isFile = S_ISREG(status.st_mode);
    if (S_ISLNK(status.st_mode) && fstatat(base, path.c_str(), &status, 0) == 0) {
        entry.isFile = S_ISREG(status.st_mode);
    }
}

}  // namespace platform
