// The one gate between libtiff and the program: files are opened with libtiff's warnings and
// errors routed into the diagnostic log, and handles are closed by a small owner.
#ifndef INKPAIR_TIFFSUPPORT_H
#define INKPAIR_TIFFSUPPORT_H

#include <tiffio.h>

// Opens name (UTF-8) in mode "r" or "w"; null on failure, with libtiff's reason logged.
// When warnings is given, each warning of corrupt or missing data that libtiff gives on the
// handle adds one to it.
TIFF *tiff_open_logged(const char *name, const char *mode, int *warnings = nullptr);

// Closes its handle on destruction unless it has been released.
class TIFFHandle
{
public:
    explicit TIFFHandle(TIFF *t = nullptr) : tif(t) {}
    ~TIFFHandle() { Close(); }
    void Reset(TIFF *t)
    {
        Close();
        tif = t;
    }
    void Close()
    {
        if (tif)
            TIFFClose(tif);
        tif = nullptr;
    }
    TIFF *get() const { return tif; }
    explicit operator bool() const { return tif != nullptr; }
private:
    TIFFHandle(const TIFFHandle &) = delete;
    TIFFHandle &operator=(const TIFFHandle &) = delete;
    TIFF *tif;
};

#endif
