// The duotone separation: splits RGB rows into a colour-ink amount (how far red stands out
// above green and blue) and a black-ink amount (how dark the pixel is), each shaped by its
// own gamma and contrast. Two DeviceN samples per pixel; ImageSource_DuoToneToCMYK follows.
#ifndef INKPAIR_IMAGESOURCE_DUOTONE_H
#define INKPAIR_IMAGESOURCE_DUOTONE_H

#include "imagesource/imagesource.h"
#include "imagesource/tonecurve.h"

class DuoToneSettings;

class ImageSource_DuoTone : public ImageSource
{
public:
    // Takes ownership of the upstream once constructed (wrapping RGB + alpha in an
    // ImageSource_Flatten); throws on anything but RGB(A). The settings are copied.
    ImageSource_DuoTone(ImageSource *upstream, const DuoToneSettings &settings);
    ~ImageSource_DuoTone() override;
    ISDataType *GetRow(int row) override;
private:
    ImageSource *source;
    double greygamma;
    double colourgamma;
    double greycontrast;
    double colourcontrast;
    // Each amount depends on one 16-bit integer only, so the two pow-shaped curves are
    // tables, shared with every source of the same values: colour by the red excess, grey
    // by 65535 - the high value.
    ToneCurve::Table colourcurve;
    ToneCurve::Table greycurve;
};

#endif
