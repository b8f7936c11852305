// Several images at once: a few threads take output names in turn, each with a converter of
// its own (its own failure state and transform factories; the profile manager is shared and
// locks itself). A failure line is held until every earlier image is finished, so that the
// messages read as from one image at a time whatever order the images finish in.
#include "batch/batchjobs.h"

#include <algorithm>
#include <exception>
#include <map>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>
#include "batch/batchconverter.h"
#include "engine/imagesource_parallel.h"
#include "support/debug.h"
#include "support/pathsupport.h"

BatchJobs::BatchJobs(InkPair &app, const BatchOptions &options, FILE *errors)
    : app(app), options(options), errors(errors), nextgroup(0), nextwritten(0), done(0),
      failed(false), terminal(false), countwidth(0)
{
}

BatchJobs::Share BatchJobs::ShareCores(int outputs, int jobs, int cores)
{
    cores = std::max(1, cores);
    Share share;
    // Whole files side by side waste nothing on hand-overs, so as many as there are cores; the
    // cores left over go to the bands of each file. At most as many as --jobs allows: each
    // open output is a temporary file to watch.
    share.files = std::max(1, std::min({outputs, jobs > 0 ? jobs : cores, 256}));
    share.cores = std::max(1, cores / share.files);
    share.workers = std::max(1, std::min(ImageSource_Parallel::DefaultWorkers(), share.cores));
    return share;
}

int run_batch(InkPair &app, const BatchOptions &given, FILE *errors)
{
    BatchOptions options(given);
    if (!BatchConverter::PrepareInks(app, options.settings, errors))
        return 2;
    if (options.outputdir.empty())
        return BatchConverter(app, options, errors).Run();
    BatchConverter::PrepareRun(app, options, errors);
    return BatchJobs(app, options, errors).Run();
}

int BatchJobs::Run()
{
    if (!create_path(options.outputdir.c_str()))
        Debug[1] << "Can't create the folder " << options.outputdir << std::endl;

    // Two images of one name in different folders must not overwrite each other.
    std::map<std::string, size_t> byname;
    for (size_t i = 0; i < options.images.size(); ++i) {
        std::string output = BatchConverter::OutputName(options.outputdir, options.images[i],
                                                        options.format);
        auto found = byname.find(output);
        if (found == byname.end()) {
            byname[output] = groups.size();
            groups.push_back(Group{output, {i}});
        } else
            groups[found->second].images.push_back(i);
    }
    lines.assign(options.images.size(), std::string());
    finished.assign(options.images.size(), false);
    terminal = options.images.size() > 1 && isatty(fileno(errors));

    Share share = ShareCores(int(groups.size()), options.jobs, ImageSource_Parallel::Cores());
    Debug[3] << "Batch: " << groups.size() << " outputs, " << share.files << " at once, "
             << share.workers << " band workers each" << std::endl;
    {
        std::lock_guard<std::mutex> hold(lock);
        DrawCount();
    }
    std::vector<std::thread> threads;
    for (int k = 1; k < share.files; ++k) {
        try {
            threads.emplace_back(&BatchJobs::RunGroups, this, share);
        } catch (const std::system_error &) {
            // Fewer jobs than asked for still convert everything.
            Debug[2] << "Batch: could start only " << k << " jobs" << std::endl;
            break;
        }
    }
    RunGroups(share);
    for (std::thread &t : threads)
        t.join();
    // The final count stays on the terminal.
    if (countwidth)
        fputc('\n', errors);
    return failed ? 1 : 0;
}

void BatchJobs::RunGroups(Share share)
{
    size_t current = 0;
    BatchConverter converter(app, options, errors);
    // A single image keeps the converter's own progress bar and writes its lines itself.
    if (options.images.size() > 1)
        converter.ShareMachine(share.workers, share.cores, [this, &current](const std::string &line) {
            Line(current, line);
        });
    else
        converter.ShareMachine(share.workers, share.cores, nullptr);
    for (;;) {
        size_t g;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (nextgroup >= groups.size())
                return;
            g = nextgroup++;
        }
        RunGroup(groups[g], converter, current);
    }
}

void BatchJobs::RunGroup(const Group &group, BatchConverter &converter, size_t &current)
{
    const std::string *written = nullptr;
    for (size_t image : group.images) {
        current = image;
        const std::string &name = options.images[image];
        bool converted = false;
        if (written)
            converter.Report(name, "not written: " + group.output + " already holds " + *written);
        else {
            // Convert reports what it expects; anything else still becomes this image's line.
            const char *unexpected = nullptr;
            try {
                if (converter.Convert(name, group.output, false)) {
                    written = &name;
                    converted = true;
                }
            } catch (const std::bad_alloc &) {
                unexpected = "Out of memory";
            } catch (const std::exception &e) {
                Debug[1] << "Batch: " << name << ": " << e.what() << std::endl;
                unexpected = "Unexpected failure";
            } catch (...) {
                unexpected = "Unexpected failure";
            }
            if (unexpected)
                converter.Report(name, unexpected);
        }
        Finished(image, converted);
    }
}

void BatchJobs::Line(size_t image, const std::string &line)
{
    std::lock_guard<std::mutex> hold(lock);
    lines[image] += line;
}

void BatchJobs::Finished(size_t image, bool converted)
{
    std::lock_guard<std::mutex> hold(lock);
    finished[image] = true;
    if (!converted)
        failed = true;
    ++done;
    bool wrote = false;
    while (nextwritten < finished.size() && finished[nextwritten]) {
        std::string &text = lines[nextwritten++];
        if (text.empty())
            continue;
        if (!wrote)
            ClearCount();
        wrote = true;
        fputs(text.c_str(), errors);
        std::string().swap(text);
    }
    fflush(errors);
    DrawCount();
}

// "inkpair: [###########.........] 112 of 200 files", redrawn in place.
void BatchJobs::DrawCount()
{
    if (!terminal)
        return;
    const int width = 30;
    size_t total = finished.size();
    int filled = total ? int(done * width / total) : width;
    std::string text = "\rinkpair: [" + std::string(size_t(filled), '#') +
                       std::string(size_t(width - filled), '.') + "] " + std::to_string(done) +
                       " of " + std::to_string(total) + " files";
    fputs(text.c_str(), errors);
    fflush(errors);
    countwidth = text.size() - 1;
}

// Makes room for a message line (or the end of the run) where the count is.
void BatchJobs::ClearCount()
{
    if (!countwidth)
        return;
    fprintf(errors, "\r%s\r", std::string(countwidth, ' ').c_str());
    fflush(errors);
    countwidth = 0;
}
