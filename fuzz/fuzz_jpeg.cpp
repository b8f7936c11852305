// Fuzz target: the JPEG reader on arbitrary bytes, by name and from an open stream, and the
// strip decoder, whose rows (and failures) must be the serial reader's wherever it takes a file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include "fuzz/fuzzinput.h"
#include "imagefiles/imagesource_jpeg.h"
#include "imagefiles/imagesource_jpegparallel.h"

namespace {

// The row, or null when the reader threw.
const ISDataType *row_or_null(ImageSource &is, int r)
{
    try {
        return is.GetRow(r);
    } catch (const char *) {
        return nullptr;
    }
}

void compare_with_serial(const char *path)
{
    std::unique_ptr<ImageSource> strips(ImageSource_JPEGParallel::Open(path, 3, 1));
    if (!strips)
        return;
    std::unique_ptr<ImageSource_JPEG> serial;
    try {
        serial.reset(new ImageSource_JPEG(path));
    } catch (const char *) {
        abort(); // the strip decoder took a file the serial reader refuses
    }
    if (serial->width != strips->width || serial->height != strips->height ||
        serial->samplesperpixel != strips->samplesperpixel)
        abort();
    size_t n = size_t(serial->width) * size_t(serial->samplesperpixel);
    int rows = int(std::min<size_t>(size_t(serial->height), std::max<size_t>(1, (1u << 22) / n)));
    for (int r = 0; r < rows; ++r) {
        const ISDataType *a = row_or_null(*serial, r), *b = row_or_null(*strips, r);
        if (!a != !b || (a && memcmp(a, b, n * sizeof(ISDataType)) != 0))
            abort();
        if (!a)
            break;
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzFile input("jpeg-in");
    input.Write(data, size);
    try {
        ImageSource_JPEG is(input.Path());
        fuzz_pull_rows(is, false);
    } catch (const char *) {
    }
    compare_with_serial(input.Path());
    // Dropped half-way: the destructor drains the rest of the image.
    FILE *f = fopen(input.Path(), "rb");
    if (f) {
        try {
            ImageSource_JPEG is(f);
            if (is.height > 1)
                is.GetRow(0);
        } catch (const char *) {
        }
        fclose(f);
    }
    return 0;
}
