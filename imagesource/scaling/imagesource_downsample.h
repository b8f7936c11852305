// Exact box (area-averaging) reduction: each output pixel or row is the mean of the input
// it covers, partial inputs counted by the share covered. Makes the working copy of every
// image the main window opens.
#ifndef INKPAIR_IMAGESOURCE_DOWNSAMPLE_H
#define INKPAIR_IMAGESOURCE_DOWNSAMPLE_H

#include <vector>
#include "imagesource/imagesource.h"

class ImageSource_HDownsample : public ImageSource
{
public:
    // Owns the upstream once constructed.
    ImageSource_HDownsample(ImageSource *upstream, int width);
    ~ImageSource_HDownsample() override;
    ISDataType *GetRow(int row) override;
    // Gives the upstream back: the filter will no longer delete it.
    ImageSource *ReleaseUpstream();
    // One row of m pixels of spp samples reduced to n (n <= m) as GetRow reduces it, for
    // rows at hand elsewhere (as they are read, on any thread).
    static void ReduceRow(const ISDataType *src, int m, int n, int spp, ISDataType *dst);
private:
    static void ReduceRGB(const ISDataType *src, int m, int n, ISDataType *dst);
    ImageSource *source;
};

// Walks the upstream once, top to bottom: meant to be read from row 0 in increasing order.
// A row asked for out of order is still the right one, but a lower row restarts the walk.
class ImageSource_VDownsample : public ImageSource
{
public:
    ImageSource_VDownsample(ImageSource *upstream, int height);
    ~ImageSource_VDownsample() override;
    ISDataType *GetRow(int row) override;
    // Sets the walk where it stands after the rows above row, reading only the upstream row
    // it carries into row: a band of rows read from there on is what a walk from the top
    // gives, bit for bit, so that bands can be made on threads of their own.
    void StartAt(int row);
private:
    void Restart();
    void NextRow();
    void EnlargedRow(int row);
    ImageSource *source;
    double *accumulator;   // one row
    int nextinput;         // next upstream row of the walk
    long long error;
    int nextoutput;        // the row the walk will produce next
};

#endif
