// File-name patterns as the Windows directory search reads them: `*` matches
// any run of characters (dots included, also none), `?` exactly one
// character, and a pattern ending in ".*" also matches the names that match
// it without that ending, so "*.*" matches every name and "name.*" matches
// "name". Matching is case-sensitive, as the file system is.
#pragma once

#include <string_view>

namespace platform {

// True when `name` matches `pattern`.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// True when `pattern` holds a `*` or a `?`.
bool HasWildcards(std::string_view pattern);

}  // namespace platform
