// Turns HSV rows (hue 0..49151) back into RGB; ends the hue stages of the duotone chain.
#ifndef INKPAIR_IMAGESOURCE_HSVTORGB_H
#define INKPAIR_IMAGESOURCE_HSVTORGB_H

#include "imagesource/imagesource.h"

class ImageSource_HSVToRGB : public ImageSource
{
public:
    // Takes ownership of the upstream once constructed; throws on anything but HSV(A).
    ImageSource_HSVToRGB(ImageSource *upstream);
    ~ImageSource_HSVToRGB() override;
    ISDataType *GetRow(int row) override;
private:
    ImageSource *source;
};

#endif
