// The ink under the pointer: the black and colour ink a pixel gets in the written file, and
// the total area coverage of its CMYK, in whole percent. Computed from kept ink amounts
// (the full-resolution render's, or the working copy's) through the file's own CMYK stage.
#ifndef INKPAIR_INKREADOUT_H
#define INKPAIR_INKREADOUT_H

#include <string>

class CachedImage;
class DuoToneSettings;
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
// The amounts of the working copy's duotone (owned by the caller). Throws as chains do.
InkAmounts *inkreadout_amounts_of(InkPair *app, CachedImage *image,
                                  const DuoToneSettings &settings);
// "Black 42 %  Ink 17 %  Total 59 %", translated.
std::string inkreadout_text(const InkReadout &readout);

#endif
