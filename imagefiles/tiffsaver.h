// Writes an image source's rows into a TIFF file through libtiff, 64 rows per strip, with
// the source's embedded ICC profile and Photoshop resource block; the file is complete when
// the saver is destroyed.
#ifndef INKPAIR_TIFFSAVER_H
#define INKPAIR_TIFFSAVER_H

#include "imagefiles/tiffsupport.h"
#include "imagesource/imagesink.h"

class BinaryBlob;

// What Save throws when the file system refuses the data (a full disk).
#define TIFFSAVER_WRITE_FAILED "Can't write the TIFF file - is the disk full?"

class TIFFSaver : public ImageSaver
{
public:
    // bitsperpixel 0 takes the source's; compression is a libtiff compression code.
    TIFFSaver(const char *filename, RefCountPointer<ImageSource> source, bool sixteenbit = false,
              int bitsperpixel = 0, int compression = COMPRESSION_NONE);
    ~TIFFSaver() override;
    void ProcessRow(int row) override;
    // Also finishes the file after the last row, so a failed write is reported as a
    // failure instead of leaving a truncated file that looks complete.
    bool Save() override;
private:
    int width;
    int height;
    int bitsperpixel;
    bool sixteenbit;
    float xres;
    float yres;
    int rowsperstrip;
    tmsize_t stripsize;
    int samplesperrow;
    TIFFHandle file;
    unsigned char *stripbuffer;
    BinaryBlob *profileblob;
    RefCountPointer<ISParasite> parasite;
};

#endif
