// Feeds arbitrary bytes to the decoding of the system's identity reply.
#include <cstddef>
#include <cstdint>

#include "update/IdentityReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SystemIdentity identity = DecodeIdentityReply(data, size);
    if (identity.model.size() > 6 || identity.version.size() > 19) __builtin_trap();
    if (identity.unsupported && identity.model != "RQ2600") __builtin_trap();
    return 0;
}
