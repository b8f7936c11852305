// Lanczos scaling: each output sample is a weighted sum of 2a + 1 neighbouring input
// samples in one direction. The automatic choice for enlargements beyond 2.5 times.
#ifndef INKPAIR_IMAGESOURCE_LANCZOSSINC_H
#define INKPAIR_IMAGESOURCE_LANCZOSSINC_H

#include <vector>
#include "imagesource/imagesource.h"

// sin(pi x) / (pi x), exactly 1 at 0 and exactly 0 at the other whole numbers.
double sinc(double x);

class ImageSource_HLanczosSinc : public ImageSource
{
public:
    // Owns the upstream once constructed; window is the parameter a (the factory uses 6).
    ImageSource_HLanczosSinc(ImageSource *upstream, int width, int window);
    ~ImageSource_HLanczosSinc() override;
    ISDataType *GetRow(int row) override;
    // Gives the upstream back: the filter will no longer delete it.
    ImageSource *ReleaseUpstream();
private:
    int taps;
    ImageSource *source;
    int window;
    std::vector<double> weights;  // width x taps
};

// The upstream rows the vertical filter is working over, as doubles: a ring of taps rows,
// slot q % taps holding row q.
class LanczosRowCache
{
public:
    LanczosRowCache(ImageSource *upstream, int taps);
    // Row q clamped to the image; fetched from upstream unless held already.
    const double *GetRow(int q);
private:
    ImageSource *source;
    int taps;
    size_t rowlength;
    std::vector<double> rows;
    std::vector<int> heldrow;  // upstream row in each slot, -1 for none
};

class ImageSource_VLanczosSinc : public ImageSource
{
public:
    ImageSource_VLanczosSinc(ImageSource *upstream, int height, int window);
    ~ImageSource_VLanczosSinc() override;
    ISDataType *GetRow(int row) override;
private:
    int taps;
    ImageSource *source;
    int window;
    std::vector<double> weights;  // height x taps
    LanczosRowCache cache;
    std::vector<double> accumulator;
};

#endif
