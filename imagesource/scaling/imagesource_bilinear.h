// Bilinear scaling: each output sample blends the two nearest input samples in one
// direction. The automatic choice for enlargements of up to 2.5 times.
#ifndef INKPAIR_IMAGESOURCE_BILINEAR_H
#define INKPAIR_IMAGESOURCE_BILINEAR_H

#include <vector>
#include "imagesource/imagesource.h"

class ImageSource_HBilinear : public ImageSource
{
public:
    // Owns the upstream once constructed.
    ImageSource_HBilinear(ImageSource *upstream, int width);
    ~ImageSource_HBilinear() override;
    ISDataType *GetRow(int row) override;
    // Gives the upstream back: the filter will no longer delete it.
    ImageSource *ReleaseUpstream();
private:
    ImageSource *source;
};

class ImageSource_VBilinear : public ImageSource
{
public:
    ImageSource_VBilinear(ImageSource *upstream, int height);
    ~ImageSource_VBilinear() override;
    ISDataType *GetRow(int row) override;
private:
    ImageSource *source;
    // Upstream row c, kept because fetching row c + 1 may overwrite the upstream's buffer.
    std::vector<ISDataType> heldrow;
    int heldrownumber;
};

#endif
