// PNG files written by libpng, a writer independent of the GdkPixbuf loaders that read them,
// optionally carrying an ICC profile in an iCCP chunk.
#ifndef INKPAIR_PNGFIXTURE_H
#define INKPAIR_PNGFIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

struct PNGImage
{
    int width = 0;
    int height = 0;
    int channels = 3;          // 1 grey, 2 grey + alpha, 3 RGB, 4 RGB + alpha
    bool interlaced = false;   // Adam7
    unsigned pixelspermetre = 0; // pHYs in metres when not 0
    std::vector<uint8_t> samples; // rows of width * channels 8-bit samples
    std::vector<unsigned char> icc;
};

// False when libpng refused (the profile, for instance).
bool write_png(const std::string &path, const PNGImage &image);

// 8-bit RGB rows of w pixels.
bool write_png(const std::string &path, int w, int h, const std::vector<uint8_t> &rgb,
               const std::vector<unsigned char> &icc = {});

#endif
