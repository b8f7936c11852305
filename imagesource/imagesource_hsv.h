// Turns RGB rows into hue, saturation and value (hue in 49152 units to the circle);
// the first stage of the duotone chain, feeding ImageSource_HueRotate.
#ifndef INKPAIR_IMAGESOURCE_HSV_H
#define INKPAIR_IMAGESOURCE_HSV_H

#include "imagesource/imagesource.h"

class ImageSource_HSV : public ImageSource
{
public:
    // Takes ownership of the upstream once constructed; throws on anything but RGB(A).
    ImageSource_HSV(ImageSource *upstream);
    ~ImageSource_HSV() override;
    ISDataType *GetRow(int row) override;
private:
    ImageSource *source;
};

#endif
