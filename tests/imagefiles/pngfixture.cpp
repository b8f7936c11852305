// libpng reports failures by longjmp; everything it allocates is released by
// png_destroy_write_struct on either path.
#include "tests/imagefiles/pngfixture.h"

#include <csetjmp>
#include <cstdio>
#include <png.h>

// Writes the pixels as an RGB PNG and reports success through one flag, so that once the file is
// open each path ends in the same release and close.
bool write_png(const std::string &path, int w, int h, const std::vector<uint8_t> &rgb,
               const std::vector<unsigned char> &icc)
{
    if (rgb.size() != size_t(w) * size_t(h) * 3)
        return false;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!icc.empty())
            png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, icc.data(),
                         png_uint_32(icc.size()));
        png_write_info(png, info);
        for (int y = 0; y < h; ++y)
            png_write_row(png, &rgb[size_t(y) * size_t(w) * 3]);
        png_write_end(png, nullptr);
        // Set after the last libpng call in the block, so a longjmp finds it unchanged since
        // setjmp and still false.
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // fclose comes first in the expression, so the file is closed after a failure as well, and a
    // failed flush also gives false.
    return fclose(f) == 0 && ok;
}
