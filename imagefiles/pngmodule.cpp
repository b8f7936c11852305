// The module that brings libpng (imagefiles/pnglibrary.h): its functions, in the list's order.
#include <png.h>
#include "imagefiles/pnglibrary.h"
#include "support/libraryforward.h"

extern "C" void *const inkpair_png_functions[] = {
    INKPAIR_PNG_FUNCTIONS(INKPAIR_LIBRARY_ADDRESS) reinterpret_cast<void *>(&png_longjmp)};
