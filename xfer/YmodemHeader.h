// The header block of a YMODEM batch (block 0): the data that announces a
// file, and the empty header that ends the batch.
//
// Its data is the file's name, a NUL, then fields separated by blanks: the
// size in decimal, the modification time in octal (seconds since
// 1970-01-01 UTC), and the file mode, which this system sends as 0 and
// ignores. NUL bytes fill the rest of the block. Senders may add more fields
// after these; a header whose first byte is NUL ends the batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// What a received header says. Fields the sender left out, or wrote in a
// form that does not fit (no digits, a value beyond 32 bits), are absent.
struct YmodemHeader {
    std::string name;               // the bytes before the first NUL, unchecked: any byte but NUL
    std::optional<uint32_t> size;   // bytes in the file
    std::optional<int32_t> time;    // modification time, seconds since 1970-01-01 UTC; only with a size

    // An empty name: the end of the batch.
    bool EndOfBatch() const { return name.empty(); }
};

// Takes apart the `length` data bytes of a received header block (128 or
// 1024). A name that fills the block without a NUL is the whole block.
YmodemHeader ParseYmodemHeader(const uint8_t* data, size_t length);

// Writes the header that announces `name` with `size` bytes and modification
// time `time` into `block`, which must hold 1024 bytes, and fills the rest of
// the block in use with NUL. Returns the block size the header needs: 128
// when it fits there with a NUL to spare, else 1024; 0 when even that is too
// small for the name (`block` is then left as it was).
int FormatYmodemHeader(uint8_t* block, const char* name, uint32_t size, int32_t time);
