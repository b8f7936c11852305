// Reads and writes at an offset that go on until the whole length is done, as a short count
// or an interrupted call is no failure.
#ifndef INKPAIR_FULLIO_H
#define INKPAIR_FULLIO_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <unistd.h>

// 0, or the system's reason; a write that takes nothing is a full disk.
inline int write_fully_at(int fd, const void *data, size_t length, uint64_t offset)
{
    const char *p = static_cast<const char *>(data);
    for (size_t done = 0; done < length;) {
        ssize_t n = pwrite(fd, p + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += size_t(n);
    }
    return 0;
}

// 0, or the system's reason; the file ending first is EIO.
inline int read_fully_at(int fd, void *data, size_t length, uint64_t offset)
{
    char *p = static_cast<char *>(data);
    for (size_t done = 0; done < length;) {
        ssize_t n = pread(fd, p + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += size_t(n);
    }
    return 0;
}

#endif
