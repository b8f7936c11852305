// Writes one greyscale file per ink ("plates") from a source whose samples are the inks'
// coverages (65535 full ink): 8-bit, black = full ink and white = none, or 1-bit where a set
// bit is ink (TIFF) for halftoned plates. TIFF or PNG, at the source's resolution, without an
// ICC profile; a TIFF keeps the source's Photoshop resource block (its clipping paths).
#ifndef INKPAIR_PLATESAVER_H
#define INKPAIR_PLATESAVER_H

#include <memory>
#include <string>
#include <vector>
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
    // One plate's strip from rows of every plate's samples, into its file's buffer.
    void PackStrip(int plate, const ISDataType *samples, int rows);
    void WriteStrip(int plate, int first, int rows);
    int width;
    int height;
    int rowsperstrip;
    Format format;
    bool bilevel;
    size_t rowbytes;
    std::vector<std::unique_ptr<File> > files;
};

#endif
