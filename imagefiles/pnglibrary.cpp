// The programs' libpng functions (imagefiles/pnglibrary.h, support/libraryforward.h).
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include "support/libraryforward.h"

#pragma GCC visibility push(hidden)
#include <png.h>

#include "imagefiles/pnglibrary.h"

namespace
{

enum { INKPAIR_PNG_FUNCTIONS(INKPAIR_LIBRARY_INDEX) index_png_longjmp };

void *const *table()
{
    static std::atomic<void *const *> functions{nullptr};
    return library_table(functions, "inkpair-png.so", "inkpair_png_functions",
                         "The PNG library is missing");
}

}

extern "C" {

INKPAIR_PNG_FUNCTIONS(INKPAIR_LIBRARY_FORWARD)

void png_longjmp(png_const_structrp png, int value)
{
    reinterpret_cast<void (*)(png_const_structrp, int)>(table()[index_png_longjmp])(png, value);
    abort(); // libpng's own does not return
}

}
#pragma GCC visibility pop
