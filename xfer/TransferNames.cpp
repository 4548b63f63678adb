#include "xfer/TransferNames.h"

#include <algorithm>

namespace {

// Names from Windows peers separate their directories with backslashes.
constexpr std::string_view kSeparators = "/\\";

// Control characters would let a name hide in a listing or play tricks on a
// terminal that shows it; on Linux a NUL cannot be part of a name at all.
char Visible(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F ? '_' : c;
}

// Appends `component` to the relative name `safe` unless it leads nowhere
// or out of the folder.
void AppendComponent(std::string& safe, std::string_view component) {
    if (component.empty() || component == "." || component == "..") {
        return;
    }
    if (!safe.empty()) {
        safe += '/';
    }
    for (char c : component) {
        safe += Visible(c);
    }
}

// Where StripPath's last component begins. A name from the line may hold a
// NUL, so this looks at the whole view, not up to the first NUL.
size_t LastComponentStart(std::string_view name) {
    const size_t separator = name.find_last_of(kSeparators);
    if (separator != std::string_view::npos) {
        return separator + 1;
    }
    const size_t colon = name.rfind(':');
    return colon != std::string_view::npos ? colon + 1 : 0;
}

}  // namespace

const char* StripPath(const char* name) { return name + LastComponentStart(name); }

std::string SafeReceivedName(std::string_view received, bool stripPath) {
    std::string safe;
    if (stripPath) {
        AppendComponent(safe, received.substr(LastComponentStart(received)));
        return safe;
    }
    if (received.size() >= 2 && received[1] == ':' &&
        ((received[0] >= 'A' && received[0] <= 'Z') || (received[0] >= 'a' && received[0] <= 'z'))) {
        received.remove_prefix(2);
    }
    while (!received.empty()) {
        const size_t end = std::min(received.find_first_of(kSeparators), received.size());
        AppendComponent(safe, received.substr(0, end));
        received.remove_prefix(std::min(end + 1, received.size()));
    }
    return safe;
}
