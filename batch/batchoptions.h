// The command line: the options of the window (-h, -v, -d) and of batch conversion, which
// writes duotones (and screen proofs) of the images named without opening a window.
#ifndef INKPAIR_BATCHOPTIONS_H
#define INKPAIR_BATCHOPTIONS_H

#include <string>
#include <vector>
#include "engine/duotonewriter.h"
#include "imagesource/duotonesettings.h"

class DeviceNValue;

class BatchOptions
{
public:
    // No output, a fresh settings record, "ProofMode" from the configuration.
    BatchOptions();
    // Checks and stores the value of one batch option (a code of the option table). A bad
    // value gets a one-line explanation on standard error and an int 2 is thrown.
    void SetOption(int code, const char *value);
    // -o, --output-dir or --proof was given.
    bool IsBatch() const;
    // Takes the image operands and checks that they suit the outputs asked for; misuse is
    // explained on standard error and an int 2 is thrown.
    void SetImages(int count, char *names[]);

    std::string output;     // -o: the duotone of the one image
    std::string outputdir;  // --output-dir: DIR/<stem>-duotone.tif (or --format's) for each image
    std::string proof;      // --proof: the screen proof of the one image, as PNG
    int proofmode;          // -1: "ProofMode" of the configuration
    std::string paper;      // --paper; empty: "Paper" of the configuration
    int jobs;               // --jobs: images converted at once; 0 chooses by the machine
    int page;               // --page: the page of a document converted, from 1
    int compression;        // --compress: a libtiff code for TIFF output
    bool compressiongiven;
    int format;             // --format: the DuoToneFileType of --output-dir's files
    bool formatgiven;
    bool noclip;            // --no-clip: a PDF shows the whole picture despite a clipping path
    // --plates, --ppi, --screen, --screen-angles, --dither; its type and compression are
    // set per output from the name and --compress.
    bool plates;
    bool anglesgiven;
    DuoToneOutput kind;
    std::string firstsetting; // the first settings option given, for the complaint without output
    DuoToneSettings settings;
    std::vector<std::string> images;
};

// Parses the whole command line with getopt_long, leaving optind at the first operand. -h and
// -v print and throw an int 0; bad batch values throw an int 2 (see BatchOptions). When the
// command line asks for batch work, an unknown option or a missing value is explained on
// standard error and an int 2 is thrown; otherwise getopt_long reports it and it is ignored.
bool ParseOptions(int argc, char *argv[], BatchOptions &batch);

// Whether the command line names a batch output (-o, --output-dir or --proof, with its value
// or lacking it), read as ParseOptions reads it but silently and without changing argv, so
// that the choice between batch mode and the window can be made before GTK is started.
bool RequestsBatch(int argc, char *argv[]);

// The ink of a '#RRGGBB' colour (as the colour button turns a colour into an ink) or of
// 'C,M,Y' in percent; false when the text is neither.
bool parse_ink(const char *text, DeviceNValue &ink);

#endif
