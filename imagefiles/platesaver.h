// Writes one greyscale file per ink ("plates") from a source whose samples are the inks'
// coverages (65535 full ink): 8-bit, black = full ink and white = none, or 1-bit where a set
// bit is ink (TIFF) for halftoned plates. TIFF or PNG, at the source's resolution, without an
// ICC profile; a TIFF keeps the source's Photoshop resource block (its clipping paths). The
// strips of a compressed TIFF are encoded on several threads, the same bytes as on one.
#ifndef INKPAIR_PLATESAVER_H
#define INKPAIR_PLATESAVER_H

#include <memory>
#include <string>
#include <vector>
#include <tiffio.h>
#include "imagesource/imagesink.h"

// The file system's refusals are thrown as WriteFailure (imagesource/writefailure.h) with
// the system's reason and the plate's index as its file; everything else as C strings.
class PlateSaver : public ImageSaver
{
public:
    enum Format { PLATE_TIFF, PLATE_PNG };
    // One name per sample of the source, each file opened here. bilevel writes 1 bit a
    // pixel, ink where a sample is at least 32768. compression is a libtiff code (TIFF only).
    PlateSaver(const std::vector<std::string> &filenames, RefCountPointer<ImageSource> source,
               Format format, bool bilevel, int compression);
    ~PlateSaver() override;
    // False when the progress asked to stop; the files are then incomplete.
    bool Save() override;
    // The 8-bit grey of a coverage: 255 - coverage / 256, as the CMYK file's K is 255 minus.
    static unsigned char GreyOf(ISDataType coverage) { return uint8_t(255 - (coverage >> 8)); }
private:
    struct File;
    // The tags that decide how a strip is encoded, for the file and for a strip alone.
    void SetLayout(TIFF *tif, int rows) const;
    // One plate's strip from rows of every plate's samples.
    void PackStrip(int plate, const ISDataType *samples, int rows, unsigned char *strip) const;
    // Packed rows to the bytes the file stores (unchanged when uncompressed).
    void EncodeStrip(std::vector<unsigned char> &data, int rows) const;
    // The rows from first on (several strips), every plate; strips are encoded side by side.
    void WriteGroup(const ISDataType *samples, int first, int rows);
    int width;
    int height;
    int rowsperstrip;
    Format format;
    bool bilevel;
    int compression;
    int encoders; // threads encoding strips
    size_t rowbytes;
    std::vector<std::unique_ptr<File> > files;
};

#endif
