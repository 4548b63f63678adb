#include "update/Configuration.h"

#include <cctype>
#include <fstream>

namespace {

// Line 1 is read as at most 9 characters, so the number always fits an int.
constexpr std::string::size_type kPortLineLength = 9;

bool ReadLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// As atoi reads it: blanks first, then decimal digits; a sign is not taken,
// since no port number is negative.
int LeadingDigits(const std::string& text) {
    std::string head = text.substr(0, kPortLineLength);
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
    if (!in || !ReadLine(in, line)) return configuration;
    configuration.portNumber = LeadingDigits(line);
    if (ReadLine(in, line)) configuration.lastDirectory = line;
    return configuration;
}

bool WriteConfiguration(const std::string& path, const Configuration& configuration) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << configuration.portNumber << "\r\n" << configuration.lastDirectory << "\r\n";
    out.close();
    return static_cast<bool>(out);
}
