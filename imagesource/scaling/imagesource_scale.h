// Nearest-neighbour ("Fast") scaling: every output pixel or row is a copy of one input
// pixel or row. Stretches each coarse preview back to full size, so it must stay cheap.
#ifndef INKPAIR_IMAGESOURCE_SCALE_H
#define INKPAIR_IMAGESOURCE_SCALE_H

#include "imagesource/imagesource.h"

class ImageSource_HScale : public ImageSource
{
public:
    // Owns the upstream once constructed.
    ImageSource_HScale(ImageSource *upstream, int width);
    ~ImageSource_HScale() override;
    ISDataType *GetRow(int row) override;
    // Gives the upstream back: the filter will no longer delete it.
    ImageSource *ReleaseUpstream();
private:
    ImageSource *source;
};

class ImageSource_VScale : public ImageSource
{
public:
    ImageSource_VScale(ImageSource *upstream, int height);
    ~ImageSource_VScale() override;
    ISDataType *GetRow(int row) override;
private:
    ImageSource *source;
};

#endif
