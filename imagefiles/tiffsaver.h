// Writes an image source's rows into a TIFF file through libtiff, 64 rows per strip, with
// the source's embedded ICC profile and Photoshop resource block; the file is complete when
// the saver is destroyed.
#ifndef INKPAIR_TIFFSAVER_H
#define INKPAIR_TIFFSAVER_H

#include <functional>
#include <memory>
#include "imagefiles/tiffstripencoder.h"
#include "imagefiles/tiffsupport.h"
#include "imagesource/imagesink.h"

class BinaryBlob;

// One strip's bytes as the file stores them.
struct TIFFEncodedStrip
{
    unsigned char *data;
    size_t bytes;
};

// The file system's refusals (a full disk, a read-only folder) are thrown as WriteFailure
// (imagesource/writefailure.h) with the system's reason; everything else as C strings.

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
    // For rows packed on other threads: the bytes of one row as the file stores them, made by
    // a packer that is safe on any thread and may outlive the saver; the rows of a strip; and
    // saving from whole strips asked for in order instead of from the source's rows. A
    // strip's bytes may be changed by the writer.
    size_t RowBytes() const;
    int RowsPerStrip() const { return rowsperstrip; }
    typedef std::function<void(const ISDataType *samples, unsigned char *bytes)> RowPacker;
    RowPacker Packer() const;
    typedef std::function<unsigned char *(int strip)> StripSource;
    bool SaveStrips(const StripSource &strips);
    // Compressed files: the strips compressed already, each by a TIFFStripEncoder made from
    // StripLayout() (one per thread; it may outlive the saver), with StripBytes(strip) of
    // packed rows. The file is the one SaveStrips would write.
    const TIFFStripLayout &StripLayout() const { return layout; }
    bool Compresses() const { return compression != COMPRESSION_NONE; }
    int StripCount() const { return int((int64_t(height) + rowsperstrip - 1) / rowsperstrip); }
    size_t StripBytes(int strip) const;
    typedef std::function<TIFFEncodedStrip(int strip)> EncodedStripSource;
    bool SaveEncodedStrips(const EncodedStripSource &strips);
    // Classic TIFF addresses 4 GiB; a file that may reach that is written as BigTIFF.
    // imagebytes is the uncompressed pixel data, extrabytes the profile and other blocks.
    static bool NeedsBigTIFF(uint64_t imagebytes, uint64_t extrabytes, uint32_t strips);
    bool IsBigTIFF() const { return bigtiff; }
    // For tests: files from this many bytes on are written as BigTIFF (0 restores the
    // classic limit).
    static void SetBigTIFFLimit(uint64_t bytes);
private:
    void WriteStrip(int strip, unsigned char *data);
    template <class Store>
    bool StoreStrips(const Store &store);
    bool Finish(bool done);
    int width;
    int height;
    int bitsperpixel;
    bool sixteenbit;
    float xres;
    float yres;
    int rowsperstrip;
    int compression;
    tmsize_t stripsize;
    int samplesperrow;
    bool bigtiff;
    TIFFStripLayout layout;
    TIFFWriteTarget target;
    TIFFHandle file;
    unsigned char *stripbuffer;
    std::unique_ptr<BinaryBlob> profileblob; // so that a constructor that throws frees it
    RefCountPointer<ISParasite> parasite;
};

#endif
