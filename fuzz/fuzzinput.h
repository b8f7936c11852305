// Shared by the fuzz targets: each input reaches a reader as a real file (an in-memory file
// named through /proc, so nothing is left behind), and the diagnostic log is silenced.
#ifndef INKPAIR_FUZZINPUT_H
#define INKPAIR_FUZZINPUT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include "imagesource/imagesource.h"
#include "support/debug.h"

class FuzzFile
{
public:
    FuzzFile(const char *name) : fd(memfd_create(name, 0)), path("/proc/self/fd/" + std::to_string(fd))
    {
        Debug.SetLevel(-1);
    }
    ~FuzzFile() { close(fd); }
    const char *Path() const { return path.c_str(); }
    void Write(const uint8_t *data, size_t size)
    {
        if (ftruncate(fd, 0) != 0)
            return;
        size_t done = 0;
        while (done < size) {
            ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
            if (n <= 0)
                break;
            done += size_t(n);
        }
    }
private:
    int fd;
    std::string path;
};

// Rows from the top, the bottom and the top again, bounded so that a huge but valid
// claimed size costs little; every sample is read so that ASan sees each byte served.
inline unsigned fuzz_pull_rows(ImageSource &is, bool anyorder)
{
    if (is.width <= 0 || is.height <= 0 || is.samplesperpixel <= 0)
        return 0;
    long long rowsamples = (long long)is.width * is.samplesperpixel;
    int budget = int(std::max<long long>(1, std::min<long long>(64, (1 << 22) / rowsamples)));
    unsigned sum = 0;
    auto pull = [&](int r) {
        const ISDataType *row = is.GetRow(r);
        for (long long i = 0; i < rowsamples; ++i)
            sum += row[i];
    };
    for (int r = 0; r < is.height && r < budget; ++r)
        pull(r);
    if (anyorder) {
        pull(is.height - 1);
        pull(is.height / 2);
        pull(0);
    } else if (is.height > budget) {
        pull(is.height - 1);
    }
    return sum;
}

#endif
