// Turns the duotone's two ink amounts into CMYK: the colour ink's C, M and Y scaled by the
// colour amount, black's K by the grey amount. The last stage of the separation.
#ifndef INKPAIR_IMAGESOURCE_DUOTONETOCMYK_H
#define INKPAIR_IMAGESOURCE_DUOTONETOCMYK_H

#include "imagesource/imagesource.h"

class DeviceNValue;
class DuoToneSettings;

class ImageSource_DuoToneToCMYK : public ImageSource
{
public:
    // Takes ownership of the upstream, which must deliver two samples per pixel. Both inks
    // are read at every row fetch and must outlive the source; each needs four entries.
    ImageSource_DuoToneToCMYK(ImageSource *upstream, DeviceNValue &colour, DeviceNValue &black);
    // The inks and the plate of the record, read at every row fetch; the record must
    // outlive the source.
    ImageSource_DuoToneToCMYK(ImageSource *upstream, DuoToneSettings &settings);
    ~ImageSource_DuoToneToCMYK() override;
    ISDataType *GetRow(int row) override;
    // Puts another source of ink amounts in the upstream's place and hands the old upstream
    // to the caller, so that this very stage can turn amounts from elsewhere into ink (the
    // preview's display table is filled so). The replacement must have the upstream's width
    // and two samples per pixel; null leaves a stage fit only for destruction.
    ImageSource *ReplaceUpstream(ImageSource *replacement);

    // The row loop: amounts (stride samples apart) times the ink's C, M, Y and K. The AVX2
    // build runs where asked for and the processor has it; both give the same numbers.
    static void AmountsToCMYK(const ISDataType *src, int stride, ISDataType *dst, int width,
                              const int ink[4], bool avx2);
private:
    ImageSource *source;
    DeviceNValue *colour;
    DeviceNValue *black;
    const int *plate;         // null: both inks
};

#endif
