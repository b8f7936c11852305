// The programs' libjpeg functions (imagefiles/jpeglibrary.h, support/libraryforward.h).
#include <cstddef>
#include <cstdio>
#include "support/libraryforward.h"

#pragma GCC visibility push(hidden)
#include <jpeglib.h>

#include "imagefiles/jpeglibrary.h"

namespace
{

// Expanded from the same list as the definitions below, so the two cannot drift apart.
enum { INKPAIR_JPEG_FUNCTIONS(INKPAIR_LIBRARY_INDEX) };

void *const *table()
{
    // Atomic because decoding threads may get here together.
    static std::atomic<void *const *> functions{nullptr};
    return library_table(functions, "inkpair-jpeg.so", "inkpair_jpeg_functions",
                         "The JPEG library is missing");
}

}

extern "C" {
// C linkage matches jpeglib.h's declarations; hidden visibility keeps these names from being
// exported.
INKPAIR_JPEG_FUNCTIONS(INKPAIR_LIBRARY_FORWARD)
}
#pragma GCC visibility pop
