// The module that brings libtiff (imagefiles/tifflibrary.h): its functions, in the list's order.
#include <tiffio.h>
#include "imagefiles/tifflibrary.h"
#include "support/libraryforward.h"

extern "C" void *const inkpair_tiff_functions[] = {INKPAIR_TIFF_FUNCTIONS(INKPAIR_LIBRARY_ADDRESS)};
