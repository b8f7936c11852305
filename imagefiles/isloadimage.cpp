// Loader dispatch by extension, with the GdkPixbuf reader as the second try.
#include "imagefiles/isloadimage.h"

#include <cstring>
#include <string>
#include <strings.h>
#include "imagefiles/imagesource_bmp.h"
#include "imagefiles/imagesource_gdkpixbuf.h"
#include "imagefiles/imagesource_gs.h"
#include "imagefiles/imagesource_jpeg.h"
#include "imagefiles/imagesource_jpegparallel.h"
#include "imagefiles/imagesource_tiff.h"
#include "imagefiles/readerlimits.h"
#include "imagesource/readerreport.h"
#include "support/abortrequest.h"
#include "support/debug.h"

namespace {

enum Reader { READER_NONE, READER_JPEG, READER_BMP, READER_TIFF, READER_GS };

const int GS_RESOLUTION = 360;

// Comparing one character past a pattern's length makes the match exact; comparing only
// its length makes it a prefix match (".jpgx" is a JPEG, ".psd" is not PostScript).
struct ExtensionRule
{
    const char *pattern;
    size_t compared;
    Reader reader;
};

const ExtensionRule rules[] = {
    { ".JPG", 4, READER_JPEG },
    { ".JPEG", 5, READER_JPEG },
    { ".JFIF", 5, READER_JPEG },
    { ".BMP", 4, READER_BMP },
    { ".TIF", 4, READER_TIFF },
    { ".TIFF", 5, READER_TIFF },
    { ".PS", 4, READER_GS },
    { ".PDF", 4, READER_GS },
};

// The last "." after the first character, searching the whole path; no "." means the
// whole name.
const char *find_extension(const char *name)
{
    size_t len = strlen(name);
    for (size_t i = len; i > 1; --i)
        if (name[i - 1] == '.')
            return name + i - 1;
    return name;
}

ImageSource *build_reader(Reader reader, const char *name, int decodethreads, int markerthreads)
{
    switch (reader) {
    case READER_JPEG:
        if (ImageSource *strips = ImageSource_JPEGParallel::Open(name, decodethreads, 0, markerthreads))
            return strips;
        return new ImageSource_JPEG(name);
    case READER_BMP:
        return new ImageSource_BMP(name);
    case READER_TIFF:
        return new ImageSource_TIFF(name);
    case READER_GS:
        return new ImageSource_GS(name, GS_RESOLUTION);
    default:
        return nullptr;
    }
}

} // namespace

ImageSource *ISLoadImage(const char *filename, int decodethreads, int markerthreads)
{
    if (!filename)
        filename = "";
    const char *extension = find_extension(filename);
    Debug[3] << "Loading filename: " << filename << std::endl;
    Debug[3] << "Extension: " << extension << std::endl;

    Reader reader = READER_NONE;
    for (const ExtensionRule &rule : rules)
        if (strncasecmp(extension, rule.pattern, rule.compared) == 0) {
            reader = rule.reader;
            break;
        }

    ImageSource *source = nullptr;
    std::string refused; // our own reader's reason, which a failing fallback must not hide
    if (reader != READER_NONE) {
        try {
            source = build_reader(reader, filename, decodethreads, markerthreads);
        } catch (const char *message) {
            // Stopped on request: the result is not wanted, so no second reader either.
            if (abort_requested())
                throw;
            // A file that lies about its own size: no other reader should try it.
            if (reader_is_refusal(message))
                throw;
            refused = message ? message : "";
            Debug[2] << "Attempt to load " << filename << " failed" << std::endl;
            Debug[2] << "(" << refused << ")" << std::endl;
            Debug[2] << "- falling back to GdkPixbuf loader" << std::endl;
            source = nullptr;
        }
    }
    if (!source) {
        try {
            source = new ImageSource_GdkPixbuf(filename);
        } catch (const char *message) {
            if (refused.empty())
                throw;
            Debug[2] << "GdkPixbuf loader failed too (" << (message ? message : "") << ")" << std::endl;
            throw reader_message(refused);
        }
        if (!refused.empty())
            Debug[1] << filename << ": read by the GdkPixbuf loader, as our own reader refused it ("
                     << refused << ")" << std::endl;
    }
    if (!source->GetReport())
        source->SetReport(std::make_shared<ReaderReport>());

    if (source->xres == 0.0)
        source->xres = 72.0;
    if (source->yres == 0.0)
        source->yres = 72.0;
    return source;
}
