// Fuzz target: the TIFF reader on arbitrary bytes, and the writer over what it read, turned
// upright as its orientation tag says (with the clipping paths of its Photoshop block).
#include <memory>
#include "fuzz/fuzzinput.h"
#include "imagefiles/imagesource_tiff.h"
#include "imagefiles/isloadimage.h"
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
        std::unique_ptr<ImageSource_TIFF> is(new ImageSource_TIFF(input.Path()));
        if ((long long)is->width * is->height * is->samplesperpixel <= 65536) {
            RefCountPointer<ImageSource> source(ISUpright(is.release()));
            TIFFSaver saver(output.Path(), source, false, 0, 1);
            saver.Save();
        }
    } catch (const char *) {
    }
    return 0;
}
