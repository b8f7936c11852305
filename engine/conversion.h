// The one road from a loaded image to what is written, for batch mode, the window's save and
// the screen proof: the chain for what the output takes is assembled stage by stage (the CMYK
// duotone for a TIFF, the two ink amounts for the PDF's plates, the amounts through the
// display table for a proof), run on band workers, and handed to its writer.
#ifndef INKPAIR_CONVERSION_H
#define INKPAIR_CONVERSION_H

#include <functional>
#include <string>
#include <vector>
#include "engine/duotonewriter.h"

class DuoToneSettings;
class ImageSource;
class InkPair;
class Progress;

struct ConversionRequest
{
    DuoToneOutput output;       // the file's type and compression, resolution and halftone
    bool proof = false;         // the screen proof, an 8-bit RGB PNG, instead of a file's inks
    int workers = 0;            // band workers; 0 chooses by the machine
    Progress *progress = nullptr;  // told of the rows; stops the conversion when it says so
    std::function<void()> bigtiff; // before the rows, when the TIFF is to be a BigTIFF
};

// Converts source (taken, also when this throws) with the settings into path, normally the
// temporary file of a safe save. Files get the ink normalised and both plates, as saved from
// the window; a proof shows the preview's colours. False when the progress stopped it.
// Throws C-string messages and WriteFailure; writerfault, when given, tells whether the
// failure was the writer's own before any row was asked for (the message is about the
// output, not the image).
bool convert_duotone(InkPair &app, ImageSource *source, const DuoToneSettings &settings,
                     const ConversionRequest &request, const char *path,
                     bool *writerfault = nullptr);
// The same for plates (output.type DUOTONE_PLATES): one file per ink at the paths that
// plate_names gives, in its order.
bool convert_duotone_plates(InkPair &app, ImageSource *source, const DuoToneSettings &settings,
                            const ConversionRequest &request,
                            const std::vector<std::string> &paths);

#endif
