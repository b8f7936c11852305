// The programs' Little CMS functions (cms/lcmslibrary.h, support/libraryforward.h).
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <climits>
#include <cwchar>
#include <cmath>
#include "support/libraryforward.h"

#pragma GCC visibility push(hidden)
#include <lcms2.h>

#include "cms/lcmslibrary.h"

namespace
{

// Expands the list of Little CMS functions once inside an enum and once inside a C-linkage block,
// with table() in between to supply the module's function table.
enum { INKPAIR_LCMS_FUNCTIONS(INKPAIR_LIBRARY_INDEX) };

void *const *table()
{
    // Static, so each call hands library_table the same atomic pointer.
    static std::atomic<void *const *> functions{nullptr};
    return library_table(functions, "inkpair-lcms.so", "inkpair_lcms_functions",
                         "The colour management library (Little CMS) is missing");
}

}

extern "C" {
INKPAIR_LCMS_FUNCTIONS(INKPAIR_LIBRARY_FORWARD)
}
#pragma GCC visibility pop
