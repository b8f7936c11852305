// Resampling for output: Lanczos 3 with normalised weights, widened when reducing so that
// no detail finer than the new pixels folds back. Turns a source into the same printed size
// at another resolution (the window's preview filters are the others in this folder).
#ifndef INKPAIR_IMAGESOURCE_RESAMPLE_H
#define INKPAIR_IMAGESOURCE_RESAMPLE_H

#include <vector>
#include "imagesource/imagesource.h"

class ImageSource_Resample : public ImageSource
{
public:
    // Owns the upstream once constructed; throws (keeping nothing) for sizes below 1.
    // Rows are best asked for in order; any order works, at the cost of filtering again.
    ImageSource_Resample(ImageSource *upstream, int width, int height);
    ~ImageSource_Resample() override;
    ISDataType *GetRow(int row) override;

    // The size at ppi pixels per inch of an image of size pixels at resolution (72 when it
    // has none): at least 1, 0 when it would exceed INT_MAX.
    static int SizeAt(int size, double resolution, double ppi);
    // The upstream at ppi pixels per inch, at the same printed size; the upstream itself
    // (with its resolution set to ppi) when the size stays.
    static ImageSource *ToResolution(ImageSource *upstream, double ppi);

    // For one direction: each output position's first input and its weights (summing to 1).
    struct Filter
    {
        Filter(int insize, int outsize);
        int taps;
        std::vector<int> first;      // outsize entries; taps may reach beyond the image
        std::vector<float> weights;  // outsize x taps
    };
private:
    const float *HorizontalRow(int q);
    ImageSource *source;
    Filter horizontal, vertical;
    int ringrows;
    std::vector<float> ring;    // ringrows horizontally filtered rows
    std::vector<int> ringheld;  // upstream row in each slot, -1 for none
    std::vector<float> accumulator;
};

#endif
