// Turns an image the way its file says it is to be shown (the EXIF and TIFF orientation
// values 2-8), so that everything downstream sees it upright: 2 mirrors, 3 turns it half
// round, 4 flips it top to bottom, 5 transposes, 6 turns it a quarter clockwise, 7
// transverses, 8 turns it a quarter anticlockwise.
#ifndef INKPAIR_IMAGESOURCE_ORIENT_H
#define INKPAIR_IMAGESOURCE_ORIENT_H

#include <cstdint>
#include <vector>
#include "imagesource/imagesource.h"

class ImageSource_Orient : public ImageSource
{
public:
    // Takes ownership of the upstream; an orientation outside 2-8 hands on its rows as they
    // are. Mirroring, and flipping an upstream that serves rows in any order, work a row at
    // a time; every other case reads the whole image at the first row asked for.
    ImageSource_Orient(ImageSource *upstream, int orientation);
    ~ImageSource_Orient() override;
    ISDataType *GetRow(int row) override;

    // Whether the orientation swaps width and height (and the two resolutions).
    static bool Transposes(int orientation) { return orientation >= 5 && orientation <= 8; }
    // Where the pixel at (x, y) of a width x height image goes: (outx, outy).
    static void Place(int orientation, int width, int height, int x, int y, int &outx, int &outy);
private:
    void ReadWhole();
    void Store(const ISDataType *rows, int firstrow, int count);
    void Widen();

    ImageSource *source;
    int turn;            // the orientation applied
    bool rowwise;        // each row comes from one upstream row
    bool loaded;
    // The turned image in its final layout, a byte a sample while every sample is a multiple
    // of 257 (an 8-bit file widened), else 16 bits.
    bool narrow;
    std::vector<uint8_t> narrowpixels;
    std::vector<ISDataType> widepixels;
};

#endif
