// Removes the alpha sample by compositing onto a plain background: 65535 for one or three
// samples (white for RGB), no ink for CMYK and other ink samples. The duotone separation
// puts it over RGB + alpha.
#ifndef INKPAIR_IMAGESOURCE_FLATTEN_H
#define INKPAIR_IMAGESOURCE_FLATTEN_H

#include "imagesource/imagesource.h"

class ImageSource_Flatten : public ImageSource
{
public:
    // Takes ownership of the upstream. Without alpha upstream it hands on the upstream's rows.
    ImageSource_Flatten(ImageSource *upstream);
    ~ImageSource_Flatten() override;
    ISDataType *GetRow(int row) override;
private:
    ImageSource *source;
    bool hasalpha;
};

#endif
