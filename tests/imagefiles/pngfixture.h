// PNG files written by libpng, a writer independent of the GdkPixbuf loaders that read them,
// optionally carrying an ICC profile in an iCCP chunk.
#ifndef INKPAIR_PNGFIXTURE_H
#define INKPAIR_PNGFIXTURE_H

#include <cstdint>
#include <string>
#include <vector>

// 8-bit RGB rows of w pixels; false when libpng refused (the profile, for instance).
bool write_png(const std::string &path, int w, int h, const std::vector<uint8_t> &rgb,
               const std::vector<unsigned char> &icc = {});

#endif
