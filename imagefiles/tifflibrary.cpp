// The programs' libtiff functions (imagefiles/tifflibrary.h, support/libraryforward.h).
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include "support/libraryforward.h"

#pragma GCC visibility push(hidden)
#include <tiffio.h>

#include "imagefiles/tifflibrary.h"

namespace
{

// Expands the same list as the module's array, so an index here and an address there keep one
// order.
enum { INKPAIR_TIFF_FUNCTIONS(INKPAIR_LIBRARY_INDEX) };

void *const *table()
{
    // One slot shared by all threads, hence atomic.
    static std::atomic<void *const *> functions{nullptr};
    return library_table(functions, "inkpair-tiff.so", "inkpair_tiff_functions",
                         "The TIFF library is missing");
}

}

extern "C" {

INKPAIR_TIFF_FUNCTIONS(INKPAIR_LIBRARY_FORWARD)

int TIFFGetField(TIFF *tif, uint32_t tag, ...)
{
    // C cannot pass "..." on to another variadic function, so the arguments travel as a va_list to
    // the listed form, which is itself one of the forwarders above.
    va_list ap;
    va_start(ap, tag);
    int result = TIFFVGetField(tif, tag, ap);
    va_end(ap);
    return result;
}

int TIFFGetFieldDefaulted(TIFF *tif, uint32_t tag, ...)
{
    va_list ap;
    va_start(ap, tag);
    int result = TIFFVGetFieldDefaulted(tif, tag, ap);
    va_end(ap);
    return result;
}

int TIFFSetField(TIFF *tif, uint32_t tag, ...)
{
    va_list ap;
    va_start(ap, tag);
    int result = TIFFVSetField(tif, tag, ap);
    va_end(ap);
    return result;
}

}
#pragma GCC visibility pop
