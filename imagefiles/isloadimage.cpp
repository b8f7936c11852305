// Loader dispatch by extension, with the GdkPixbuf reader as the second try.
#include "imagefiles/isloadimage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>
#include "imagefiles/imagesource_bmp.h"
#include "imagefiles/gdkpixbufmodule.h"
#include "imagefiles/imagesource_gs.h"
#include "imagefiles/imagesource_jpeg.h"
#include "imagefiles/imagesource_jpegparallel.h"
#include "imagefiles/imagesource_tiff.h"
#include "imagefiles/photoshopblock.h"
#include "imagefiles/readerlimits.h"
#include "imagesource/imagesource_orient.h"
#include "imagesource/readerreport.h"
#include "support/abortrequest.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "support/pathsupport.h"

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
    { ".EPS", 5, READER_GS },
    { ".EPSF", 6, READER_GS },
};

const char *reader_name(Reader reader)
{
    switch (reader) {
    case READER_JPEG: return "JPEG";
    case READER_BMP: return "BMP";
    case READER_TIFF: return "TIFF";
    case READER_GS: return "Ghostscript";
    default: return "GdkPixbuf";
    }
}

// The reader the file's first bytes call for: the formats our own readers read, whatever
// the file is named.
Reader reader_for_contents(const char *name)
{
    unsigned char head[4] = { 0, 0, 0, 0 };
    FILE *f = fopen_utf8(name, "rb");
    if (!f)
        return READER_NONE;
    size_t n = fread(head, 1, sizeof head, f);
    fclose(f);
    if (n >= 4 && ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
                   (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43))))
        return READER_TIFF;
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        return READER_JPEG;
    if (n >= 2 && head[0] == 'B' && head[1] == 'M')
        return READER_BMP;
    return READER_NONE;
}

} // namespace

ImageSource *ISUpright(ImageSource *source)
{
    int turn = source->orientation;
    if (turn < 2 || turn > 8)
        return source;
    ImageSource *turned = nullptr;
    try {
        turned = new ImageSource_Orient(source, turn);
    } catch (...) {
        delete source;
        throw;
    }
    RefCountPointer<ISParasite> block = turned->GetParasite(ISPARASITE_PHOTOSHOP);
    if (block && block->GetPointer() && block->GetSize() > 0) {
        const unsigned char *bytes = static_cast<const unsigned char *>(block->GetPointer());
        std::vector<unsigned char> copy(bytes, bytes + block->GetSize());
        // A block walked only in part still has its readable resources turned.
        photoshop_block_orient(copy, turn);
        turned->AttachParasite(new ISParasite(copy.data(), int(copy.size()), ISPARASITE_PHOTOSHOP,
                                              block->GetApplicability()));
    }
    return turned;
}

namespace {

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

ImageSource *build_reader(Reader reader, const char *name, int decodethreads, int markerthreads,
                          int page)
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
        return new ImageSource_GS(name, GS_RESOLUTION, 200e6, 300, 0, page);
    default:
        return nullptr;
    }
}

} // namespace

ImageSource *ISLoadImage(const char *filename, int decodethreads, int markerthreads, int page)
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

    struct stat st;
    if (stat(filename, &st) == 0 && S_ISDIR(st.st_mode))
        throw reader_message(std::string(filename) + " is a folder");

    ImageSource *source = nullptr;
    std::string refused; // our own reader's reason, which a failing fallback must not hide
    // The reader the name asks for first; when it refuses (or there is none), the one the
    // contents ask for, so that a TIFF named .dat keeps its clipping paths.
    auto attempt = [&](Reader r) {
        try {
            source = build_reader(r, filename, decodethreads, markerthreads, page);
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
            source = nullptr;
        }
    };
    if (reader != READER_NONE)
        attempt(reader);
    if (!source) {
        Reader contents = reader_for_contents(filename);
        if (contents != READER_NONE && contents != reader) {
            Debug[2] << "- its first bytes are those of a " << reader_name(contents) << " file" << std::endl;
            attempt(contents);
        }
    }
    if (!source && !refused.empty())
        Debug[2] << "- falling back to GdkPixbuf loader" << std::endl;
    if (!source) {
        try {
            source = load_with_gdkpixbuf(filename);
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
    if (STRIP_ALPHA(source->type) == IS_TYPE_BW) {
        delete source;
        throw N_("1-bit images cannot be made into duotones; convert it to greyscale first");
    }
    if (!source->GetReport())
        source->SetReport(std::make_shared<ReaderReport>());
    // Only a reader that took the page asked for may have read another than the first.
    if (page != 1 && !source->GetReport()->PagesChoosable()) {
        int pages = source->GetReport()->Pages();
        delete source;
        reader_refuse_page(pages, page);
    }
    source = ISUpright(source);

    if (source->xres == 0.0)
        source->xres = 72.0;
    if (source->yres == 0.0)
        source->yres = 72.0;
    return source;
}

std::shared_ptr<ReaderReport> ISReadDamage(const char *filename, int page)
{
    std::unique_ptr<ImageSource> source;
    try {
        source.reset(ISLoadImage(filename, 1, 0, page));
        for (int y = 0; y < source->height; ++y)
            source->GetRow(y);
    } catch (const char *) {
        // A reader that gives up part-way still has what it found until then.
        if (!source)
            return nullptr;
    }
    return source->GetReport();
}
