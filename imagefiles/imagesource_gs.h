// Renders one page of a PDF or PostScript file with Ghostscript (run as a separate program)
// into a temporary TIFF file and serves that file's rows.
#ifndef INKPAIR_IMAGESOURCE_GS_H
#define INKPAIR_IMAGESOURCE_GS_H

#include <cstdint>
#include <string>
#include "imagesource/imagesource.h"
#include "support/tempfiles.h"

class ImageSource_TIFF;
struct ChildResult;

class ImageSource_GS : public ImageSource
{
public:
    // resolution in pixels per inch, at most 2400; lowered (and logged at level 1) when the
    // page's raster would exceed maxpixels. A run of gs taking longer than timeout seconds
    // is stopped. Each run may take memorylimit bytes of address space (0: the usual
    // child_memory_limit). A page drawn with errors that Ghostscript repaired or skipped is
    // refused like a failed run; the report tells the document's page count. page counts
    // from 1; one the document does not hold is refused (reader_refuse_page) before any
    // rendering.
    ImageSource_GS(const char *filename, int resolution, double maxpixels = 200e6,
                   int timeout = 300, uint64_t memorylimit = 0, int page = 1);
    ~ImageSource_GS() override;
    ISDataType *GetRow(int row) override;
private:
    // Throws "Ghostscript could not render FILE: why" unless the run ended with status 0, and
    // "Ghostscript could not render FILE cleanly: its first error" when it told of errors.
    static void Fail(const char *filename, const ChildResult &result, int timeout);
    std::string folder;  // the run's private temporary folder, holding the rendered file
    TempFileWatch folderwatch; // so that an interrupted program leaves no folder behind
    char *tempname;
    ImageSource_TIFF *tiff;
};

#endif
