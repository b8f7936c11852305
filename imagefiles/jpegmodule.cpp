// The module that brings libjpeg (imagefiles/jpeglibrary.h): its functions, in the list's order.
#include <cstdio>
#include <jpeglib.h>
#include "imagefiles/jpeglibrary.h"
#include "support/libraryforward.h"

extern "C" void *const inkpair_jpeg_functions[] = {INKPAIR_JPEG_FUNCTIONS(INKPAIR_LIBRARY_ADDRESS)};
