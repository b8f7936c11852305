// Error diffusion (Floyd and Steinberg, serpentine: left to right on even rows, right to left
// on odd ones): each plate (sample) of the upstream, 65535 full ink, becomes 0 or 65535, the
// rounding error of each pixel passed on to its unvisited neighbours. Rows are made in order
// from the top, so the result never depends on how the upstream was computed; the plates are
// diffused side by side on threads of their own, a block of rows ahead of the reader.
#ifndef INKPAIR_IMAGESOURCE_DITHER_H
#define INKPAIR_IMAGESOURCE_DITHER_H

#include <exception>
#include <thread>
#include <vector>
#include "imagesource/imagesource.h"

class ImageSource_Dither : public ImageSource
{
public:
    // Owns the upstream once constructed.
    ImageSource_Dither(ImageSource *upstream);
    ~ImageSource_Dither() override;
    // Rows must be asked for in order (each may be asked for again).
    ISDataType *GetRow(int row) override;
    // One row of one plate: in and out stride samples apart, errors the error carried into
    // this row in sixteenths of a level (width + 2 entries, one spare at each end), next
    // receives it for the row below (every entry written).
    static void DiffuseRow(const ISDataType *in, ISDataType *out, int stride, int width,
                           bool reverse, int *errors, int *next);
private:
    struct Block
    {
        int first = -1; // the first row held, -1 for none
        std::vector<ISDataType> input, output;
    };
    // Pulls and diffuses the rows of the block from first on (the carried errors move on).
    void MakeBlock(Block &block, int first);
    // The block after the current one, begun on a thread of its own.
    void StartNext();
    void FinishNext();
    ImageSource *source;
    int blockrows;
    Block blocks[2];
    int current; // the block GetRow serves
    std::thread ahead;
    std::exception_ptr aheadfailure;
    std::vector<std::vector<int> > carry;  // per plate: the error into the next row
};

#endif
