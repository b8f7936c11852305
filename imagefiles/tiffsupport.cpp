// libtiff's complaints reach the diagnostic log through per-handle handlers, so readers on
// different threads never share a global hook and nothing is printed to the terminal.
#include "imagefiles/tiffsupport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "imagefiles/readerlimits.h"
#include "support/debug.h"

namespace {

// True when the message says the data it decoded was corrupt or ran short (libjpeg inside
// the JPEG codec only warns, and goes on with made-up blocks).
bool log_tiff_message(int level, const char *kind, const char *module, const char *fmt,
                      va_list ap)
{
    char text[1024];
    vsnprintf(text, sizeof(text), fmt, ap);
    Debug[level] << "libtiff " << kind << ": " << (module ? module : "") << ": " << text
                 << std::endl;
    return strstr(text, "Corrupt") || strstr(text, "Premature end") || strstr(text, "Not enough data");
}

int tiff_error(TIFF *, void *, const char *module, const char *fmt, va_list ap)
{
    log_tiff_message(1, "error", module, fmt, ap);
    return 1; // handled: the default handler would print to stderr
}

int tiff_warning(TIFF *, void *count, const char *module, const char *fmt, va_list ap)
{
    if (log_tiff_message(2, "warning", module, fmt, ap) && count)
        ++*static_cast<int *>(count);
    return 1;
}

} // namespace

TIFF *tiff_open_logged(const char *name, const char *mode, int *warnings)
{
    if (!name || !mode)
        return nullptr;
    TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
    if (!opts)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_error, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_warning, warnings);
    // libtiff's own tables (strip offsets, tag arrays) are bounded by the same ceiling.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(READER_MAX_BUFFER));
    TIFF *tif = TIFFOpenExt(name, mode, opts);
    TIFFOpenOptionsFree(opts);
    return tif;
}
