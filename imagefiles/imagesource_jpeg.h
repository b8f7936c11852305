// Decodes JPEG files with libjpeg as an image source: grey, RGB and CMYK, with an embedded
// ICC profile (APP2) and Photoshop resource block (APP13). Rows come strictly top to bottom.
#ifndef INKPAIR_IMAGESOURCE_JPEG_H
#define INKPAIR_IMAGESOURCE_JPEG_H

#include <cstdio>
#include "imagesource/imagesource.h"

struct jpeg_decompress_struct;
struct JPEGErrorManager;

class ImageSource_JPEG : public ImageSource
{
public:
    ImageSource_JPEG(const char *filename);
    // Reads from an open stream, which stays the caller's.
    ImageSource_JPEG(FILE *stream);
    ~ImageSource_JPEG() override;
    ISDataType *GetRow(int row) override;
private:
    void Setup();
    void FindProfile();
    void FindPhotoshopBlock();
    bool Start();
    // Drops the decoder (and the stream when ours) after libjpeg gave up on the file.
    void Abandon();
    bool RestIsFill() const;
    [[noreturn]] void Fail();

    jpeg_decompress_struct *cinfo;
    unsigned char *scanline;
    JPEGErrorManager *err;
    unsigned char *profilebytes;
    bool started;
};

#endif
