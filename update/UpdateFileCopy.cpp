/*
 * Snapshots a chosen file by reading it once through one descriptor. It keeps the first bytes and,
 * for files no longer than kLongestSendableFile, writes every byte to a mkstemp file in TMPDIR or
 * /tmp. The object's fields are set only after the whole read and copy succeed; every earlier
 * return leaves them empty, and the Remover unlinks a partial copy. For copied files the length is
 * the number of bytes actually read; for others it is the size from fstat.
 */
#include "update/UpdateFileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr std::size_t kChunk = 64 * 1024;

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

bool WriteAll(int fd, const uint8_t* data, std::size_t count) {
    while (count > 0) {
        ssize_t written = write(fd, data, count);
        // Retries a write interrupted by a signal; a write of zero bytes counts as a failure, so
        // the loop cannot spin forever.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

UpdateFileCopy::~UpdateFileCopy() { Discard(); }

void UpdateFileCopy::Discard() {
    if (!copyPath_.empty()) unlink(copyPath_.c_str());
    copyPath_.clear();
    head_.clear();
    length_ = 0;
}

std::string UpdateFileCopy::Take(const std::string& path, std::size_t headLength) {
    Discard();
    Descriptor in;
    in.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // errno comes from whichever of open and fstat failed.
    if (in.fd < 0 || fstat(in.fd, &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    // The size from fstat decides about copying; a longer file only has its head read.
    const bool copied = static_cast<uint64_t>(info.st_size) <= kLongestSendableFile;

    Descriptor out;
    std::string copyPath;
    if (copied) {
        std::string pattern = TemporaryFolder() + "/rqflash-update-XXXXXX";
        // mkstemp replaces the XXXXXX in place, so pattern then holds the path of the created
        // file.
        out.fd = mkstemp(pattern.data());
        if (out.fd < 0) return "cannot make a private copy in " + TemporaryFolder() + ": " + std::strerror(errno);
        copyPath = pattern;
    }
    // The copy goes with this object; on a failure below, at once.
    struct Remover {
        std::string& path;
        ~Remover() {
            if (!path.empty()) unlink(path.c_str());
        }
    } remover{copyPath};

    std::vector<uint8_t> head;
    std::vector<uint8_t> chunk(kChunk);
    uint64_t length = 0;
    for (;;) {
        ssize_t got = read(in.fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::strerror(errno);
        if (got == 0) break;
        const std::size_t count = static_cast<std::size_t>(got);
        if (head.size() < headLength) {
            // Takes only the bytes the head still lacks: with headLength 16458 and a first chunk
            // of 65536 bytes, it takes 16458.
            head.insert(head.end(), chunk.begin(), chunk.begin() + std::min(count, headLength - head.size()));
        }
        length += count;
        if (!copied) {
            // An uncopied file stops reading once its head is full.
            if (head.size() >= headLength) break;
            continue;
        }
        // Catches a file that grew past the limit after fstat measured it.
        if (length > kLongestSendableFile) return "the file grew while it was read";
        if (!WriteAll(out.fd, chunk.data(), count)) return "cannot write the private copy: " + std::string(std::strerror(errno));
    }
    // std::exchange sets fd to -1 first, so the Descriptor's destructor does not close it a second
    // time.
    if (copied && close(std::exchange(out.fd, -1)) != 0) {
        return "cannot write the private copy: " + std::string(std::strerror(errno));
    }
    head_ = std::move(head);
    // For an uncopied file, reading stopped early, so the length is the fstat size.
    length_ = copied ? length : static_cast<uint64_t>(info.st_size);
    copyPath_ = std::exchange(copyPath, std::string());
    return {};
}
