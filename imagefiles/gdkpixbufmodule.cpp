/*
 * Forwards image loading and proof writing through two function pointers, looked up in a loadable
 * module at first use and kept for later calls. Pointers handed over before that first use make
 * the lookup unnecessary. One mutex guards the pair.
 */
#include "imagefiles/gdkpixbufmodule.h"

#include <mutex>
#include "support/programmodule.h"

namespace
{

std::mutex lock;
GdkPixbufModule linked = {nullptr, nullptr};

void *entry(const char *symbol)
{
    return program_module_entry("inkpair-gdkpixbuf.so", symbol,
                                "The GdkPixbuf reader and proof writer are missing");
}

GdkPixbufModule entries()
{
    std::lock_guard<std::mutex> hold(lock);
    if (!linked.load) {
        linked.load = reinterpret_cast<decltype(linked.load)>(entry("inkpair_gdkpixbuf_load"));
        linked.proof = reinterpret_cast<decltype(linked.proof)>(entry("inkpair_proof_write"));
    }
    // Returned as a copy, so the lock is not held while an image loads or a proof renders.
    return linked;
}

}

void link_gdkpixbuf_module(const GdkPixbufModule &module)
{
    std::lock_guard<std::mutex> hold(lock);
    linked = module;
}

ImageSource *load_with_gdkpixbuf(const char *filename)
{
    return entries().load(filename);
}

bool write_proof_png(RefCountPointer<ImageSource> &chain, const char *path, Progress *progress,
                     bool &writerfault)
{
    writerfault = true;
    GdkPixbufModule module = entries();
    writerfault = false;
    return module.proof(chain, path, progress, writerfault);
}
