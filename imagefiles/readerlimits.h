// The ceiling every file reader puts on a buffer that a file's claims would make it
// allocate: a lying header gets a message instead of an allocation that fails or thrashes.
#ifndef INKPAIR_READERLIMITS_H
#define INKPAIR_READERLIMITS_H

#include <cstddef>
#include <cstdint>
#include <string>

class ImageSource;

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

// A message made at run time, kept per thread until the next one, so that it can be thrown
// as the C string every reader throws.
const char *reader_message(const std::string &text);

// Uncompressed pixel data claimed by a header against the bytes the file holds: far more
// than the file can hold is refused at once with a message naming the file and the claim,
// instead of hours of reading nothing; a little short is left to the damaged-rows rule.
void reader_check_claim(const char *filename, int64_t width, int64_t height, uint64_t claimed,
                        uint64_t filesize);

// Whether a thrown message is such a refusal, which no other reader should second-guess.
bool reader_is_refusal(const char *message);

// Refuses page `page` of a file of `pages` pages (0: not known, which is one): "2 pages;
// there is no page 3", or, where the page is there but this kind of file is read only from
// its first, "3 pages; only page 1 of this file can be converted"; below 1, "there is no
// page 0". A refusal as above.
[[noreturn]] void reader_refuse_page(int pages, int page);
// Whether a thrown message is that refusal: the page asked for is at fault, not the file.
bool reader_is_missing_page(const char *message);

// The size of a file in bytes, 0 when it cannot be had.
uint64_t reader_file_size(const char *filename);

// Hands an embedded ICC profile to the source if it opens and fits the source's type;
// otherwise the source keeps no profile (the default of its space applies) and its report
// gets the notice saying so.
void reader_adopt_profile(ImageSource *source, const void *bytes, size_t size);

#endif
