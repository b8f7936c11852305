// Batch conversion: the program's main job without a window. Each image becomes the same
// CMYK TIFF that "Save DuoTone Image..." writes, and optionally the screen proof the preview
// shows, as an 8-bit RGB PNG. Failures are reported per image; the others still convert.
#ifndef INKPAIR_BATCHCONVERTER_H
#define INKPAIR_BATCHCONVERTER_H

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include "batch/batchoptions.h"

struct ConversionRequest;
class DuoToneSettings;
class ImageSource;
class InkPair;
class Progress;
class ReaderReport;

class BatchConverter
{
public:
    // errors receives "inkpair: FILE: MESSAGE" lines (and the progress bar, when it is a
    // terminal). Each image's chain runs on as many threads as the machine offers; the files
    // are the same as from one thread.
    BatchConverter(InkPair &app, const BatchOptions &options, FILE *errors = stderr);
    // Converts the one image of a run without --output-dir (folder runs: BatchJobs).
    // 0 when every image was converted, 1 when any failed.
    int Run();
    // What every run does once before its first image: the proof mode for this run only and
    // the notice about a press profile that stands in for the stored one.
    static void PrepareRun(InkPair &app, const BatchOptions &options, FILE *errors);
    // A Lab ink gets its press mix (once a run: the search takes a few milliseconds). False,
    // explained on errors, when the mix has no colour to print.
    static bool PrepareInks(InkPair &app, DuoToneSettings &settings, FILE *errors);
    // Throw C-string messages; on a throw the output file is as it was before.
    void WriteDuoTone(const std::string &image, const std::string &output);
    void WriteProof(const std::string &image, const std::string &proof);
    // DIR/<stem>-duotone.tif (or .pdf, .psd) for an image.
    static std::string OutputName(const std::string &dir, const std::string &image,
                                  int type = 0);

    // True when it worked; otherwise the failure has been reported.
    bool Convert(const std::string &image, const std::string &output, bool proof);
    void Report(const std::string &file, const std::string &message);
    // For a converter that runs beside others (BatchJobs): its chains use this many band
    // workers on its share of the cores; with a reporter it shows no progress bar of its own
    // and its lines go to the reporter instead of being written.
    void ShareMachine(int workers, int cores, std::function<void(const std::string &line)> reporter);
private:
    struct Opened;
    // Reads the image's header, tells its notices and sets up the request's progress and its
    // count of band workers.
    std::unique_ptr<Opened> Open(const std::string &image, ConversionRequest &request, int count);
    // One image to one output through the conversion, into a temporary file renamed over
    // the output once complete. False when it was stopped (nothing written).
    bool Write(const std::string &image, const std::string &output, ConversionRequest &request);
    // The plates of one image (NAME-<ink>.tif and NAME-Black.tif for output NAME.tif), all
    // written or none.
    void WritePlates(const std::string &image, const std::string &output,
                     ConversionRequest &request);
    // Threads for decoding a JPEG with restart markers in strips; 1: one decoder. For a chain
    // of so many workers on so many cores.
    static int DecodeThreads(int workers, int cores);
    // The same for a file cut at its restart markers.
    static int MarkerThreads(int workers, int cores);
    // A line on stderr about a file that was written all the same.
    void Notice(const std::string &file, const std::string &message);
    // One line on stderr, or to the reporter of a shared machine.
    void WriteLine(const std::string &line);
    void TellNotices(const std::string &image, const std::shared_ptr<ReaderReport> &report);
    void FailIfDamaged(const std::string &image, const std::shared_ptr<ReaderReport> &report);
    Progress *MakeProgress(const std::string &label);
    InkPair &app;
    const BatchOptions &options;
    FILE *errors;
    int workers;
    int cores;
    std::function<void(const std::string &line)> reporter;
    // The file a failure is about: the image while it is read, the output while it is written.
    std::string failedfile;
    // A library's message, kept here so that it outlives the throw.
    std::string librarymessage;
    std::set<std::string> told; // notices printed so far
    bool missingpage;           // the last failure was a page the image does not have
};

#endif
