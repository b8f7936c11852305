// Fuzz target: the GdkPixbuf reader on arbitrary bytes (PNG, GIF, WebP and whatever else the
// installed loaders sniff in them). Damage must lie inside the image and be served blank.
#include <cstdlib>
#include "fuzz/fuzzinput.h"
#include "imagefiles/imagesource_gdkpixbuf.h"
#include "imagesource/readerreport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzFile input("gdkpixbuf-in");
    input.Write(data, size);
    // The loaders allocate the whole picture: huge but honest claims only cost time here.
    int w = 0, h = 0;
    if (gdk_pixbuf_get_file_info(input.Path(), &w, &h) && (long long)w * h > (1 << 22))
        return 0;
    try {
        ImageSource_GdkPixbuf is(input.Path());
        fuzz_pull_rows(is, true);
        is.GetRow(is.height + 3);
        for (const std::pair<int, int> &r : is.GetReport()->DamagedRows()) {
            if (r.first < 0 || r.second >= is.height || r.first > r.second)
                abort();
            const ISDataType *row = is.GetRow(r.second);
            ISDataType blank = STRIP_ALPHA(is.type) == IS_TYPE_RGB ? 65535 : 0;
            for (int x = 0; x < is.width; ++x)
                if (row[size_t(x) * size_t(is.samplesperpixel)] != blank)
                    abort();
        }
    } catch (const char *) {
    }
    return 0;
}
