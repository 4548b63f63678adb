// The running software's answer to "inform": the model at offset 54 and the
// software version after it, picked apart by position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kIdentityReplyLength = 220;  // most characters read

struct SystemIdentity {
    std::string model;    // 6 characters at offset 54, up to the first NUL
    std::string version;  // the System Version text
    bool unsupported = false;  // an RQ2600 whose software this utility cannot update ("4" at offset 64)
};

// Decodes `length` bytes of a reply (`reply` may be null when `length` is 0);
// characters past the end read as NUL. The version source s is the 19
// characters at offset 64 (65 for an RQ2600); the text holds s[1] to s[10]
// and then s[10] to s[18], up to its first NUL.
SystemIdentity DecodeIdentityReply(const uint8_t* reply, std::size_t length);
