// Runs a row-by-row chain on several threads at once for a consumer that reads rows in order
// (a file writer). The rows are cut into small bands; a reader thread pulls the upstream's
// rows into a ring of input bands, each worker has its own copy of the chain, takes the next
// band, computes it and puts it in a ring that GetRow empties in order. Only a few bands are in
// flight at a time; nothing holds the whole image.
#ifndef INKPAIR_IMAGESOURCE_PARALLEL_H
#define INKPAIR_IMAGESOURCE_PARALLEL_H

#include <atomic>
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
    // Asked from any of the threads, often: true when the rows are no longer wanted.
    typedef std::function<bool()> CancelCheck;
    // Takes one computed row, on the worker that computed it: rows come in any order, each
    // once, several at a time on different threads.
    typedef std::function<void(int row, const ISDataType *samples)> RowSink;
    // Turns one computed row into the bytes a writer stores, on the worker that computed it.
    typedef std::function<void(const ISDataType *samples, unsigned char *bytes)> RowPacker;
    // Turns a whole packed band into what the writer stores (compresses it), on the worker
    // that completed the band: one encoder per worker, made on its thread when first needed.
    typedef std::function<void(int band, unsigned char *bytes, size_t size,
                               std::vector<unsigned char> &out)> BandEncoder;
    typedef std::function<BandEncoder()> BandEncoderMaker;
    struct EncodedBand
    {
        unsigned char *data;
        size_t bytes;
    };

    // Every copy is ready when the constructor returns; a failure to build one is thrown here,
    // leaving the upstream with the caller (some of its rows perhaps read: the reader begins
    // at once, the workers with the first row asked for). Otherwise the upstream is owned
    // from here on. The
    // result describes itself as the first copy does (type, embedded profile, parasites).
    // Failures while rows are computed are thrown from GetRow. Once cancelled says so, no
    // band is begun (reading the upstream stops within a row) and GetRow throws
    // ABORT_MESSAGE.
    ImageSource_Parallel(ImageSource *upstream, int workers, ChainBuilder build,
                         CancelCheck cancelled = nullptr);
    // Without a consumer in order: the workers hand every row straight to sink, and Drain
    // waits until all are done (nothing else may be called meanwhile). The rows are those
    // GetRow would give.
    ImageSource_Parallel(ImageSource *upstream, int workers, ChainBuilder build,
                         CancelCheck cancelled, RowSink sink);
    // Waits for the rows of a sink; throws the first failure, or ABORT_MESSAGE once
    // cancelled.
    void Drain();
    // Stops and joins the threads, then destroys the copies and the upstream.
    ~ImageSource_Parallel() override;
    // Rows must be asked for in order; each stays valid until the next call.
    ISDataType *GetRow(int row) override;

    // Before the first row is asked for: bands of rows rows, which the workers hand out
    // already packed by pack (rowbytes a row) instead of as rows, so that a writer has only
    // to store them. The workers still compute smaller bands.
    // With encoders, each packed band is also encoded there, and is asked for encoded.
    void PackBands(int rows, size_t rowbytes, RowPacker pack, BandEncoderMaker encoders = nullptr);
    // The packed rows of one band, asked for in order from band 0; valid (and the caller's to
    // change) until the next call. Failures are thrown as from GetRow.
    unsigned char *GetPackedBand(int band);
    // The same for encoded bands.
    EncodedBand GetEncodedBand(int band);

    // Workers worth starting on this machine.
    static int DefaultWorkers();
    // The cores this process may run on.
    static int Cores();
private:
    struct Worker;
    ImageSource_Parallel(ImageSource *upstream, int workers, ChainBuilder build,
                         CancelCheck cancelled, RowSink sink, Worker *first);
    static Worker *BuildFirst(ImageSource *upstream, const ChainBuilder &build);
    // The rings are made and the threads begin with the first row asked for.
    void Start();
    void RunWorker(Worker *worker);
    void RunReader();
    // Runs work, turning what it throws into the failure of band.
    template <class Work>
    bool Guarded(int band, Work work);
    bool ReadBand(int band, int inslot);
    // Computes a band from its input slot into the sink, the packed ring or the output ring.
    bool ComputeBand(Worker *worker, int band, int inslot);
    // Marks a unit's slot ready once its last band is in, encoding it first where bands are
    // encoded; called with hold locked, which it may let go meanwhile.
    bool BandDone(Worker *worker, int band, std::unique_lock<std::mutex> &hold);
    // Hands the in-order consumer the slot of an output unit once it is ready, freeing the
    // one before.
    int WaitForUnit(int unit);
    int UnitBands(int unit) const;
    // A failure in a band: the rows before it are still computed and handed out, as one
    // thread would have given them; the earliest failing band's message is the one thrown.
    void Fail(const char *text, int band);
    void StopThreads();
    void WakeAll();
    bool Stopped(int band) const { return stop || band >= failband; }
    // True once cancelled has said so; stops every thread.
    bool CheckCancel();
    // Waits on cond until done holds, asking cancelled now and then meanwhile.
    template <class Done>
    void WaitFor(std::condition_variable &cond, std::unique_lock<std::mutex> &hold, Done done);

    ImageSource *source;
    ChainBuilder build;
    CancelCheck cancelled;
    std::atomic<bool> wascancelled;
    RowSink sink;
    int donebands;               // bands given to the sink (under lock)
    std::vector<std::unique_ptr<Worker> > workers;
    std::vector<std::thread> threads;
    std::thread reader;
    bool started;                // under lock
    std::condition_variable startcond;

    int bandrows;                // rows per band, as computed
    int bands;
    int unitrows;                // rows per output unit: a band, or a packed band of bands
    int unitbands;
    int units;
    int slots;                   // bands the output ring holds
    int maxslots;                // slots can never be more
    int inslots;                 // bands the input ring holds
    size_t insamples, outsamples; // per row
    size_t packedbytes;          // per row, when packing
    size_t rawbytes;             // per row, when the upstream's rows are read raw
    RowPacker packer;
    BandEncoderMaker encoders;
    std::vector<std::vector<unsigned char> > encoded; // per output slot, when encoding
    // Not cleared when made: every byte is written before it is read.
    std::unique_ptr<ISDataType[]> outring;
    std::unique_ptr<unsigned char[]> packedring;
    std::unique_ptr<ISDataType[]> inring;
    std::unique_ptr<unsigned char[]> rawring; // in place of inring when reading raw
    std::vector<int> ready;      // the unit a slot holds, -1 while it is being filled or free
    std::vector<int> donecount;  // the bands of that unit computed so far
    std::vector<int> inready;    // the band an input slot holds, -1 while free or being read
    std::unique_ptr<std::condition_variable[]> inconds; // an input slot was filled
    std::condition_variable readercond; // an input slot was freed

    int nextband;                // the band the next worker takes (under lock)

    std::mutex lock;
    // One per slot: GetRow moved on and freed that slot. Only the worker whose band goes
    // there is woken, so that a freed slot does not send every worker after the lock that
    // GetRow needs next.
    std::unique_ptr<std::condition_variable[]> slotconds;
    std::condition_variable maincond; // a band or a copy of the chain is ready
    int mainunit;                // the unit GetRow hands out rows of; earlier slots are free
    int seenunit;                // GetRow has seen mainunit ready: its rows need no lock
    int nextrow;                 // the row GetRow hands out next
    int nextpacked;              // the band GetPackedBand hands out next
    ISDataType *current;         // the row handed out last
    int built;                   // copies of the chain ready
    std::atomic<bool> stop;
    std::atomic<int> failband;   // the first band that failed; INT_MAX while none has
    std::string failure;         // its message
    bool reported;               // GetRow has thrown failure: its text stays as it is
    const char *buildfailure;    // as the builder threw it, for the constructor to throw on
                                 // (under lock)
};

#endif
