// A library that not every run needs, reached through forwarding functions of our own: the
// programs do not link it, its module (support/programmodule.h) links it and hands over its
// functions as a table, and the first call loads the module. A library's header lists its
// functions once, F(return type, name, parameters, arguments) (imagefiles/tifflibrary.h is
// the model); a function the code starts to use needs its line there, or the link fails.
//
// The forwarding file includes the library's header between
//   #pragma GCC visibility push(hidden) ... pop
// so that the forwarders stay inside the program: the library's own calls of its functions,
// and those of other libraries that use it, must reach the library itself.
#ifndef INKPAIR_LIBRARYFORWARD_H
#define INKPAIR_LIBRARYFORWARD_H

#include <atomic>
#include "support/programmodule.h"

// The module's table, loaded once; later calls find it without a lock.
inline void *const *library_table(std::atomic<void *const *> &table, const char *file,
                                  const char *symbol, const char *missing)
{
    void *const *found = table.load(std::memory_order_acquire);
    if (!found) {
        found = static_cast<void *const *>(program_module_entry(file, symbol, missing));
        table.store(found, std::memory_order_release);
    }
    return found;
}

// In the module: the table's entries. In the program: an index per function and the
// forwarders, over a function table() of the file's own.
#define INKPAIR_LIBRARY_ADDRESS(ret, name, params, args) reinterpret_cast<void *>(&name),
#define INKPAIR_LIBRARY_INDEX(ret, name, params, args) index_##name,
#define INKPAIR_LIBRARY_FORWARD(ret, name, params, args)                                       \
    ret name params                                                                            \
    {                                                                                          \
        return reinterpret_cast<decltype(&name)>(table()[index_##name]) args;                  \
    }

#endif
