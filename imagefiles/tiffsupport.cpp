// libtiff's complaints reach the diagnostic log through per-handle handlers, so readers on
// different threads never share a global hook and nothing is printed to the terminal.
#include "imagefiles/tiffsupport.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "imagefiles/readerlimits.h"
#include "support/pathsupport.h"
#include "support/debug.h"

namespace {

// True when the message says the data it decoded was corrupt or ran short (libjpeg inside
// the JPEG codec only warns, and goes on with made-up blocks).
bool log_tiff_message(int level, const char *kind, const char *module, const char *fmt,
                      va_list ap)
{
    // Messages longer than 1023 characters are cut to fit, so the search below sees only the part
    // that was kept.
    char text[1024];
    vsnprintf(text, sizeof(text), fmt, ap);
    Debug[level] << "libtiff " << kind << ": " << (module ? module : "") << ": " << text
                 << std::endl;
    // The match is case-sensitive and rests on the wording of the messages; a library that phrases
    // them differently would no longer be counted.
    return strstr(text, "Corrupt") || strstr(text, "Premature end") || strstr(text, "Not enough data");
}

// The result of the corruption test is dropped here: errors are logged at level 1 but never added
// to a warning count.
int tiff_error(TIFF *, void *, const char *module, const char *fmt, va_list ap)
{
    log_tiff_message(1, "error", module, fmt, ap);
    return 1; // handled: the default handler would print to stderr
}

// count is the pointer given when the handle was opened, null where the opener wants no tally.
// Every warning is logged, but only those that tell of damaged data are counted.
int tiff_warning(TIFF *, void *count, const char *module, const char *fmt, va_list ap)
{
    if (log_tiff_message(2, "warning", module, fmt, ap) && count)
        ++*static_cast<int *>(count);
    return 1;
}

tmsize_t target_read(thandle_t h, void *buffer, tmsize_t size)
{
    TIFFWriteTarget *t = static_cast<TIFFWriteTarget *>(h);
    ssize_t n = read(t->fd, buffer, size_t(size));
    return n < 0 ? tmsize_t(-1) : tmsize_t(n);
}

// write() may take only part of a buffer, so the loop goes on from where it stopped: of 100000
// bytes with 65536 taken, the next call offers the remaining 34464.
tmsize_t target_write(thandle_t h, void *buffer, tmsize_t size)
{
    TIFFWriteTarget *t = static_cast<TIFFWriteTarget *>(h);
    const char *from = static_cast<const char *>(buffer);
    tmsize_t done = 0;
    while (done < size) {
        ssize_t n = write(t->fd, from + done, size_t(size - done));
        // A signal arrived before any byte was written, so the same piece is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes sets no errno, so it is recorded as a full disk. An earlier error
        // is kept, since later failures often only follow from it.
        if (n <= 0) {
            if (!t->error)
                t->error = n < 0 ? errno : ENOSPC;
            return -1;
        }
        done += n;
    }
    return done;
}

toff_t target_seek(thandle_t h, toff_t offset, int whence)
{
    TIFFWriteTarget *t = static_cast<TIFFWriteTarget *>(h);
    off_t at = lseek(t->fd, off_t(offset), whence);
    if (at < 0 && !t->error)
        t->error = errno;
    return at < 0 ? toff_t(-1) : toff_t(at);
}

// Setting fd to -1 makes a second call harmless: it closes nothing and returns 0.
int target_close(thandle_t h)
{
    TIFFWriteTarget *t = static_cast<TIFFWriteTarget *>(h);
    int result = t->fd >= 0 ? close(t->fd) : 0;
    // Some file systems report a failed write only here.
    if (result != 0 && !t->error)
        t->error = errno;
    t->fd = -1;
    return result;
}

toff_t target_size(thandle_t h)
{
    struct stat st;
    return fstat(static_cast<TIFFWriteTarget *>(h)->fd, &st) == 0 ? toff_t(st.st_size) : 0;
}

// Returning 0 tells libtiff that the file can't be mapped, so it goes through the read procedure
// instead.
int target_map(thandle_t, void **, toff_t *)
{
    return 0;
}

void target_unmap(thandle_t, void *, toff_t)
{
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
    // The handle keeps this pointer, so the counter must live until the handle is closed.
    TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_warning, warnings);
    // libtiff's own tables (strip offsets, tag arrays) are bounded by the same ceiling.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(READER_MAX_BUFFER));
    TIFF *tif = TIFFOpenExt(name, mode, opts);
    // libtiff copies the options into the handle, so they can go whether or not the open
    // succeeded.
    TIFFOpenOptionsFree(opts);
    return tif;
}

TIFF *tiff_client_open_logged(const char *name, const char *mode, thandle_t handle,
                              TIFFReadWriteProc read, TIFFReadWriteProc write,
                              TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size)
{
    TIFF *tif = nullptr;
    if (TIFFOpenOptions *opts = TIFFOpenOptionsAlloc()) {
        TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_error, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_warning, nullptr);
        tif = TIFFClientOpenExt(name, mode, handle, read, write, seek, close, size, target_map,
                                target_unmap, opts);
        TIFFOpenOptionsFree(opts);
    }
    return tif;
}

TIFF *tiff_create_logged(const char *name, const char *mode, TIFFWriteTarget *target)
{
    if (!name || !mode || !target)
        return nullptr;
    target->error = 0;
    // Opened for reading as well, because target_read serves libtiff from the same descriptor.
    target->fd = open_for_rewrite(name, O_RDWR);
    if (target->fd < 0) {
        target->error = errno;
        return nullptr;
    }
    TIFF *tif = nullptr;
    if (TIFFOpenOptions *opts = TIFFOpenOptionsAlloc()) {
        TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_error, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_warning, nullptr);
        tif = TIFFClientOpenExt(name, mode, target, target_read, target_write, target_seek,
                                target_close, target_size, target_map, target_unmap, opts);
        TIFFOpenOptionsFree(opts);
    }
    // Without a handle nothing else would close the descriptor. EIO stands in when no system call
    // gave a reason, and is set before closing so that the caller always finds a non-zero error.
    if (!tif) {
        if (!target->error)
            target->error = EIO;
        target_close(target);
    }
    return tif;
}
