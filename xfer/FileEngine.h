// The file access of the transfer protocols. A protocol never touches files
// itself: it walks a file list with SetFileSpec and NextFile, opens,
// reads or writes and closes one file at a time, and carries the file's
// modification time between the file system and its wire form (seconds since
// 1970-01-01 UTC) through the calendar fields below.
//
// One engine serves one transfer at a time and is reused for every transfer:
// SetFileSpec restarts the walk, NextFile advances it, Open and Close bracket
// the use of each file. Nothing throws; every operation returns 0 or a
// non-negative value on success and a FENG_ code on failure.
#pragma once

#include <cstdint>
#include <string>

#include "comm/Status.h"

// Origins of Seek.
enum SeekOrigin : int {
    SEEK_FROM_START = 0,
    SEEK_FROM_CURRENT = 1,
    SEEK_FROM_END = 2,
};

// Capacity of the current file name, NUL included: any path the system can
// open fits.
constexpr int kFileNameCapacity = 4096;

// `path` as one item of a file list: in double quotes, with any
// quote inside doubled, so that blanks, commas and semicolons stay part of
// the name. Wildcards in it keep their meaning.
std::string QuotedFileListItem(const std::string& path);

class FileEngine {
public:
    FileEngine() = default;
    virtual ~FileEngine() = default;

    FileEngine(const FileEngine&) = delete;
    FileEngine& operator=(const FileEngine&) = delete;

    // Starts a walk over `fileList`: one or more items separated by
    // blanks, commas or semicolons, each a file name or a wildcard pattern
    // (`*`, `?`; `*.*` matches every name) with an optional directory part.
    // An item in double quotes may hold blanks, commas and semicolons; inside
    // quotes a doubled quote stands for one. The engine copies the text; null
    // walks the previous file list again. `recurse` non-zero: each item's
    // pattern is also looked for in the subdirectories below its directory, at
    // most 9 levels deep. Closes a file left open and empties FileName().
    // Returns 0, or FENG_NO_MEMORY.
    virtual int SetFileSpec(const char* fileList, int recurse) = 0;

    // Opens `name`; `mode` chooses the access by the letters it contains:
    // "a", or "w" with "r": read and write, created when missing; "w" alone:
    // write, created or truncated; "r" alone: read (a missing file is created
    // empty); none of them: write, created when missing. Exactly "ab" places
    // the position at the end. The file is held exclusively while open.
    // Directories cannot be opened. Returns 0, FENG_POINTER_NOT_NULL (a file is
    // already open) or FENG_OPEN_FAILED.
    virtual int Open(const char* name, const char* mode) = 0;

    // Returns 0, FENG_INVALID_POINTER (nothing open) or FENG_CLOSE_FAILED; the
    // file counts as closed either way.
    virtual int Close() = 0;

    // Moves the position by `offset` from `origin` (a SeekOrigin). Returns 0,
    // FENG_INVALID_POINTER or FENG_SEEK_FAILED.
    virtual int Seek(int32_t offset, int origin) = 0;

    // The current position, or FENG_INVALID_POINTER or FENG_TELL_FAILED
    // (also for a position beyond 2^31 - 1).
    virtual int Tell() = 0;

    // Gives the open file the modification time held in the calendar fields
    // (local time), rounded down to an even second as an MS-DOS time stamp
    // is; flushes first. Returns 0, FENG_INVALID_POINTER, or
    // FENG_TIME_DATE_ERROR when the fields hold no valid date (the file's
    // time is then left alone).
    virtual int ApplyTimeStamp() = 0;

    // Fills the calendar fields with the local modification time of the
    // current file (FileName()), and turns FileName() to lower case (what
    // the batch protocols announce); the file stays reachable through
    // FileName() all the same. Returns 0, or FENG_OPEN_FAILED when the file's
    // status cannot be read (the fields are then unchanged).
    virtual int ReadTimeStamp() = 0;

    // The size of the current file in bytes, looked up once and cached until
    // ResetSize; turns FileName() to lower case like ReadTimeStamp. Returns
    // FENG_OPEN_FAILED when the status cannot be read or the size exceeds
    // 2^31 - 1.
    virtual int Size() = 0;

    // Advances the walk: 1 when a next file was found (FileName() names it),
    // 0 when the file list is exhausted. Each matching file comes exactly
    // once; within a directory files come before its subdirectories. With
    // ExistsOnly set, consumes one item per call and returns 1 when that path
    // exists (FileName() then names it), else 0.
    virtual int NextFile() = 0;

    // Write `count` bytes from `data` / read up to `count` bytes into `data`
    // at the current position. Return the number of bytes moved: a short count
    // is the only sign of a failure (or of the end of the file when reading).
    // No file open counts as a failure.
    virtual int Write(const void* data, unsigned count) = 0;
    virtual int Read(void* data, unsigned count) = 0;

    // One byte: 1 on success, 0 on failure (or at the end of the file).
    virtual int PutChar(uint8_t byte) = 0;
    virtual int GetChar(uint8_t* byte) = 0;

    // Forces what was written to the storage device. Non-zero on success.
    virtual int Flush() = 0;

    // Forgets the cached size, so that the next Size looks it up again.
    virtual void ResetSize();

    // The current file name: the directory part of the file-list item
    // followed by the name found. Stays valid (and at the same address) for
    // the engine's lifetime; its text changes with the walk.
    virtual const char* FileName();

    // Fills the six calendar fields with the local time of `seconds` since
    // 1970-01-01 00:00:00 UTC.
    virtual void SetTime(int64_t seconds);

    // Fills year, month and day from a Julian Day Number (2440588 is
    // 1970-01-01).
    virtual void SetJulianDay(int32_t julianDay);

    // Seconds since 1970-01-01 00:00:00 UTC of the calendar fields taken as
    // local time: the inverse of SetTime. 0 for any moment before 1970.
    virtual int64_t GetTime();

    // The Julian Day Number of year, month and day (Gregorian calendar).
    virtual int32_t JulianDay();

    // Stores / copies out the six calendar fields: full year, month 1 to 12,
    // day 1 to 31, hour 0 to 23, minute 0 to 59, second 0 to 59.
    virtual void SetDateTime(int newYear, int newMonth, int newDay, int newHour, int newMinute,
                             int newSecond);
    virtual void GetDateTime(int* outYear, int* outMonth, int* outDay, int* outHour, int* outMinute,
                             int* outSecond);

    // When set, NextFile only tests whether the next listed name exists.
    void SetExistsOnly(int flag) { existsOnly = flag; }
    int ExistsOnly() const { return existsOnly; }

    // The recurse flag given to the last SetFileSpec.
    int Recurse() const { return recurse; }

protected:
    // True when the six calendar fields name a real moment.
    bool ValidDateTime() const;

    // Seconds since 1970-01-01 00:00:00 UTC of the calendar fields as local
    // time, with `secondValue` in place of `second`; negative before 1970.
    int64_t UtcOfFields(int secondValue);

    int year = 1980;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int cachedSize = -1;  // size of the current file once Size looked it up; -1 when not
    int recurse = 0;
    int existsOnly = 0;
    std::string fileList;  // the file list given to SetFileSpec
    char name[kFileNameCapacity] = {};
};
