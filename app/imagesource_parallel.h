// Runs a row-by-row chain on several threads at once for a consumer that reads rows in order
// (a file writer): one thread pulls the upstream (the file reader) in order, each worker has
// its own copy of the chain and computes every n-th row, and GetRow hands the results out in
// order. Only a few rows are in flight at a time; nothing holds the whole image.
#ifndef INKPAIR_IMAGESOURCE_PARALLEL_H
#define INKPAIR_IMAGESOURCE_PARALLEL_H

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "imagesource/imagesource.h"

class ImageSource_ParallelFeed;

class ImageSource_Parallel : public ImageSource
{
public:
    // Builds one copy of the chain over a feed of the upstream's rows and returns it; the
    // chain owns the feed. On a throw the feed may be left as it was or destroyed with a part
    // of the chain. All copies but the first are built on the worker threads, so it must be
    // safe to call on several threads at once (each call with a transform factory of its own).
    typedef std::function<ImageSource *(ImageSource *feed)> ChainBuilder;

    // The first copy is built here, and its failure thrown here, leaving the upstream with the
    // caller; otherwise the upstream is owned from here on. The result describes itself as
    // the first copy does (type, embedded profile, parasites). Failures on the threads are
    // thrown from GetRow.
    ImageSource_Parallel(ImageSource *upstream, int workers, ChainBuilder build);
    // Stops and joins the threads, then destroys the copies and the upstream.
    ~ImageSource_Parallel() override;
    // Rows must be asked for in order; each stays valid until the next call.
    ISDataType *GetRow(int row) override;

    // Workers worth starting on this machine: one core is left to the reader.
    static int DefaultWorkers();
private:
    struct Worker;
    ImageSource_Parallel(ImageSource *upstream, int workers, ChainBuilder build, Worker *first);
    static Worker *BuildFirst(ImageSource *upstream, const ChainBuilder &build);
    void ReadRows();
    void RunWorker(Worker *worker);
    void Fail(const char *text);
    void StopThreads();
    bool Stopped() const { return stop || failed; }

    ImageSource *source;
    ChainBuilder build;
    std::vector<std::unique_ptr<Worker> > workers;
    std::vector<std::thread> threads;

    // Rings of rows in flight: row r uses slot r % slots of both. The slot count is a multiple
    // of the worker count, so a slot is always reused by the same worker.
    int slots;
    size_t insamples, outsamples;
    std::vector<ISDataType> inring, outring;
    std::vector<int> inrow, outrow; // the row a slot holds, -1 while it is free
    int nextrow;                    // the row GetRow hands out next

    std::mutex lock;
    std::condition_variable readercond; // an input slot became free
    std::condition_variable maincond;   // an output row is ready
    bool stop;
    bool failed;
    std::string failure;
};

#endif
