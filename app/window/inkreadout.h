// The ink under the pointer: the black and colour ink a pixel gets in the written file, and
// the total area coverage of its CMYK, in whole percent. One pixel at a time goes through
// the file's own duotone chain, which is kept while the settings and the image's kind stay.
#ifndef INKPAIR_INKREADOUT_H
#define INKPAIR_INKREADOUT_H

#include <memory>
#include <string>
#include "imagesource/duotonesettings.h"
#include "imagesource/imagesource_types.h"
#include "support/refcountptr.h"

class CMSProfile;
class ImageSource_DuoToneToCMYK;
class InkPair;

struct InkReadout
{
    int black;   // K of the written pixel
    int ink;     // the colour ink's own tint
    int total;   // C + M + Y + K
};

class InkProbe
{
public:
    InkProbe();
    ~InkProbe();
    // One pixel's samples, of an image of that type and profile (null: none embedded), as
    // the saved file writes it: the ink normalised, both plates. Throws as chains do.
    InkReadout Read(InkPair *app, const ISDataType *samples, int type, int samplesperpixel,
                    RefCountPointer<CMSProfile> profile, const DuoToneSettings &settings);
    // Forgets the chain (another image, other profiles).
    void Reset();
private:
    class Probe;
    class Tap;
    bool Fits(int type, int samplesperpixel, CMSProfile *profile,
              const DuoToneSettings &settings) const;
    std::unique_ptr<ImageSource_DuoToneToCMYK> chain;
    Probe *probe;             // the chain's first source, owned by it
    Tap *tap;                 // the amounts on their way to the ink stage, owned by it
    DuoToneSettings written;  // the chain reads its inks
    DuoToneSettings madewith; // as the window had them
    int type, samplesperpixel;
    RefCountPointer<CMSProfile> profile;
    int row;
    InkProbe(const InkProbe &) = delete;
    InkProbe &operator=(const InkProbe &) = delete;
};

// "Black 42 %  Ink 17 %  Total 59 %", translated.
std::string inkreadout_text(const InkReadout &readout);

#endif
