// Choosing and running the writer of a saved duotone: today's CMYK TIFF (optionally LZW or
// Deflate compressed), the two-plate PDF, the Photoshop file with a spot channel or one
// greyscale file per ink (plates), each at the source's resolution or resampled, the PDF and
// the plates optionally halftoned. The window's save and batch mode both go through
// it, so the two write the same files.
#ifndef INKPAIR_DUOTONEWRITER_H
#define INKPAIR_DUOTONEWRITER_H

#include <functional>
#include <string>
#include <vector>
#include "imagesource/imagesource.h"

class DuoToneSettings;
class ImageSource_Parallel;
class InkPair;
class Progress;
class TransformFactory;

enum DuoToneFileType { DUOTONE_TIFF, DUOTONE_PDF, DUOTONE_PSD, DUOTONE_PLATES };

struct DuoToneOutput
{
    DuoToneFileType type = DUOTONE_TIFF;
    int compression = 1; // a libtiff compression code; 1 is none. TIFF only.
    // Halftoned plates are CCITT Group 4 unless a compression was chosen.
    bool compressionchosen = false;
    double ppi = 0.0;    // resampled to this many pixels per inch; 0: the source's pixels
    double screen = 0.0; // lines per inch of a round-dot screen; 0: none
    double blackangle = 45.0, colourangle = 75.0; // the screen's angles in degrees
    bool dither = false; // error diffusion instead of a screen
    bool png = false;    // plates as PNG files (else TIFF)
    bool Halftoned() const { return screen > 0.0 || dither; }
    // The PDF and the plates can be halftoned.
    bool Halftonable() const { return type == DUOTONE_PDF || type == DUOTONE_PLATES; }
    bool clip = true;    // PDF: the source's clipping path clips the picture
    std::string title;   // PDF: the document's title, the source file's name
};

// The files of --plates for a target NAME.tif (or .png): NAME-<ink name> and NAME-Black with
// its extension, in the order of the separation's amounts (colour, black). Characters a file
// name cannot hold become '_'.
std::vector<std::string> plate_names(const std::string &target, const std::string &inkname);
// The source as the writer wants it: resampled to the output's resolution when one is asked
// for. Takes the source over, even when it throws.
ImageSource *prepare_duotone_source(ImageSource *source, const DuoToneOutput &output);
// Why a screen can't be made on a source of this resolution for the output, or null.
const char *duotone_screen_problem(const ImageSource *source, const DuoToneOutput &output);
// The stages that must see the rows in order, put after the chain's parallel copies (the
// error diffusion); takes the chain over.
ImageSource *finish_duotone_chain(ImageSource *chain, const DuoToneOutput &output);

// True when the file name (not the folder) ends in extension in any letter case; a name that
// is only the extension (".pdf") is a hidden file's name and has none.
bool duotone_has_extension(const std::string &path, const char *extension);
// PDF for names ending in ".pdf", PSD for ".psd" (in any letter case), else TIFF.
DuoToneFileType duotone_type_for_name(const std::string &name);
// The type named "tiff", "pdf" or "psd"; -1 for anything else.
int parse_file_type(const char *text);
// The extension a type's files get: "tif", "pdf" or "psd".
const char *duotone_extension(DuoToneFileType type);
// A PDF's title for a source file: its name without the folder, with the page when it is not
// the first ("doc.pdf, page 2").
std::string duotone_title(const std::string &image, int page = 1);
// The libtiff code of "none", "lzw" or "deflate"; -1 for anything else.
int parse_compression(const char *text);

// One copy of the chain the type's writer takes: the CMYK duotone for TIFF, the separation's
// two amounts (colour, black) for PDF and PSD. Ownership as InkPair::BuildDuoTone.
ImageSource *build_duotone_for(InkPair &app, ImageSource *source, DuoToneSettings &settings,
                               DuoToneFileType type, TransformFactory *factory = nullptr);
// The same for an output: the amounts for plates too, through the round-dot screen when one
// is asked for (its pixels depend only on their place, so each copy screens its own rows).
ImageSource *build_duotone_for(InkPair &app, ImageSource *source, DuoToneSettings &settings,
                               const DuoToneOutput &output, TransformFactory *factory = nullptr);
// Writes plates from a finished chain to the paths (as plate_names orders them).
bool write_duotone_plates(const std::vector<std::string> &paths, RefCountPointer<ImageSource> chain,
                          const DuoToneOutput &output, bool png, Progress *progress);

// Writes a chain from build_duotone_for to path; settings are what the chain was built from
// (the ink normalised). False when the progress asked to stop. Throws C-string messages and
// WriteFailure (a refused write); writerfault, when given, tells whether the writer could
// not be set up (the message is about the output) rather than a row failing to arrive.
// bigtiff is called before the rows when the TIFF is to be a BigTIFF. bands, when the chain
// is run on band workers, lets them pack the TIFF's strips too, and compress them (the
// writer only stores them). The PDF writer takes the chain over (chain is null on return),
// so that the chain's memory is free once its rows are in, before the file is built.
bool write_duotone(InkPair &app, const char *path, RefCountPointer<ImageSource> &chain,
                   const DuoToneSettings &settings, const DuoToneOutput &output,
                   Progress *progress, bool *writerfault = nullptr,
                   const std::function<void()> &bigtiff = nullptr,
                   ImageSource_Parallel *bands = nullptr);
// True for the writers' C-string messages about the output file once rows flow.
bool is_write_failure(const char *message);

#endif
