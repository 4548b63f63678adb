// The utility's configuration file RQFlash.cfg: two text lines, the
// zero-based port number in decimal and the folder of the last update file.
#pragma once

#include <string>

inline constexpr char kConfigurationFileName[] = "RQFlash.cfg";

// The longest remembered folder: a longer path cannot be used as a folder
// here (PATH_MAX holds its terminating NUL too).
inline constexpr std::string::size_type kMaxFolderLength = 4095;

struct Configuration {
    int portNumber = 0;          // 0 = COM1
    std::string lastDirectory;  // folder of the last update file read; may be empty
};

// Reads the file at `path`. Line 1: the leading decimal digits of its first 9
// characters (none gives 0); line 2: the folder, when it has at most
// kMaxFolderLength characters (a longer line is no folder, and is never held
// whole in memory). Lines may end in LF or CR LF. A missing file or line
// leaves 0 and an empty text.
Configuration ReadConfiguration(const std::string& path);

// Creates or truncates the file at `path` and writes the two lines with CR LF
// ends. The folder is not created; returns false (and writes nothing) when
// the file cannot be opened or written.
bool WriteConfiguration(const std::string& path, const Configuration& configuration);

// Why the configuration file at `path` cannot be written, or "" when it can:
// it is a folder, or the file or its folder refuses writing.
std::string ConfigurationWriteProblem(const std::string& path);
