// The images of an --output-dir run, converted several at a time: each job is a converter on a
// thread of its own whose chains get a share of the cores for their bands, so that a folder of
// small photos keeps every core busy while a single large photo still gets them all. The files
// are the same as one at a time; failure lines come in the order of the images; on a terminal
// one line counts the files done.
#ifndef INKPAIR_BATCHJOBS_H
#define INKPAIR_BATCHJOBS_H

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>
#include "batch/batchoptions.h"

class InkPair;

// A whole batch run: the folder jobs for --output-dir, else the one converter. 0 when every
// image was converted, 1 when any failed.
int run_batch(InkPair &app, const BatchOptions &options, FILE *errors = stderr);

class BatchJobs
{
public:
    BatchJobs(InkPair &app, const BatchOptions &options, FILE *errors = stderr);
    // 0 when every image was converted, 1 when any failed.
    int Run();

    // How a run of this many outputs shares this many cores: outputs converted at once (at
    // most jobs, 0 meaning as many as suits), the cores of each, and band workers for each of
    // their chains.
    struct Share
    {
        int files;
        int cores;
        int workers;
    };
    static Share ShareCores(int outputs, int jobs, int cores);
private:
    // The images that would be written to one output name, in the order given: the first
    // that converts takes the name, the later ones are reported. One job runs them in turn.
    struct Group
    {
        std::string output;
        std::vector<size_t> images;
    };
    void RunGroups(Share share);
    void RunGroup(const Group &group, class BatchConverter &converter, size_t &current);
    // Writes the lines of every image up to the first unfinished one.
    void Finished(size_t image, bool converted);
    // Keeps a failure line of an image until every earlier image is finished.
    void Line(size_t image, const std::string &line);
    void DrawCount();
    void ClearCount();

    InkPair &app;
    const BatchOptions &options;
    FILE *errors;
    std::vector<Group> groups;
    size_t nextgroup;             // the group the next free job takes (under lock)

    std::mutex lock;
    std::vector<std::string> lines; // per image, its failure lines, until written
    std::vector<bool> finished;
    size_t nextwritten;           // lines of images before it have been written
    size_t done;                  // images finished, for the count
    bool failed;
    bool terminal;                // errors is a terminal: the count is shown
    size_t countwidth;            // characters of the count line on the terminal, 0 when none
};

#endif
