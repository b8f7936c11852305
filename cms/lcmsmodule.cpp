// The module that brings Little CMS (cms/lcmslibrary.h): its functions, in the list's order.
#include <lcms2.h>
#include "cms/lcmslibrary.h"
#include "support/libraryforward.h"

extern "C" void *const inkpair_lcms_functions[] = {INKPAIR_LCMS_FUNCTIONS(INKPAIR_LIBRARY_ADDRESS)};
