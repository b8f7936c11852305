// Rotates the hue of HSV rows by whole degrees; sits between ImageSource_HSV and
// ImageSource_HSVToRGB, deciding which hues end up red and so receive the colour ink.
#ifndef INKPAIR_IMAGESOURCE_HUEROTATE_H
#define INKPAIR_IMAGESOURCE_HUEROTATE_H

#include "imagesource/imagesource.h"

class ImageSource_HueRotate : public ImageSource
{
public:
    // Takes ownership of the upstream once constructed; throws on anything but HSV(A).
    ImageSource_HueRotate(ImageSource *upstream, int rotation);
    ~ImageSource_HueRotate() override;
    ISDataType *GetRow(int row) override;
private:
    ImageSource *source;
    int offset; // hue units, 0..49151
};

#endif
