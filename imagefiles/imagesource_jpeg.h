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
    size_t RawRowBytes() const override;
    void ReadRawRow(int row, unsigned char *raw) override;
    void ConvertRawRow(const unsigned char *raw, ISDataType *row) const override;

    // For a reader that decodes parts of the same file with decoders of its own
    // (ImageSource_JPEGParallel): the output settings of this reader's decoder, copied onto
    // another one whose header has been read; the conversion of one decoded scanline into
    // a row; and dropping the decoder without decoding the rest of the image.
    void CopyDecodeSettings(jpeg_decompress_struct *other) const;
    void ConvertScanline(const unsigned char *line, ISDataType *row) const;
    void Release();
private:
    void Setup();
    void FindProfile();
    void FindPhotoshopBlock();
    bool Start();
    // Decodes the rows up to row, that one into line; false when it is to be blank.
    bool DecodeTo(int row, unsigned char *line);
    // Drops the decoder (and the stream when ours) after libjpeg gave up on the file.
    void Abandon();
    [[noreturn]] void Fail();

    jpeg_decompress_struct *cinfo;
    unsigned char *scanline;
    JPEGErrorManager *err;
    unsigned char *profilebytes;
    bool started;
    bool invertcmyk; // 4-component data written inverted, as Adobe's APP14 marker says
    unsigned reported[2]; // the damage last put into the report (to the end, in a segment)
};

#endif
