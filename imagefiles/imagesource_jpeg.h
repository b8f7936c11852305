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
    // Decodes rows until upto have been (or the rest is blank), and reads the end marker
    // after the last.
    void Advance(unsigned upto);
    // Row's scanline, decoded far enough ahead that any damage in it is known; null when
    // it is blank.
    const unsigned char *Serve(int row);
    bool Blank(unsigned row) const;
    // Hands the damage libjpeg's warnings have marked on to the report.
    void FlushDamage();
    // Drops the decoder (and the stream when ours) after libjpeg gave up on the file.
    void Abandon();
    [[noreturn]] void Fail();

    jpeg_decompress_struct *cinfo;
    unsigned char *scanline; // a ring of ringrows decoded scanlines
    JPEGErrorManager *err;
    unsigned char *profilebytes;
    bool started;
    bool invertcmyk; // 4-component data written inverted, as Adobe's APP14 marker says
    unsigned hold;     // rows decoded ahead of the one handed out
    unsigned ringrows;
    unsigned decoded;  // rows decoded so far
    bool finished;     // the end marker has been read
    int flushed = 0;   // damaged ranges handed on to the report
};

#endif
