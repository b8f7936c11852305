// The programs' libtiff functions (imagefiles/tifflibrary.h). They are hidden: libtiff's own
// calls of its functions, and those of other libraries that use it (GdkPixbuf's TIFF
// loader), must reach libtiff itself, not come back here.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include "support/programmodule.h"

#pragma GCC visibility push(hidden)
#include <tiffio.h>

#include "imagefiles/tifflibrary.h"

namespace
{

enum {
#define INKPAIR_TIFF_INDEX(ret, name, params, args) index_##name,
    INKPAIR_TIFF_FUNCTIONS(INKPAIR_TIFF_INDEX)
};

// Loaded once; a later call finds the table without a lock.
void *const *functions()
{
    static std::atomic<void *const *> table{nullptr};
    void *const *found = table.load(std::memory_order_acquire);
    if (!found) {
        found = static_cast<void *const *>(program_module_entry(
            "inkpair-tiff.so", "inkpair_tiff_functions", "The TIFF library is missing"));
        table.store(found, std::memory_order_release);
    }
    return found;
}

}

extern "C" {

#define INKPAIR_TIFF_FORWARD(ret, name, params, args)                                          \
    ret name params                                                                            \
    {                                                                                          \
        return reinterpret_cast<decltype(&name)>(functions()[index_##name]) args;              \
    }
INKPAIR_TIFF_FUNCTIONS(INKPAIR_TIFF_FORWARD)

int TIFFGetField(TIFF *tif, uint32_t tag, ...)
{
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
