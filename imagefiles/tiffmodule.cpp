// The module that brings libtiff (imagefiles/tifflibrary.h): its functions, in the list's order.
#include <tiffio.h>
#include "imagefiles/tifflibrary.h"

#define INKPAIR_TIFF_ADDRESS(ret, name, params, args) reinterpret_cast<void *>(&name),

extern "C" void *const inkpair_tiff_functions[] = {INKPAIR_TIFF_FUNCTIONS(INKPAIR_TIFF_ADDRESS)};
