// The ceiling every file reader puts on a buffer that a file's claims would make it
// allocate: a lying header gets a message instead of an allocation that fails or thrashes.
#ifndef INKPAIR_READERLIMITS_H
#define INKPAIR_READERLIMITS_H

#include <cstddef>
#include <cstdint>

// One strip, tile, row block or row buffer; well above any real strip (libtiff chops big
// uncompressed strips itself) and far below what a 32-bit size field can claim.
const uint64_t READER_MAX_BUFFER = uint64_t(1) << 30;

// Highest sample count a reader accepts for one pixel.
const int READER_MAX_SAMPLES = 32;

// a * b, or 0 when the product would pass READER_MAX_BUFFER (operands are at most 32-bit).
inline uint64_t reader_checked_size(uint64_t a, uint64_t b)
{
    if (a > 0xffffffffu || b > 0xffffffffu)
        return 0;
    uint64_t r = a * b;
    return r > READER_MAX_BUFFER ? 0 : r;
}

#endif
