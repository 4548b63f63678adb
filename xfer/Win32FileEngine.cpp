#include "xfer/Win32FileEngine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace {

// Characters that end an unquoted item of a file list.
bool IsItemSeparator(char c) {
    return std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == ';';
}

// Turns `text` to lower case in place (ASCII letters only, as names on the
// wire are compared).
void LowerCaseInPlace(char* text) {
    for (; *text != '\0'; ++text) {
        *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
    }
}

// The next entry of `search` that `selector` accepts, into `found`.
int NextAccepted(platform::DirectorySearch& search, platform::DirectoryEntry& found, int selector) {
    while (search.Next(found)) {
        if (selector == FIND_ANY_ENTRY || found.isFile) {
            return 1;
        }
    }
    return 0;
}

// Repeats a read or write (`step`, given the bytes moved so far) until
// `count` bytes have moved, the end of the file is reached or the call fails;
// interrupted calls are repeated. A pipe or a slow device may deliver a block
// in pieces, and a short count means the end of the file to callers.
template <typename Step>
int MoveWhole(unsigned count, Step step) {
    unsigned done = 0;
    while (done < count) {
        ssize_t n = step(done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<unsigned>(n);
    }
    return static_cast<int>(done);
}

}  // namespace

Win32FileEngine::Win32FileEngine() = default;

Win32FileEngine::~Win32FileEngine() {
    if (handle_ >= 0) {
        close(handle_);
    }
}

bool Win32FileEngine::SetCurrentName(const std::string& path) {
    if (path.size() >= static_cast<size_t>(kFileNameCapacity)) {
        return false;
    }
    std::memcpy(name, path.c_str(), path.size() + 1);
    actualName_ = path;
    cachedSize = -1;  // the cached size belonged to the previous file
    return true;
}

int Win32FileEngine::SetFileSpec(const char* newList, int recurseFlag) {
    name[0] = '\0';
    actualName_.clear();
    // A file left open would keep its descriptor and its lock for the life of
    // the process; close it rather than forget it.
    if (handle_ >= 0) {
        close(handle_);
        handle_ = -1;
    }
    try {
        if (!search_) {
            search_ = std::make_unique<SearchState>();
        }
        if (newList != nullptr) {
            fileList = newList;
        }
    } catch (const std::bad_alloc&) {
        return FENG_NO_MEMORY;
    }
    for (platform::DirectorySearch& handle : search_->findHandle) {
        handle.Close();
    }
    search_->cursor = 0;
    search_->state = 0;
    search_->depth = 0;
    search_->recurse = recurseFlag;
    recurse = recurseFlag;
    return 0;
}

void Win32FileEngine::NextSpec() {
    if (!search_) {
        return;
    }
    SearchState& s = *search_;
    for (;;) {
        while (s.cursor < fileList.size() && IsItemSeparator(fileList[s.cursor])) {
            ++s.cursor;
        }
        if (s.cursor >= fileList.size()) {
            s.directory.clear();
            s.pattern.clear();
            return;
        }
        // Double quotes group blanks, commas and semicolons into the item;
        // a doubled quote inside them stands for one quote.
        std::string item;
        bool quoted = false;
        while (s.cursor < fileList.size()) {
            char c = fileList[s.cursor];
            if (c == '"') {
                if (quoted && s.cursor + 1 < fileList.size() && fileList[s.cursor + 1] == '"') {
                    item += '"';
                    s.cursor += 2;
                } else {
                    quoted = !quoted;
                    ++s.cursor;
                }
                continue;
            }
            if (!quoted && IsItemSeparator(c)) {
                break;
            }
            item += c;
            ++s.cursor;
        }
        size_t slash = item.rfind('/');
        size_t split = slash == std::string::npos ? 0 : slash + 1;
        s.directory = item.substr(0, split);
        s.pattern = item.substr(split);
        if (s.pattern.empty()) {
            continue;  // "dir/" or "": nothing to look for, and not the end of the list
        }
        if (existsOnly) {
            SetCurrentName(s.directory + s.pattern);
        }
        return;
    }
}

int Win32FileEngine::FindFirst(const char* path, platform::DirectoryEntry& found, int selector) {
    if (!search_) {
        return 0;
    }
    SearchState& s = *search_;
    std::string text = path;
    size_t slash = text.rfind('/');
    size_t split = slash == std::string::npos ? 0 : slash + 1;
    platform::DirectorySearch& handle = s.findHandle[s.depth];
    s.selector[s.depth] = selector;
    if (!handle.Start(text.substr(0, split), text.substr(split))) {
        return 0;
    }
    return NextAccepted(handle, found, selector);
}

int Win32FileEngine::FindNext() {
    if (!search_) {
        return 0;
    }
    SearchState& s = *search_;
    return NextAccepted(s.findHandle[s.depth], s.found[s.depth], s.selector[s.depth]);
}

// The walk's states: 0 takes the next item; 1 and 2 list the matching files
// of `directory`; 3 to 5 look for a subdirectory to enter; 6 climbs back up;
// 7 is the existence test of one item.
int Win32FileEngine::NextFile() {
    if (!search_) {
        return 0;
    }
    SearchState& s = *search_;
    if (existsOnly) {
        s.state = 7;
    }
    for (;;) {
        switch (s.state) {
            case 0:
                NextSpec();
                if (s.pattern.empty()) {
                    return 0;
                }
                s.state = 1;
                break;
            case 1:
                if (FindFirst((s.directory + s.pattern).c_str(), s.found[s.depth], FIND_FILES) == 0) {
                    s.state = 3;
                    break;
                }
                s.state = 2;
                if (SetCurrentName(s.directory + s.found[s.depth].name)) {
                    return 1;
                }
                break;  // a name too long to hold is passed over
            case 2:
                if (FindNext() == 0) {
                    s.state = 3;
                } else if (SetCurrentName(s.directory + s.found[s.depth].name)) {
                    return 1;
                }
                break;
            case 3:
                if (s.depth >= kMaxWalkDepth || !s.recurse) {
                    s.state = 6;
                } else {
                    s.state = FindFirst((s.directory + "*.*").c_str(), s.found[s.depth], FIND_ANY_ENTRY) ? 5 : 6;
                }
                break;
            case 4:
                s.state = FindNext() ? 5 : 6;
                break;
            case 5: {
                const std::string& entry = s.found[s.depth].name;
                if (entry != "." && entry != ".." && s.found[s.depth].isDirectory) {
                    s.directory += entry + "/";
                    ++s.depth;
                    s.state = 1;
                } else {
                    s.state = 4;
                }
                break;
            }
            case 6:
                if (s.depth == 0) {
                    s.state = 0;
                } else {
                    --s.depth;
                    s.directory.pop_back();
                    s.directory.erase(s.directory.rfind('/') + 1);  // npos + 1 empties it
                    s.state = 4;
                }
                break;
            case 7: {
                s.state = 0;
                NextSpec();
                if (s.pattern.empty()) {
                    return 0;
                }
                std::string path = s.directory + s.pattern;
                struct stat status {};
                return std::strcmp(name, path.c_str()) == 0 && stat(path.c_str(), &status) == 0 ? 1 : 0;
            }
            default:
                s.state = 0;
                break;
        }
    }
}

int Win32FileEngine::Open(const char* fileName, const char* mode) {
    if (handle_ >= 0) {
        return FENG_POINTER_NOT_NULL;
    }
    if (fileName == nullptr || mode == nullptr) {
        return FENG_OPEN_FAILED;
    }
    bool append = std::strchr(mode, 'a') != nullptr;
    bool write = std::strchr(mode, 'w') != nullptr;
    bool read = std::strchr(mode, 'r') != nullptr;
    int flags = O_WRONLY;
    bool truncate = false;
    if (append || (write && read)) {
        flags = O_RDWR;
    } else if (write) {
        truncate = true;
    } else if (read) {
        flags = O_RDONLY;
    }
    // The current file may be asked for by its lower-cased name (Size and
    // ReadTimeStamp lower-case it); the file system knows its real one.
    const char* path = !actualName_.empty() && std::strcmp(fileName, name) == 0 ? ActualName() : fileName;
    // Non-blocking only while opening, so that a FIFO without a writer
    // cannot hang the open.
    int fd = open(path, flags | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        return FENG_OPEN_FAILED;
    }
    struct stat status {};
    bool ok = fstat(fd, &status) == 0 && !S_ISDIR(status.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Truncate only once the lock is held: another holder's file stays whole.
    if (ok && truncate && S_ISREG(status.st_mode)) {
        ok = ftruncate(fd, 0) == 0;
    }
    int fdFlags = ok ? fcntl(fd, F_GETFL) : -1;
    ok = ok && fdFlags >= 0 && fcntl(fd, F_SETFL, fdFlags & ~O_NONBLOCK) == 0;
    if (ok && std::strcmp(mode, "ab") == 0) {
        ok = lseek(fd, 0, SEEK_END) >= 0;
    }
    if (!ok) {
        close(fd);
        return FENG_OPEN_FAILED;
    }
    handle_ = fd;
    return 0;
}

int Win32FileEngine::Close() {
    if (handle_ < 0) {
        return FENG_INVALID_POINTER;
    }
    int result = close(handle_);
    handle_ = -1;
    return result == 0 ? 0 : FENG_CLOSE_FAILED;
}

int Win32FileEngine::Seek(int32_t offset, int origin) {
    if (handle_ < 0) {
        return FENG_INVALID_POINTER;
    }
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < SEEK_FROM_START || origin > SEEK_FROM_END) {
        return FENG_SEEK_FAILED;
    }
    return lseek(handle_, offset, kWhence[origin]) < 0 ? FENG_SEEK_FAILED : 0;
}

int Win32FileEngine::Tell() {
    if (handle_ < 0) {
        return FENG_INVALID_POINTER;
    }
    off_t position = lseek(handle_, 0, SEEK_CUR);
    if (position < 0 || position > INT_MAX) {
        return FENG_TELL_FAILED;
    }
    return static_cast<int>(position);
}

int Win32FileEngine::ApplyTimeStamp() {
    if (handle_ < 0) {
        return FENG_INVALID_POINTER;
    }
    Flush();
    if (!ValidDateTime()) {
        return FENG_TIME_DATE_ERROR;
    }
    // MS-DOS time stamps count seconds in pairs: an odd second is rounded down.
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(UtcOfFields(second & ~1));
    futimens(handle_, times);
    return 0;
}

int Win32FileEngine::ReadTimeStamp() {
    LowerCaseInPlace(name);
    struct stat status {};
    if (stat(ActualName(), &status) != 0) {
        return FENG_OPEN_FAILED;
    }
    SetTime(status.st_mtime);
    return 0;
}

int Win32FileEngine::Size() {
    if (cachedSize != -1) {
        return cachedSize;
    }
    LowerCaseInPlace(name);
    struct stat status {};
    if (stat(ActualName(), &status) != 0 || status.st_size > INT_MAX) {
        return FENG_OPEN_FAILED;
    }
    cachedSize = static_cast<int>(status.st_size);
    return cachedSize;
}

int Win32FileEngine::Write(const void* data, unsigned count) {
    const char* bytes = static_cast<const char*>(data);
    return MoveWhole(count, [&](unsigned done) { return write(handle_, bytes + done, count - done); });
}

int Win32FileEngine::Read(void* data, unsigned count) {
    char* bytes = static_cast<char*>(data);
    return MoveWhole(count, [&](unsigned done) { return read(handle_, bytes + done, count - done); });
}

int Win32FileEngine::PutChar(uint8_t byte) { return Write(&byte, 1); }

int Win32FileEngine::GetChar(uint8_t* byte) { return Read(byte, 1); }

int Win32FileEngine::Flush() { return handle_ >= 0 && fsync(handle_) == 0 ? 1 : 0; }
