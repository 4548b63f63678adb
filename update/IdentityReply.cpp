/*
 * Picks the model and the version text out of an identity reply by fixed position. Any byte past
 * `length` reads as NUL, so a short or empty reply gives short or empty strings.
 */
#include "update/IdentityReply.h"

#include "update/Messages.h"

namespace {

constexpr std::size_t kModelOffset = 54;
constexpr std::size_t kModelLength = 6;
constexpr std::size_t kVersionOffset = 64;
constexpr std::size_t kVersionLength = 19;

}  // namespace

SystemIdentity DecodeIdentityReply(const uint8_t* reply, std::size_t length) {
    auto at = [&](std::size_t offset) -> char {
        return offset < length ? static_cast<char>(reply[offset]) : '\0';
    };
    SystemIdentity identity;
    // Stops at the first NUL. A reply of 54 bytes or fewer gives an empty model, which never
    // counts as an RQ2600.
    for (std::size_t i = 0; i < kModelLength && at(kModelOffset + i) != '\0'; ++i) {
        identity.model.push_back(at(kModelOffset + i));
    }
    bool rq2600 = identity.model == kModelRq2600;
    // The '4' is tested at offset 64 itself, which is the byte an RQ2600's version source skips.
    identity.unsupported = rq2600 && at(kVersionOffset) == '4';

    std::size_t source = rq2600 ? kVersionOffset + 1 : kVersionOffset;
    for (std::size_t i = 0; i < kVersionLength; ++i) {
        // Positions 0 to 9 drop the source's first character; from 10 on the
        // source follows unshifted, so its character 10 appears twice.
        char c = at(source + (i < 10 ? i + 1 : i));
        if (c == '\0') break;
        identity.version.push_back(c);
    }
    return identity;
}
