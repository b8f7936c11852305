// Fuzz target: the BMP reader on arbitrary bytes.
#include "fuzz/fuzzinput.h"
#include "imagefiles/imagesource_bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzFile input("bmp-in");
    input.Write(data, size);
    try {
        ImageSource_BMP is(input.Path());
        fuzz_pull_rows(is, true);
        is.GetRow(is.height + 3);
    } catch (const char *) {
    }
    return 0;
}
