// Fuzz target: the JPEG reader on arbitrary bytes, by name and from an open stream.
#include <cstdio>
#include "fuzz/fuzzinput.h"
#include "imagefiles/imagesource_jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzFile input("jpeg-in");
    input.Write(data, size);
    try {
        ImageSource_JPEG is(input.Path());
        fuzz_pull_rows(is, false);
    } catch (const char *) {
    }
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
