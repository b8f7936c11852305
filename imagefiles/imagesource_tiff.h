// Reads TIFF files through libtiff as an image source: 1-, 8- and 16-bit grey, palette (grey,
// or RGB when it holds colours), RGB, CMYK and DeviceN, stripped or tiled, interleaved or in
// planes; premultiplied alpha is undone, a leading thumbnail skipped. Rows come in any order;
// the decoded strip (or row of tiles) that holds the asked row is kept.
#ifndef INKPAIR_IMAGESOURCE_TIFF_H
#define INKPAIR_IMAGESOURCE_TIFF_H

#include <cstddef>
#include <vector>
#include "imagefiles/tiffsupport.h"
#include "imagesource/imagesource.h"

class ImageSource_TIFF;

// One decoded strip, its rows interleaved as the reader serves them.
class TIFFStrip
{
public:
    // Appends itself to the reader's list; the data (size bytes) starts zeroed.
    TIFFStrip(ImageSource_TIFF *reader, int firstrow, int lastrow, size_t size);
    ~TIFFStrip();
    int firstrow;
    int lastrow;
    unsigned char *data;
    TIFFStrip *next;
    TIFFStrip *prev;
    ImageSource_TIFF *reader;
    bool damaged;        // could not be decoded: its rows are served blank
private:
    TIFFStrip(const TIFFStrip &) = delete;
    TIFFStrip &operator=(const TIFFStrip &) = delete;
};

class ImageSource_TIFF : public ImageSource
{
public:
    ImageSource_TIFF(const char *filename);
    ~ImageSource_TIFF() override;
    ISDataType *GetRow(int row) override;
private:
    friend class TIFFStrip;
    // The pages the file holds: its directories other than reduced-resolution copies.
    int SurveyDirectories(const char *filename);
    void ReadColourMap();
    void PlanLayout();
    TIFFStrip *ReadStrip(int row);
    bool DecodeStrip(TIFFStrip *strip, int index);
    bool DecodePlanes(TIFFStrip *strip);
    bool DecodeTiles(TIFFStrip *strip);
    void ToGreyConvention(TIFFStrip *strip);
    void Unpremultiply(TIFFStrip *strip);

    TIFFHandle file;
    int bitspersample;
    int samplesperrow;   // samples of a row; bytes of a packed row at 1 bit
    int spp;
    int photometric;
    int resunit;
    int rowsperstrip;    // rows per strip, or tile length for tiled files
    int numberofstrips;
    size_t stripsize;    // bytes of one interleaved strip as served
    std::vector<int> greytable; // grey level (0 = black) of each palette entry
    std::vector<uint16_t> colourmap; // red, green, blue of each entry of a colour palette
    TIFFStrip *strips;

    bool tiled;
    bool separate;       // planar configuration 2: one plane per sample
    int tilewidth;
    size_t rowbytes;     // bytes of one interleaved row
    size_t piecesize;    // bytes of one tile or one plane's strip as libtiff decodes it
    ISDataType onebit[2]; // output sample for a clear and a set bit
    int keptsamples;     // samples of a pixel served; extra samples beyond them are dropped
    int warnings;        // libtiff's warnings of corrupt data on the handle so far
    bool associated;     // colour samples premultiplied by the alpha that follows them
};

#endif
