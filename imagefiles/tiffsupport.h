// The one gate between libtiff and the program: files are opened with libtiff's warnings and
// errors routed into the diagnostic log, and handles are closed by a small owner.
#ifndef INKPAIR_TIFFSUPPORT_H
#define INKPAIR_TIFFSUPPORT_H

#include <tiffio.h>

// Opens name (UTF-8) in mode "r" or "w"; null on failure, with libtiff's reason logged.
// When warnings is given, each warning of corrupt or missing data that libtiff gives on the
// handle adds one to it.
TIFF *tiff_open_logged(const char *name, const char *mode, int *warnings = nullptr);

// A file written through our own calls, so that the writer learns the system's reason when a
// write fails (libtiff only says that it failed). error is the first errno seen, 0 while none.
struct TIFFWriteTarget
{
    int fd = -1;
    int error = 0;
};

// Creates or truncates name (UTF-8) and opens it with libtiff in mode ("w", or "w8" for
// BigTIFF) over target, which must outlive the handle; the handle's close closes the file.
// Null on failure, with the reason in target->error (and libtiff's logged).
TIFF *tiff_create_logged(const char *name, const char *mode, TIFFWriteTarget *target);

// Opens a handle over the caller's procedures, with libtiff's complaints logged as for files;
// the handle's size, map and unmap procedures report nothing mapped.
TIFF *tiff_client_open_logged(const char *name, const char *mode, thandle_t handle,
                              TIFFReadWriteProc read, TIFFReadWriteProc write,
                              TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size);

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
