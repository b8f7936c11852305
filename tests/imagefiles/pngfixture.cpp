// libpng reports failures by longjmp; everything it allocates is released by
// png_destroy_write_struct on either path.
#include "tests/imagefiles/pngfixture.h"

#include <csetjmp>
#include <cstdio>
#include <png.h>

bool write_png(const std::string &path, const PNGImage &image)
{
    // Indexed by the number of channels; the check below keeps n from 1 to 4, so entry 0 is not
    // used.
    static const int types[] = { 0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                 PNG_COLOR_TYPE_RGB_ALPHA };
    int w = image.width, h = image.height, n = image.channels;
    // The exact sample count keeps the row pointers handed to libpng inside the vector.
    if (n < 1 || n > 4 || image.samples.size() != size_t(w) * size_t(h) * size_t(n))
        return false;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // A libpng error jumps back here with a nonzero value, which skips the block and leaves ok
    // false.
    if (info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, types[n],
                     image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!image.icc.empty())
            png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, image.icc.data(),
                         png_uint_32(image.icc.size()));
        if (image.pixelspermetre)
            png_set_pHYs(png, info, image.pixelspermetre, image.pixelspermetre, PNG_RESOLUTION_METER);
        png_write_info(png, info);
        // Seven passes for Adam7, otherwise one. Each pass is given all the full rows, and libpng
        // picks out the pixels it needs.
        int passes = png_set_interlace_handling(png);
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < h; ++y)
                png_write_row(png, &image.samples[size_t(y) * size_t(w) * size_t(n)]);
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // fclose comes first so that the file is closed after a failure too; an error while flushing
    // also gives false.
    return fclose(f) == 0 && ok;
}

bool write_png(const std::string &path, int w, int h, const std::vector<uint8_t> &rgb,
               const std::vector<unsigned char> &icc)
{
    // Channels stay at the default 3, so rgb must hold w * h * 3 samples or the call returns
    // false.
    PNGImage image;
    image.width = w;
    image.height = h;
    image.samples = rgb;
    image.icc = icc;
    return write_png(path, image);
}
