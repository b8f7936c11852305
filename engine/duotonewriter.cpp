// The duotone writers behind one call: TIFFSaver for CMYK, PDFSaver for two plates,
// PSDSaver for image editors.
#include "engine/duotonewriter.h"

#include <cstring>
#include <memory>
#include <glib.h>
#include "engine/imagesource_parallel.h"
#include "engine/inkpair.h"
#include "cms/cmsprofile.h"
#include "imagefiles/pdfsaver.h"
#include "imagefiles/pdfwriter.h"
#include "imagefiles/platesaver.h"
#include "imagefiles/psdsaver.h"
#include "imagesource/imagesource_amscreen.h"
#include "imagesource/imagesource_dither.h"
#include "imagesource/scaling/imagesource_resample.h"
#include "imagefiles/tiffsaver.h"
#include "imagesource/duotonesettings.h"
#include "support/version.h"
#include "imagesource/imagesource_duotonetocmyk.h"

// Only the part after the last slash is measured, and it must be longer than the extension: for
// "a/.pdf" that part has 4 characters and so has ".pdf", so the answer is false. The length test
// also has to come first, since it keeps path.size() - n from wrapping below zero on a short path.
bool duotone_has_extension(const std::string &path, const char *extension)
{
    size_t slash = path.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t n = strlen(extension);
    return path.size() - start > n &&
           g_ascii_strcasecmp(path.c_str() + path.size() - n, extension) == 0;
}

// What a PDF names as its producer.
#define INKPAIR_PDF_PRODUCER "InkPair " INKPAIR_VERSION

// Never gives DUOTONE_PLATES: a caller that wants plates sets that type itself.
DuoToneFileType duotone_type_for_name(const std::string &name)
{
    if (duotone_has_extension(name, ".pdf"))
        return DUOTONE_PDF;
    return duotone_has_extension(name, ".psd") ? DUOTONE_PSD : DUOTONE_TIFF;
}

// Unlike the file name test this one minds letter case, and "plates" is not among its words. The
// result is an int so that -1 fits beside the enum's values.
int parse_file_type(const char *text)
{
    if (!text)
        return -1;
    if (strcmp(text, "tiff") == 0)
        return DUOTONE_TIFF;
    if (strcmp(text, "pdf") == 0)
        return DUOTONE_PDF;
    if (strcmp(text, "psd") == 0)
        return DUOTONE_PSD;
    return -1;
}

const char *duotone_extension(DuoToneFileType type)
{
    return type == DUOTONE_PDF ? "pdf" : type == DUOTONE_PSD ? "psd" : "tif";
}

std::string duotone_title(const std::string &image, int page)
{
    size_t slash = image.rfind('/');
    std::string title = slash == std::string::npos ? image : image.substr(slash + 1);
    // Page 1 adds nothing, so "scans/doc.pdf" gives "doc.pdf", and with page 2 "doc.pdf, page 2".
    if (page != 1)
        title += ", page " + std::to_string(page);
    return title;
}

// Check for -1 before storing the result in DuoToneOutput::compression, which goes to the savers
// as it is.
int parse_compression(const char *text)
{
    if (!text)
        return -1;
    if (strcmp(text, "none") == 0)
        return COMPRESSION_NONE;
    if (strcmp(text, "lzw") == 0)
        return COMPRESSION_LZW;
    if (strcmp(text, "deflate") == 0)
        return COMPRESSION_ADOBE_DEFLATE;
    return -1;
}

ImageSource *build_duotone_for(InkPair &app, ImageSource *source, DuoToneSettings &settings,
                               DuoToneFileType type, TransformFactory *factory)
{
    if (type == DUOTONE_TIFF)
        return app.BuildDuoTone(source, settings, factory);
    return app.BuildAmounts(source, settings, factory);
}

std::vector<std::string> plate_names(const std::string &target, const std::string &inkname)
{
    size_t slash = target.rfind('/');
    size_t dot = target.rfind('.');
    std::string stem = target, extension;
    // A dot counts only inside the file name: in "a.b/duo" the dot at 1 lies before the slash at
    // 3, so the whole target is the stem and there is no extension.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
        stem = target.substr(0, dot);
        extension = target.substr(dot);
    }
    // A slash in the ink's name would point into another folder and a null byte would cut a C path
    // short. Ink "Red/Blue" with "duo.tif" gives "duo-Red_Blue.tif" and "duo-Black.tif".
    std::string ink;
    for (char c : inkname)
        ink += c == '/' || c == '\0' ? '_' : c;
    return {stem + "-" + ink + extension, stem + "-Black" + extension};
}

ImageSource *prepare_duotone_source(ImageSource *source, const DuoToneOutput &output)
{
    // Written as a negated test so that a NaN counts as no resolution too.
    if (!(output.ppi > 0.0))
        return source;
    try {
        return ImageSource_Resample::ToResolution(source, output.ppi);
    } catch (...) {
        // The caller has given the source up already, so a failed resampling must free it here.
        delete source;
        throw;
    }
}

const char *duotone_screen_problem(const ImageSource *source, const DuoToneOutput &output)
{
    if (!(output.screen > 0.0))
        return nullptr;
    // The screen is laid on the resampled pixels, so an asked-for resolution goes before the
    // source's own; 72 stands in when the source has none. With ppi 0 and xres 300 the ruling is
    // checked against 300.
    double res = output.ppi > 0.0 ? output.ppi : source->xres > 0.0 ? source->xres : 72.0;
    return ImageSource_AMScreen::CheckRuling(res, output.screen);
}

ImageSource *finish_duotone_chain(ImageSource *chain, const DuoToneOutput &output)
{
    // For TIFF and PSD the dither setting has no effect and the chain comes back as it was.
    if (!output.dither || !output.Halftonable())
        return chain;
    try {
        return new ImageSource_Dither(chain);
    } catch (...) {
        delete chain;
        throw;
    }
}

ImageSource *build_duotone_for(InkPair &app, ImageSource *source, DuoToneSettings &settings,
                               const DuoToneOutput &output, TransformFactory *factory)
{
    // Plates take the same two amounts as a PDF, so they pass under its type.
    ImageSource *chain = build_duotone_for(app, source, settings,
                                           output.type == DUOTONE_PLATES ? DUOTONE_PDF : output.type,
                                           factory);
    if (!output.Halftonable() || !(output.screen > 0.0))
        return chain;
    try {
        // The amounts are colour, then black.
        return new ImageSource_AMScreen(chain, output.screen, {output.colourangle, output.blackangle});
    } catch (...) {
        delete chain;
        throw;
    }
}

bool write_duotone_plates(const std::vector<std::string> &paths, RefCountPointer<ImageSource> chain,
                          const DuoToneOutput &output, bool png, Progress *progress)
{
    bool bits1 = output.Halftoned();
    int compression = output.compression;
    // Group 4 codes bilevel rows only, hence the bits1 test. A compression the user chose stays,
    // even "none".
    if (bits1 && !output.compressionchosen)
        compression = COMPRESSION_CCITTFAX4;
    PlateSaver saver(paths, chain, png ? PlateSaver::PLATE_PNG : PlateSaver::PLATE_TIFF, bits1,
                     compression);
    saver.SetProgress(progress);
    return saver.Save();
}

bool write_duotone(InkPair &app, const char *path, RefCountPointer<ImageSource> &chain,
                   const DuoToneSettings &settings, const DuoToneOutput &output,
                   Progress *progress, bool *writerfault,
                   const std::function<void()> &bigtiff, ImageSource_Parallel *bands)
{
    bool ignored;
    bool &fault = writerfault ? *writerfault : ignored;
    // Set before anything can throw: an exception while a saver is being constructed leaves it
    // true, and each branch clears it just before its rows start. The PDF branch hands the flag to
    // write_pdf instead.
    fault = true;
    if (output.type == DUOTONE_PDF) {
        PDFWriteRequest pdf;
        pdf.path = path;
        // These point into settings, which must therefore outlive the write_pdf call.
        pdf.colour = &settings.GetColour();
        pdf.black = &settings.GetBlack();
        pdf.inkname = settings.GetInkName();
        pdf.press = RefCountPointer<CMSProfile>(app.profilemanager.GetProfile(CM_ROLE_DEFAULTCMYK));
        // Must agree with the chain, which is bilevel only if it was built and finished with this
        // same output.
        pdf.bilevel = output.Halftoned();
        pdf.title = output.title;
        pdf.producer = INKPAIR_PDF_PRODUCER;
        pdf.clip = output.clip;
        pdf.progress = progress;
        return write_pdf(pdf, chain, fault);
    }
    if (output.type == DUOTONE_PSD) {
        RefCountPointer<CMSProfile> press(app.profilemanager.GetProfile(CM_ROLE_DEFAULTCMYK));
        // A Lab ink shows as its own colour, not as the press's mix of it.
        PSDLab own;
        // Stays null for an ink without Lab values. The values live in own, declared outside the
        // if so that the pointer is still good when the saver is made.
        const PSDLab *inklab = nullptr;
        if (settings.HasInkLab()) {
            own = PSDLab{settings.GetInkLab()[0], settings.GetInkLab()[1], settings.GetInkLab()[2]};
            inklab = &own;
        }
        PSDSaver saver(path, chain, settings.GetColour(), settings.GetInkName(), press, inklab);
        saver.SetProgress(progress);
        fault = false;
        return saver.Save();
    }
    TIFFSaver saver(path, chain, false, 0, output.compression);
    if (saver.IsBigTIFF() && bigtiff)
        bigtiff();
    saver.SetProgress(progress);
    fault = false;
    // Without compression a packed band is already the strip's bytes. The packing has to be set up
    // before SaveStrips asks for the first band.
    if (bands && !saver.Compresses()) {
        bands->PackBands(saver.RowsPerStrip(), saver.RowBytes(), saver.Packer());
        return saver.SaveStrips([bands](int strip) { return bands->GetPackedBand(strip); });
    }
    if (bands) {
        // ... and compress them, each worker through an encoder of its own.
        TIFFStripLayout layout = saver.StripLayout();
        // The layout is captured by value, so making an encoder doesn't touch the saver. The
        // shared pointer keeps each encoder alive as long as the function returned with it, copies
        // included.
        bands->PackBands(saver.RowsPerStrip(), saver.RowBytes(), saver.Packer(), [layout]() {
            std::shared_ptr<TIFFStripEncoder> encoder = std::make_shared<TIFFStripEncoder>(layout);
            return [encoder](int strip, unsigned char *bytes, size_t size,
                             std::vector<unsigned char> &out) {
                encoder->Encode(strip, bytes, size, out);
            };
        });
        return saver.SaveEncodedStrips([bands](int strip) {
            ImageSource_Parallel::EncodedBand band = bands->GetEncodedBand(strip);
            return TIFFEncodedStrip{ band.data, band.bytes };
        });
    }
    // With no band workers the saver goes through the chain by itself.
    return saver.Save();
}

bool is_write_failure(const char *message)
{
    // Compares the text, not the pointer, so a translated or reworded message no longer matches.
    return message && strcmp(message, PDFSAVER_BUILD_FAILED) == 0;
}
