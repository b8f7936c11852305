// Error diffusion (Floyd and Steinberg, serpentine: left to right on even rows, right to left
// on odd ones): each plate (sample) of the upstream, 65535 full ink, becomes 0 or 65535, the
// rounding error of each pixel passed on to its unvisited neighbours. Rows are made in order
// from the top, so the result never depends on how the upstream was computed or how many
// threads there are. A reader thread pulls the upstream's rows a block at a time, a thread per
// plate diffuses the blocks as they come, and GetRow hands out the finished rows: the three
// overlap.
#ifndef INKPAIR_IMAGESOURCE_DITHER_H
#define INKPAIR_IMAGESOURCE_DITHER_H

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>
#include "imagesource/imagesource.h"

class ImageSource_Dither : public ImageSource
{
public:
    // Owns the upstream once constructed; the threads start with the first row asked for.
    ImageSource_Dither(ImageSource *upstream);
    ~ImageSource_Dither() override;
    // Rows must be asked for in order (each may be asked for again); a failure of the
    // upstream is thrown here.
    ISDataType *GetRow(int row) override;
    // One row of one plate: in and out stride samples apart, errors the error carried into
    // this row in sixteenths of a level (width + 2 entries, one spare at each end), next
    // receives it for the row below (every entry written).
    static void DiffuseRow(const ISDataType *in, ISDataType *out, int stride, int width,
                           bool reverse, int *errors, int *next);
private:
    struct Slot
    {
        int block = -1;    // the block held, -1 for none
        int diffused = 0;  // plates done
        std::vector<ISDataType> input, output;
    };
    void Start();
    void Stop();
    void Read();
    void Diffuse(int plate);
    void Fail(std::exception_ptr failure);
    ImageSource *source;
    int blockrows;
    int blocks;
    std::vector<Slot> slots;
    int released;  // blocks GetRow has moved past (their slots are free)
    int current;   // the block GetRow serves, -1 before the first
    bool started;
    bool stopping;
    std::exception_ptr failure;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::thread> threads;
};

#endif
