// Benchmark input: enlarges an 8-bit PPM (from djpeg) bilinearly to the given size and adds
// texture at several scales and a film-like grain, so that the result compresses and decodes
// like a photograph (a flat enlargement would make JPEG decoding unrealistically cheap).
// Writes a PPM to stdout, or an 8-bit RGB TIFF when an output name ending in .tif is given.
//   makephoto WIDTH HEIGHT < in.ppm > out.ppm      makephoto WIDTH HEIGHT out.tif < in.ppm
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <tiffio.h>

// Smooth random texture: value noise on a lattice of the given spacing, -1..1.
static double lattice(uint32_t x, uint32_t y, uint32_t octave)
{
    uint32_t h = x * 374761393u + y * 668265263u + octave * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xffff) / 32767.5 - 1.0;
}

static double value_noise(int x, int y, int spacing, uint32_t octave)
{
    double fx = double(x) / spacing, fy = double(y) / spacing;
    uint32_t ix = uint32_t(fx), iy = uint32_t(fy);
    double tx = fx - ix, ty = fy - iy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    double a = lattice(ix, iy, octave), b = lattice(ix + 1, iy, octave);
    double c = lattice(ix, iy + 1, octave), d = lattice(ix + 1, iy + 1, octave);
    return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

static bool read_ppm(FILE *in, int &w, int &h, std::vector<uint8_t> &rgb)
{
    int maxval = 0;
    if (fscanf(in, "P6 %d %d %d", &w, &h, &maxval) != 3 || maxval != 255 || w < 2 || h < 2)
        return false;
    fgetc(in);
    rgb.resize(size_t(w) * h * 3);
    return fread(rgb.data(), 1, rgb.size(), in) == rgb.size();
}

int main(int argc, char *argv[])
{
    if (argc < 3) {
        fprintf(stderr, "usage: makephoto WIDTH HEIGHT [out.tif] < in.ppm\n");
        return 2;
    }
    int outw = atoi(argv[1]), outh = atoi(argv[2]);
    int w, h;
    std::vector<uint8_t> src;
    if (outw < 1 || outh < 1 || !read_ppm(stdin, w, h, src)) {
        fprintf(stderr, "makephoto: bad size or input\n");
        return 1;
    }
    TIFF *tiff = nullptr;
    if (argc > 3) {
        tiff = TIFFOpen(argv[3], "w");
        if (!tiff)
            return 1;
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, outw);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, outh);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    } else {
        printf("P6\n%d %d\n255\n", outw, outh);
    }
    std::vector<uint8_t> row(size_t(outw) * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < outh; ++y) {
        double fy = (y + 0.5) * h / outh - 0.5;
        int y0 = fy < 0 ? 0 : int(fy);
        int y1 = y0 + 1 < h ? y0 + 1 : h - 1;
        double ty = fy - y0;
        if (ty < 0)
            ty = 0;
        for (int x = 0; x < outw; ++x) {
            double fx = (x + 0.5) * w / outw - 0.5;
            int x0 = fx < 0 ? 0 : int(fx);
            int x1 = x0 + 1 < w ? x0 + 1 : w - 1;
            double tx = fx - x0;
            if (tx < 0)
                tx = 0;
            // Detail from coarse to fine, then grain (a sum of three draws, roughly normal).
            double texture = 14 * value_noise(x, y, 61, 1) + 9 * value_noise(x, y, 13, 2) +
                             6 * value_noise(x, y, 3, 3);
            int grain = 0;
            for (int i = 0; i < 3; ++i) {
                seed = seed * 1664525u + 1013904223u;
                grain += int((seed >> 24) % 7) - 3;
            }
            for (int c = 0; c < 3; ++c) {
                double a = src[(size_t(y0) * w + x0) * 3 + c], b = src[(size_t(y0) * w + x1) * 3 + c];
                double d = src[(size_t(y1) * w + x0) * 3 + c], e = src[(size_t(y1) * w + x1) * 3 + c];
                double v = (a * (1 - tx) + b * tx) * (1 - ty) + (d * (1 - tx) + e * tx) * ty + texture + grain;
                row[size_t(x) * 3 + c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
        if (tiff)
            TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0);
        else
            fwrite(row.data(), 1, row.size(), stdout);
    }
    if (tiff)
        TIFFClose(tiff);
    return 0;
}
