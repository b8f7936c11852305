// Reads uncompressed Windows and OS/2 bitmaps with our own parser: 8-bit palette images as
// grey (as RGB when the palette holds colours), 16-, 24- and 32-bit images as RGB (32-bit with
// alpha). Rows come in any order from blocks of up to 512 stored rows.
#ifndef INKPAIR_IMAGESOURCE_BMP_H
#define INKPAIR_IMAGESOURCE_BMP_H

#include <cstdint>
#include <fstream>
#include "imagesource/imagesource.h"

class ImageSource_BMP;

// Stored rows first..last (0 = the first row in the file) read in one piece.
class BMPRowBlock
{
public:
    // Appends itself to the reader's list; the data starts zeroed.
    BMPRowBlock(ImageSource_BMP *reader, int firstrow, int lastrow);
    ~BMPRowBlock();
    int firstrow;
    int lastrow;
    unsigned char *data;
    BMPRowBlock *next;
    BMPRowBlock *prev;
    ImageSource_BMP *reader;
private:
    BMPRowBlock(const BMPRowBlock &) = delete;
    BMPRowBlock &operator=(const BMPRowBlock &) = delete;
};

class ImageSource_BMP : public ImageSource
{
public:
    ImageSource_BMP(const char *filename);
    ~ImageSource_BMP() override;
    ISDataType *GetRow(int row) override;
private:
    friend class BMPRowBlock;
    BMPRowBlock *ReadBlock(int storedrow);
    void ReadMasks(const unsigned char *header, int headersize, uint64_t filesize);
    bool FourthBytesAllZero();

    std::ifstream file;
    int palette[256][3];
    int paletteentrysize;
    int palettecount;
    int rowstride;
    uint32_t dataoffset;
    int bitsperpixel;
    BMPRowBlock *blocks;

    bool topdown;      // rows stored from the top (negative height in the header)
    int blockrows;     // stored rows read at a time
    uint32_t masks[3]; // red, green, blue bit fields of 16-bit pixels
    int completerows;  // stored rows the file holds in full; the rest are damaged
    bool opaque32;     // 32-bit pixels whose fourth bytes are all 0: no alpha
};

#endif
