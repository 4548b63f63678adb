// File names that cross the line: the name a sender announces and the name
// a receiver may write under.
#pragma once

#include <string>
#include <string_view>

// The part of `name` after its last '/' or '\' (names from Windows peers use
// the backslash), else after its last colon (a drive, "A:FILE.BIN"), else the
// whole name. The result points into `name`.
const char* StripPath(const char* name);

// The name under which a file named `received` by the far end may be written,
// relative to the folder the receive writes into; "" when the file must be
// refused. Every receiver that takes names from the line (YMODEM, Zmodem,
// Kermit, B+) passes them through here before it opens anything, whatever
// its strip-path setting: a name from the line is never written outside that
// folder.
//
// With `stripPath` the name is StripPath's last component; without, its
// directories are kept as sub-folders. Either way '/' and '\' separate
// components; a leading drive ("C:") goes; empty, "." and ".." components
// go (so "/etc/x" becomes "etc/x" and "a/../../b" becomes "a/b"); NUL and
// other control characters become '_'. Nothing left (an empty name, "..",
// "/", a stripped name ending in a separator) means the file is refused.
std::string SafeReceivedName(std::string_view received, bool stripPath);
