#include "sim/ImageChecksum.h"

#include <algorithm>

#include "xfer/Checksum.h"

uint32_t ImageChecksum(const uint8_t* data, size_t length) {
    Crc32 crc;
    uint32_t value = 0xFFFFFFFFu;
    // Compute takes an unsigned length; feed very long buffers in parts.
    for (size_t done = 0; done < length;) {
        const unsigned part = static_cast<unsigned>(std::min<size_t>(length - done, 1u << 30));
        value = crc.Compute(data + done, part, value);
        done += part;
    }
    return ~value;
}
