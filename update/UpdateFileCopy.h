// The update file as Read checked it. Read takes a private copy of the file
// the operator chose, checks the copy, and Start sends the copy: a file
// replaced, grown, emptied or removed on disk between Read and Start changes
// nothing about what goes to the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Files longer than this are not copied: no loader reports more memory
// (four digits of thousands of bytes), so Start refuses them by the memory
// check before anything is sent.
inline constexpr uint64_t kLongestSendableFile = 9999u * 1000u;

class UpdateFileCopy {
public:
    UpdateFileCopy() = default;
    // Removes the copy.
    ~UpdateFileCopy();
    UpdateFileCopy(const UpdateFileCopy&) = delete;
    UpdateFileCopy& operator=(const UpdateFileCopy&) = delete;

    // Reads the file at `path`: its length, its first `headLength` bytes
    // and, when it is no longer than kLongestSendableFile, a private copy of
    // all of it in the temporary folder. Returns an empty text, or why the
    // file could not be read or copied ("Is a directory", "Permission
    // denied", ...); the previous copy is gone either way.
    std::string Take(const std::string& path, std::size_t headLength);
    // Removes the copy and forgets the file.
    void Discard();

    // The first bytes of the file as read (fewer when the file is shorter).
    const std::vector<uint8_t>& Head() const { return head_; }
    // The file's length in bytes.
    uint64_t Length() const { return length_; }
    // The full path of the copy; empty when no file was taken or it was too
    // long to copy.
    const std::string& CopyPath() const { return copyPath_; }

private:
    std::vector<uint8_t> head_;
    uint64_t length_ = 0;
    std::string copyPath_;
};
