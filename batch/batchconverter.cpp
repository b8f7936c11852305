// Batch conversion of images named on the command line, without a window: the saving path of
// the main window (normalised ink, 8-bit uncompressed CMYK TIFF) and its full-size preview.
#include "batch/batchconverter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <map>
#include <memory>
#include <new>
#include <fcntl.h>
#include <unistd.h>
#include <tiffio.h>
#include "engine/conversion.h"
#include "engine/duotonewriter.h"
#include "engine/imagesource_parallel.h"
#include "engine/inksonpaper.h"
#include "imagesource/inkrules.h"
#include "engine/inkpair.h"
#include "engine/safesave.h"
#include "imagefiles/isloadimage.h"
#include "imagefiles/readerlimits.h"
#include "imagesource/duotonesettings.h"
#include "imagesource/readerreport.h"
#include "imagesource/progress.h"
#include "imagesource/writefailure.h"
#include "support/debug.h"
#include "support/pathsupport.h"
#include "support/i18n.h"

namespace
{

// "inkpair: photo.jpg [##########..........]  50%", redrawn in place as the rows go by.
class TerminalProgress : public Progress
{
public:
    TerminalProgress(FILE *out, const std::string &label) : out(out), label(label), shown(-1) {}
    ~TerminalProgress() override
    {
        if (shown >= 0)
            fputc('\n', out);
    }
    bool DoProgress(int current, int maximum) override
    {
        Progress::DoProgress(current, maximum);
        int percent = maximum > 0 ? int(((long long)current + 1) * 100 / maximum) : 100;
        if (percent > 100)
            percent = 100;
        if (percent != shown)
            Draw(percent);
        return true;
    }
    void Finish()
    {
        if (shown >= 0 && shown != 100)
            Draw(100);
    }
private:
    void Draw(int percent)
    {
        const int width = 30;
        int filled = percent * width / 100;
        fprintf(out, "\rinkpair: %s [%s%s] %3d%%", label.c_str(), std::string(filled, '#').c_str(),
                std::string(width - filled, '.').c_str(), percent);
        fflush(out);
        shown = percent;
    }
    FILE *out;
    std::string label;
    int shown;
};

// Stops a conversion once the image has turned out damaged: it fails anyway, and a file
// claiming billions of pixels must not be written out first.
class StopWhenDamaged : public Progress
{
public:
    StopWhenDamaged(Progress *inner, std::shared_ptr<ReaderReport> report)
        : inner(inner), report(std::move(report))
    {
    }
    bool DoProgress(int current, int maximum) override
    {
        if (report && report->Damaged())
            return false;
        return inner->DoProgress(current, maximum);
    }
private:
    Progress *inner;
    std::shared_ptr<ReaderReport> report;
};

}

BatchConverter::BatchConverter(InkPair &app, const BatchOptions &options, FILE *errors)
    : app(app), options(options), errors(errors), workers(ImageSource_Parallel::DefaultWorkers()),
      cores(ImageSource_Parallel::Cores()), missingpage(false)
{
}

void BatchConverter::ShareMachine(int count, int share, std::function<void(const std::string &)> lines)
{
    workers = count;
    cores = share;
    reporter = lines;
}

std::string BatchConverter::OutputName(const std::string &dir, const std::string &image, int type)
{
    size_t slash = image.rfind('/');
    std::string name = slash == std::string::npos ? image : image.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    std::string folder = dir;
    if (folder.empty() || folder[folder.size() - 1] != '/')
        folder += '/';
    return folder + name + "-duotone." + duotone_extension(DuoToneFileType(type));
}

Progress *BatchConverter::MakeProgress(const std::string &label)
{
    if (!reporter && isatty(fileno(errors)))
        return new TerminalProgress(errors, label);
    return new Progress;
}

int BatchConverter::DecodeThreads(int workers, int cores)
{
    // Decoding a JPEG in strips pays only on cores that the chain's workers leave idle: on
    // fewer, the decoders take time from the chain and from the writer. A few keep up with
    // all the workers, decoding costing a fraction of the chain.
    int spare = cores - workers;
    int decoders = std::min(workers / 2, spare);
    return decoders >= 2 ? decoders : 1;
}

int BatchConverter::MarkerThreads(int workers, int cores)
{
    // Decoders between restart markers read only their own strips: more of them cost no more
    // work, and beside the workers on every core they keep the reader from waiting on one.
    int decoders = DecodeThreads(workers, cores);
    return cores >= 4 ? std::max(decoders, cores / 2) : decoders;
}

void BatchConverter::WriteDuoTone(const std::string &image, const std::string &output)
{
    ConversionRequest request;
    request.output = options.kind;
    request.output.type = options.plates ? DUOTONE_PLATES : duotone_type_for_name(output);
    request.output.compression = options.compression;
    request.output.compressionchosen = options.compressiongiven;
    request.output.png = duotone_has_extension(output, ".png");
    request.output.clip = !options.noclip;
    request.output.title = duotone_title(image, options.page);
    if (request.output.type == DUOTONE_PLATES) {
        WritePlates(image, output, request);
        return;
    }
    bool bigtiff = false;
    request.bigtiff = [&bigtiff] { bigtiff = true; };
    // Only a file that is there can be said to be written so.
    if (Write(image, output, request) && bigtiff)
        Notice(output, "larger than 4 GiB: written as BigTIFF, which some programs cannot read");
}

void BatchConverter::WriteProof(const std::string &image, const std::string &proof)
{
    if (options.settings.IsInkApproximate() &&
        app.profilemanager.GetInt("ProofMode") == PROOFMODE_INKS_ON_PAPER)
        Notice(proof, "approximate: the ink " + options.settings.GetInkName() +
                          " is fluorescent or metallic, which inks on paper cannot show");
    ConversionRequest request;
    request.proof = true;
    request.output.ppi = options.kind.ppi;
    Write(image, proof, request);
}

// The image being converted, with what watches its reading: the damage report and the
// progress that stops the conversion once the image has turned out damaged.
struct BatchConverter::Opened
{
    std::unique_ptr<ImageSource> loaded;
    std::shared_ptr<ReaderReport> report;
    std::unique_ptr<Progress> progress;
    std::unique_ptr<StopWhenDamaged> watch;
};

std::unique_ptr<BatchConverter::Opened> BatchConverter::Open(const std::string &image,
                                                             ConversionRequest &request,
                                                             int count)
{
    failedfile = image;
    std::unique_ptr<Opened> opened(new Opened);
    // A PDF's compressor takes the cores the workers leave idle: the strip decoders of a
    // JPEG without markers would only take turns with it, each holding a decoder's memory.
    int idle = request.output.type == DUOTONE_PDF && !request.proof ? count : cores;
    opened->loaded.reset(
        ISLoadImage(image.c_str(), DecodeThreads(count, idle), MarkerThreads(count, cores),
                    options.page));
    opened->report = opened->loaded->GetReport();
    TellNotices(image, opened->report);
    opened->progress.reset(MakeProgress(image));
    opened->watch.reset(new StopWhenDamaged(opened->progress.get(), opened->report));
    request.progress = opened->watch.get();
    request.workers = count;
    return opened;
}

void BatchConverter::WritePlates(const std::string &image, const std::string &output,
                                 ConversionRequest &request)
{
    std::vector<std::string> targets = plate_names(output, options.settings.GetInkName());
    for (const std::string &t : targets) {
        failedfile = t;
        check_save_target(t.c_str());
    }
    std::unique_ptr<Opened> opened(Open(image, request, workers));
    std::unique_ptr<ImageSource> &loaded = opened->loaded;
    const std::shared_ptr<ReaderReport> &report = opened->report;
    try {
        safe_save_all(targets, [&](const std::vector<std::string> &temps) {
            failedfile = image;
            bool written = convert_duotone_plates(app, loaded.release(), options.settings,
                                                  request, temps);
            FailIfDamaged(image, report);
            return written;
        });
    } catch (const char *m) {
        librarymessage = m;
        // The writing side's messages name their plate.
        for (const std::string &t : targets)
            if (librarymessage.compare(0, 11 + t.size() + 1, "Can't save " + t + ":") == 0)
                failedfile = t;
        throw librarymessage.c_str();
    }
    FailIfDamaged(image, report);
    if (TerminalProgress *bar = dynamic_cast<TerminalProgress *>(opened->progress.get()))
        bar->Finish();
}

bool BatchConverter::Write(const std::string &image, const std::string &output,
                           ConversionRequest &request)
{
    // A target that cannot be written is refused before the image is read.
    failedfile = output;
    check_save_target(output.c_str());
    // The workers also compress a compressed TIFF's strips, which costs more than the chain:
    // every core of the share is worth a worker then.
    int count = !request.proof && request.output.type == DUOTONE_TIFF &&
                        request.output.compression != COMPRESSION_NONE
                    ? std::max(workers, cores)
                    : workers;
    std::unique_ptr<Opened> opened(Open(image, request, count));
    std::unique_ptr<ImageSource> &loaded = opened->loaded;
    const std::shared_ptr<ReaderReport> &report = opened->report;
    bool done = false;
    try {
        done = safe_save(output.c_str(), [&](const char *temp) {
            bool writerfault = false;
            failedfile = image;
            bool written;
            try {
                written = convert_duotone(app, loaded.release(), options.settings, request, temp,
                                          &writerfault);
                FailIfDamaged(image, report);
            } catch (const WriteFailure &) {
                // Reading faults name the image; writer faults name the output.
                failedfile = output;
                throw;
            } catch (const char *m) {
                failedfile = writerfault || is_write_failure(m) ? output : image;
                throw;
            }
            failedfile = output;
            return written;
        });
    } catch (const char *m) {
        // The text may belong to a source of the chain, which goes before the report.
        librarymessage = m;
        throw librarymessage.c_str();
    }
    FailIfDamaged(image, report);
    if (!done && request.proof)
        throw N_("Can't make the screen proof");
    if (TerminalProgress *bar = dynamic_cast<TerminalProgress *>(opened->progress.get()))
        bar->Finish();
    return done;
}

bool BatchConverter::Convert(const std::string &image, const std::string &output, bool proof)
{
    const char *message = nullptr;
    missingpage = false;
    try {
        if (proof)
            WriteProof(image, output);
        else
            WriteDuoTone(image, output);
        return true;
    } catch (const char *m) {
        message = m;
        missingpage = reader_is_missing_page(m);
    } catch (const std::bad_alloc &) {
        message = "Out of memory";
    }
    Report(failedfile, message);
    return false;
}

// Each once per run, however often the image is read; they do not fail the conversion.
void BatchConverter::TellNotices(const std::string &image, const std::shared_ptr<ReaderReport> &report)
{
    if (!report)
        return;
    for (const char *notice : report->Notices())
        if (told.insert(image + ": " + notice).second)
            Notice(image, notice);
    int pages = report->Pages();
    if (pages > 1 && told.insert(image + ": pages").second)
        Notice(image, std::to_string(pages) + " pages; converting page " + std::to_string(options.page));
}

// Blank rows in a print file are a wrong file: the conversion fails and writes nothing. The
// conversion stops at the first damage it meets, which depends on how far the threads had
// read: the message names the damage of the whole file, read once more from the top.
void BatchConverter::FailIfDamaged(const std::string &image, const std::shared_ptr<ReaderReport> &report)
{
    if (report && report->Damaged()) {
        std::shared_ptr<ReaderReport> whole = ISReadDamage(image.c_str(), options.page);
        librarymessage = (whole && whole->Damaged() ? whole : report)->DamageMessage();
        throw librarymessage.c_str();
    }
}

void BatchConverter::Report(const std::string &file, const std::string &message)
{
    // The writing side's messages name the file themselves, as does "FILE is a folder".
    if (message.compare(0, 11 + file.size() + 1, "Can't save " + file + ":") == 0 ||
        message.compare(0, file.size() + 1, file + " ") == 0)
        WriteLine("inkpair: " + message + "\n");
    else
        WriteLine("inkpair: " + file + ": " + message + "\n");
    Debug[1] << "Error: " << file << ": " << message << std::endl;
}

void BatchConverter::Notice(const std::string &file, const std::string &message)
{
    WriteLine("inkpair: " + file + ": " + message + "\n");
    Debug[1] << file << ": " << message << std::endl;
}

void BatchConverter::WriteLine(const std::string &line)
{
    if (reporter)
        reporter(line);
    else {
        fputs(line.c_str(), errors);
        fflush(errors);
    }
}

void BatchConverter::PrepareRun(InkPair &app, const BatchOptions &options, FILE *errors)
{
    // For this run only: the configuration is never written by a batch run.
    if (options.proofmode >= 0)
        app.profilemanager.SetInt("ProofMode", options.proofmode);
    if (!options.paper.empty())
        app.profilemanager.SetString("Paper", options.paper.c_str());
    std::string notices = app.PressProfileNotice(false);
    size_t start = 0;
    while (start < notices.size()) {
        size_t end = notices.find('\n', start);
        if (end == std::string::npos)
            end = notices.size();
        fprintf(errors, "inkpair: warning: %s\n", notices.substr(start, end - start).c_str());
        start = end + 1;
    }
}

bool BatchConverter::PrepareInks(InkPair &app, DuoToneSettings &settings, FILE *errors)
{
    if (!settings.HasInkLab())
        return true;
    double difference = set_lab_ink_mix(app, settings);
    if (difference < 0.0)
        fprintf(errors, "inkpair: warning: no press profile to mix the Lab ink %s from; "
                "its C,M,Y are %u,%u,%u\n", format_lab(settings.GetInkLab()).c_str(),
                settings.GetColour()[0], settings.GetColour()[1], settings.GetColour()[2]);
    // An ink the press mixes from next to nothing would leave the TIFF blank where the
    // PDF's plate carries the tone.
    if (const char *problem = ink_colour_problem(settings.GetColour())) {
        fprintf(errors, "inkpair: the Lab ink %s: %s\n", format_lab(settings.GetInkLab()).c_str(),
                problem);
        return false;
    }
    return true;
}

int BatchConverter::Run()
{
    PrepareRun(app, options, errors);
    int status = 0;
    const std::string &image = options.images.at(0);
    // A screen finer than the image's own resolution can carry is a bad option, as it is
    // against --ppi: said before any work. (In a folder each image has its own resolution;
    // one that cannot carry the screen fails alone.)
    if (!options.output.empty() && options.kind.screen > 0.0 && !(options.kind.ppi > 0.0)) {
        const char *problem = nullptr;
        double resolution = 0.0;
        try {
            std::unique_ptr<ImageSource> probe(ISLoadImage(image.c_str(), 1, 0, options.page));
            problem = duotone_screen_problem(probe.get(), options.kind);
            resolution = probe->xres > 0.0 ? probe->xres : 72.0;
        } catch (...) {
            // An image that cannot be read is reported by its conversion.
        }
        if (problem) {
            fprintf(errors, "inkpair: --screen %g on %s at %g ppi: %s; give --ppi\n",
                    options.kind.screen, image.c_str(), resolution, problem);
            return 2;
        }
    }
    // A page the one image does not have is a bad option, as --page 0 is.
    if (!options.output.empty() && !Convert(image, options.output, false))
        status = missingpage ? 2 : 1;
    if (status != 2 && !options.proof.empty() && !Convert(image, options.proof, true))
        status = missingpage ? 2 : 1;
    return status;
}
