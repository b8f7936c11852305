// The ink under the pointer: the black and colour ink a pixel gets in the written file, and
// the total area coverage of its CMYK, in whole percent. Computed through the file's own
// duotone chain, from a pixel of the decoded image or from the working copy's ink amounts.
#ifndef INKPAIR_INKREADOUT_H
#define INKPAIR_INKREADOUT_H

#include <string>

class CachedImage;
class DuoToneSettings;
class ImageSource;
class InkAmounts;
class InkPair;

struct InkReadout
{
    int black;   // K of the written pixel
    int ink;     // the colour ink's own tint
    int total;   // C + M + Y + K
};

// The pixel as the saved file writes it: the ink normalised, both plates.
InkReadout inkreadout_from_amounts(int colour, int grey, const DuoToneSettings &settings);
// One pixel (a 1 x 1 source, taken) through the duotone chain as the file is written.
// Throws as chains do.
InkReadout inkreadout_of_pixel(InkPair *app, ImageSource *pixel, const DuoToneSettings &settings);
// The amounts of the working copy's duotone (owned by the caller). Throws as chains do.
InkAmounts *inkreadout_amounts_of(InkPair *app, CachedImage *image,
                                  const DuoToneSettings &settings);
// "Black 42 %  Ink 17 %  Total 59 %", translated.
std::string inkreadout_text(const InkReadout &readout);

#endif
