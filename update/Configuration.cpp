#include "update/Configuration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

// Line 1 is read as at most 9 characters, so the number always fits an int.
constexpr std::string::size_type kPortLineLength = 9;

// Reads a line into `line`, keeping at most its first `limit` characters
// (its CR LF or LF end not counted): the rest is skipped to the line's end
// without being held in memory, and sets `cut`. False at the end of the file.
bool ReadLine(std::istream& in, std::string& line, std::string::size_type limit, bool& cut) {
    line.clear();
    cut = false;
    bool any = false;
    bool carriageReturn = false;  // a CR held back: it may end the line
    for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
        any = true;
        if (c == '\n') return true;
        if (carriageReturn) {
            if (line.size() < limit) line.push_back('\r');
            else cut = true;
        }
        carriageReturn = c == '\r';
        if (carriageReturn) continue;
        if (line.size() < limit) line.push_back(static_cast<char>(c));
        else cut = true;
    }
    return any;
}

// As atoi reads it: blanks first, then decimal digits; a sign is not taken,
// since no port number is negative.
int LeadingDigits(const std::string& head) {
    std::string::size_type i = 0;
    while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
    int value = 0;
    for (; i < head.size() && std::isdigit(static_cast<unsigned char>(head[i])); ++i) {
        value = value * 10 + (head[i] - '0');
    }
    return value;
}

}  // namespace

Configuration ReadConfiguration(const std::string& path) {
    Configuration configuration;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    bool cut = false;
    if (!in || !ReadLine(in, line, kPortLineLength, cut)) return configuration;
    configuration.portNumber = LeadingDigits(line);
    // A folder longer than any usable path is no remembered folder.
    if (ReadLine(in, line, kMaxFolderLength, cut) && !cut) configuration.lastDirectory = line;
    return configuration;
}

bool WriteConfiguration(const std::string& path, const Configuration& configuration) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << configuration.portNumber << "\r\n" << configuration.lastDirectory << "\r\n";
    out.close();
    return static_cast<bool>(out);
}

std::string ConfigurationWriteProblem(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return path + " is a folder";
    const int descriptor = open(path.c_str(), O_WRONLY | O_APPEND);
    if (descriptor >= 0) {
        close(descriptor);
        return {};
    }
    if (errno != ENOENT) return path + ": " + std::strerror(errno);
    // No file yet: its folder must let it be created.
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    if (access(folder.empty() ? "." : folder.c_str(), W_OK) == 0) return {};
    return "cannot create " + path + ": " + std::strerror(errno);
}
