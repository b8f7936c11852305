// Fuzz target: the TIFF reader on arbitrary bytes, and the writer over what it read.
#include "fuzz/fuzzinput.h"
#include "imagefiles/imagesource_tiff.h"
#include "imagefiles/tiffsaver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzFile input("tiff-in");
    static FuzzFile output("tiff-out");
    input.Write(data, size);
    try {
        ImageSource_TIFF is(input.Path());
        fuzz_pull_rows(is, true);
    } catch (const char *) {
    }
    // Small images go through the writer as well (its type checks and packing).
    try {
        ImageSource_TIFF *is = new ImageSource_TIFF(input.Path());
        RefCountPointer<ImageSource> source(is);
        if ((long long)is->width * is->height * is->samplesperpixel <= 65536) {
            TIFFSaver saver(output.Path(), source, false, 0, 1);
            saver.Save();
        }
    } catch (const char *) {
    }
    return 0;
}
