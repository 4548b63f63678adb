// The file of a receive that names its file: the transfer writes into a
// temporary file beside it, which takes the file's place only once the
// transfer has completed. A receive that fails or is cancelled leaves the
// file that was there as it was.
#pragma once

#include <string>

class StagedFile {
public:
    StagedFile() = default;
    // Removes the temporary file unless it was committed.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the temporary file beside `path` (same folder, so that the
    // final rename stays within one file system), with the permissions the
    // file at `path` has, or a new file would get. Returns an empty text,
    // or why it cannot be ("No such file or directory", "Is a directory",
    // ...).
    std::string Stage(const std::string& path);

    // Where the transfer writes.
    const std::string& TemporaryPath() const { return temporary_; }

    // Puts the temporary file in the place of the file. Returns an empty
    // text, or why it could not; the temporary file then stays, holding what
    // arrived.
    std::string Commit();

private:
    std::string path_;
    std::string temporary_;
};
