// Feeds arbitrary bytes to the update-file header decoding, in both modes.
#include <cstddef>
#include <cstdint>

#include "update/UpdateFileHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool loadMode : {false, true}) {
        UpdateFileHeader header = DecodeUpdateFileHeader(data, size, loadMode);
        if (header.model.size() > 6 || header.type.size() > 8 || header.version.size() > kVersionLength) {
            __builtin_trap();
        }
        IsUpdateFileType(header.type);
    }
    return 0;
}
