// A search of one directory for the entries whose names match a wildcard
// pattern (see Wildcard.h), one entry at a time, in the order the file system
// lists them. A pattern without wildcards is looked up directly instead of
// listing the directory.
#pragma once

#include <dirent.h>

#include <string>

namespace platform {

struct DirectoryEntry {
    std::string name;
    bool isFile = false;       // a regular file, also when reached through a symbolic link
    bool isDirectory = false;  // a directory itself, not a symbolic link to one
};

class DirectorySearch {
public:
    DirectorySearch() = default;
    ~DirectorySearch() { Close(); }
    DirectorySearch(const DirectorySearch&) = delete;
    DirectorySearch& operator=(const DirectorySearch&) = delete;

    // Starts listing `directory` (empty: the current directory; with or
    // without a trailing "/") for names matching `pattern`; closes a search
    // still open. False when the directory cannot be read or, for a name
    // without wildcards, when no such entry exists.
    bool Start(const std::string& directory, const std::string& pattern);

    // The next matching entry, "." and ".." included when they match. False
    // when the search has run dry; the search is then closed.
    bool Next(DirectoryEntry& entry);

    void Close();
    bool IsOpen() const { return dir_ != nullptr || literalPending_; }

private:
    // Fills the kinds of `entry` from a status query relative to the directory.
    void Classify(DirectoryEntry& entry, int typeHint) const;

    DIR* dir_ = nullptr;
    int dirFd_ = -1;
    std::string pattern_;
    std::string directory_;
    bool literalPending_ = false;
};

}  // namespace platform
