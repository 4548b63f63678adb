// The file engine of the system's own file system: POSIX files and a
// resumable directory walk over the items of a file list.
//
// Paths use "/" as the directory separator. Names are matched
// case-sensitively; Size and ReadTimeStamp lower-case FileName() for the
// wire, and Open given that lower-cased name still opens the file the walk
// found.
#pragma once

#include <memory>
#include <string>

#include "platform/DirectorySearch.h"
#include "xfer/FileEngine.h"

// Subdirectory levels that a recursive walk enters below an item's directory.
constexpr int kMaxWalkDepth = 9;

// Selectors of FindFirst.
enum FindSelector : int {
    FIND_FILES = 0,       // regular files only; ".", ".." and directories are passed over
    FIND_ANY_ENTRY = 16,  // every entry, "." and ".." included
};

class Win32FileEngine : public FileEngine {
public:
    // No file open and no walk started.
    Win32FileEngine();
    // Closes an open file and ends the walk.
    ~Win32FileEngine() override;

    int SetFileSpec(const char* fileList, int recurseFlag) override;
    int Open(const char* fileName, const char* mode) override;
    int Close() override;
    int Seek(int32_t offset, int origin) override;
    int Tell() override;
    int ApplyTimeStamp() override;
    int ReadTimeStamp() override;
    int Size() override;
    int NextFile() override;
    int Write(const void* data, unsigned count) override;
    int Read(void* data, unsigned count) override;
    int PutChar(uint8_t byte) override;
    int GetChar(uint8_t* byte) override;
    int Flush() override;

    // Starts the directory search of the walk's current depth for `path` (a
    // directory part ending in "/", or none, followed by a name or pattern)
    // and returns its first entry accepted by `selector` (a FindSelector) in
    // `found`. 1 found; 0 none, the search is then closed. Needs a walk
    // started by SetFileSpec (0 otherwise).
    virtual int FindFirst(const char* path, platform::DirectoryEntry& found, int selector);

    // The next entry of the search at the current depth, with the selector
    // given to its FindFirst, into that depth's entry. 1 found; 0 none, the
    // search is then closed.
    virtual int FindNext();

    // Takes the next item of the file list into the walk's directory and
    // pattern; at the end of the list the pattern comes back empty. Items
    // that name no pattern (an empty quoted item, a bare directory such as
    // "dir/") are passed over. With ExistsOnly set, FileName() becomes the
    // item.
    virtual void NextSpec();

private:
    // The walk over the file list, kept between NextFile calls.
    struct SearchState {
        platform::DirectoryEntry found[kMaxWalkDepth + 1];
        platform::DirectorySearch findHandle[kMaxWalkDepth + 1];
        int selector[kMaxWalkDepth + 1] = {};
        size_t cursor = 0;      // next unread character of fileList
        std::string directory;  // directory part of the current search, ending in "/", or empty
        std::string pattern;    // name part of the current item
        int state = 0;          // 0 to 7, see NextFile
        int depth = 0;          // current subdirectory depth, 0 to kMaxWalkDepth
        int recurse = 0;
    };

    // Makes `path` the current file: FileName() and the real name behind it.
    // False when it does not fit.
    bool SetCurrentName(const std::string& path);

    // The name the file system knows the current file by (FileName() before
    // any lower-casing).
    const char* ActualName() const { return actualName_.c_str(); }

    int handle_ = -1;  // the open file's descriptor, -1 when none is open
    std::unique_ptr<SearchState> search_;
    std::string actualName_;
};
