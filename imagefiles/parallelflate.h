// Compresses a byte stream into one zlib stream on several threads, for the PDF writer's
// image: the input is cut into chunks of a fixed size, each chunk is deflated apart and ends
// on a byte boundary, and the chunks follow one header in order, closed by the Adler-32 of the
// whole, combined from the chunks' own. The stream depends on the input and the level alone,
// never on the number of threads.
#ifndef INKPAIR_PARALLELFLATE_H
#define INKPAIR_PARALLELFLATE_H

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ParallelFlate
{
public:
    // threads 0: one per core this process may use but two (on eight or more); 1: all work
    // on the caller's thread.
    explicit ParallelFlate(int threads = 0, int level = default_level,
                           size_t chunkbytes = default_chunk);
    // Compressed chunks wait in an unnamed file in folder instead of in memory (nothing
    // happens when the file system cannot make one). Before the first Write.
    void SpillTo(const std::string &folder);
    // From now on they wait in the caller's file fd (open until Drain) from offset at on;
    // those already waiting in the unnamed file are moved there. Once; false (and nothing
    // changes) when the move fails.
    bool SpillTo(int fd, uint64_t at);
    ~ParallelFlate();
    // May wait while many chunks are still to be compressed, so that memory stays bounded.
    // Throws what compressing threw.
    void Write(const unsigned char *data, size_t bytes);
    // After the last Write: waits for every chunk.
    void Finish();
    // After Finish: the stream's length, and the stream in order, each piece handed to out
    // once and then freed.
    uint64_t Size() const;
    // The stream's first bytes (all of a shorter one), before Drain; before Finish only once
    // HeadReady(bytes), which is true when that many are compressed, and gives how much input
    // they hold and how many bytes after the header the chunks it counted have.
    std::string Head(size_t bytes) const;
    bool HeadReady(size_t bytes, uint64_t *input = nullptr, uint64_t *output = nullptr);
    // The bytes of the stream after its two-byte header that are in the spill file.
    uint64_t Spilled() const { return spillsize; }
    // The caller moved them within its file: they begin at at now.
    void SpillMoved(uint64_t at) { spillbase = at; }
    // spilled: the piece was read back from the spill file.
    typedef std::function<void(const unsigned char *data, size_t bytes, bool spilled)> Output;
    void Drain(const Output &out);

    // Fast: nearly the size of zlib's default level in a quarter of its time.
    static const int default_level = 1;
    static const size_t default_chunk = size_t(1) << 19;
private:
    // Bytes in pages of their own: what a compressor leaves untouched of its room costs no
    // memory, and none stays behind in a thread's allocator pool.
    class Pages
    {
    public:
        Pages() = default;
        explicit Pages(size_t room);
        Pages(const unsigned char *data, size_t bytes);
        Pages(Pages &&other) noexcept;
        Pages &operator=(Pages &&other) noexcept;
        ~Pages();
        unsigned char *data() const { return start; }
        size_t size() const { return used; }
        bool empty() const { return used == 0; }
        size_t Room() const { return mapped; }
        // The bytes in use, at most the room.
        void Resize(size_t bytes) { used = std::min(bytes, mapped); }
    private:
        Pages(const Pages &) = delete;
        Pages &operator=(const Pages &) = delete;
        unsigned char *start = nullptr;
        size_t used = 0;
        size_t mapped = 0;
    };
    struct Chunk
    {
        std::vector<unsigned char> in;
        Pages out;
        uint32_t adler = 1;
        size_t inbytes = 0;
        uint64_t spilled = 0; // bytes of out kept in the spill file instead
        uint64_t at = 0;      // where they begin there
        bool last = false;
        bool done = false;
    };
    ParallelFlate(const ParallelFlate &) = delete;
    ParallelFlate &operator=(const ParallelFlate &) = delete;
    void Submit(bool last);
    void RunThread();
    void Compress(Chunk &chunk);
    void NewFilling();
    void CheckFailure();
    // Moves the compressed chunks that are done, in order, to the spill file.
    void Spill();
    std::string Header() const;

    int level;
    size_t chunkbytes;
    int threadcount;
    std::vector<std::thread> threads;
    std::unique_ptr<Chunk> filling;
    std::deque<std::unique_ptr<Chunk> > chunks; // in order; taken by Drain
    // Compressed chunks' input buffers, kept for the next chunks to fill (under lock).
    std::vector<std::vector<unsigned char> > spare;
    // And the pages of chunks that are in the spill file, for the next chunks' output: the
    // pages they touched need not be faulted in again (under lock).
    std::vector<Pages> sparepages;
    size_t next;      // the first chunk no thread has taken (under lock)
    size_t pending;   // chunks submitted and not yet compressed (under lock)
    bool finished;
    bool stop;        // under lock
    std::string failure; // under lock
    uint32_t adler;
    uint64_t size;
    std::mutex lock;
    std::condition_variable work;  // a chunk was submitted, or stop
    std::condition_variable done;  // a chunk was compressed
    int spillfd;          // -1: none
    bool spillowned;
    uint64_t spillbase;   // where the first chunk goes in it
    size_t headchunks;    // the chunks HeadReady has counted, and their bytes
    uint64_t headin;
    uint64_t headout;
    bool spillfull;       // a write to it failed: later chunks stay in memory
    uint64_t spillsize;
    size_t spillnext;     // the first chunk not yet spilled
};

#endif
