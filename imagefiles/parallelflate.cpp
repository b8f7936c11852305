// Chunks are raw Deflate (no header of their own) flushed to a byte boundary with
// Z_SYNC_FLUSH; only the last is finished. Inflating the joined stream reads them as one.
#include "imagefiles/parallelflate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>
#include "support/fullio.h"
#include "support/i18n.h"

namespace
{

int usable_cores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

// Chunks waiting for a thread beyond those being compressed: one, and the one the caller fills
// meanwhile, keep every thread busy, since the compression is slower than the rows come; each
// more would only hold its input.
const size_t queued = 1;

}

ParallelFlate::Pages::Pages(size_t room)
{
    if (room == 0)
        return;
    void *p = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    start = static_cast<unsigned char *>(p);
    mapped = room;
    used = room;
}

ParallelFlate::Pages::Pages(const unsigned char *data, size_t bytes) : Pages(bytes)
{
    if (bytes)
        memcpy(start, data, bytes);
}

ParallelFlate::Pages::Pages(Pages &&other) noexcept
    : start(other.start), used(other.used), mapped(other.mapped)
{
    other.start = nullptr;
    other.used = other.mapped = 0;
}

ParallelFlate::Pages &ParallelFlate::Pages::operator=(Pages &&other) noexcept
{
    if (this != &other) {
        if (start)
            munmap(start, mapped);
        start = other.start;
        used = other.used;
        mapped = other.mapped;
        other.start = nullptr;
        other.used = other.mapped = 0;
    }
    return *this;
}

ParallelFlate::Pages::~Pages()
{
    if (start)
        munmap(start, mapped);
}

ParallelFlate::ParallelFlate(int count, int compressionlevel, size_t chunk)
    : level(compressionlevel), chunkbytes(std::min(std::max<size_t>(chunk, 1), size_t(1) << 30)), threadcount(0), next(0),
      pending(0), finished(false), stop(false), adler(1), size(0), spillfd(-1), spillowned(false),
      spillbase(0), headchunks(0), headin(0), headout(0), spillfull(false), spillsize(0), spillnext(0)
{
    // The rows come from a chain that keeps about two cores busy itself: on eight or more,
    // more threads than the rest only take turns with it, each holding a chunk and a zlib
    // state. On fewer the compression is what the file waits for.
    int cores = usable_cores();
    threadcount = count > 0 ? count : cores >= 8 ? cores - 2 : cores;
    NewFilling();
    if (threadcount > 1)
        for (int k = 0; k < threadcount; ++k)
            threads.emplace_back(&ParallelFlate::RunThread, this);
}

void ParallelFlate::SpillTo(const std::string &folder)
{
    if (spillfd >= 0 || folder.empty())
        return;
    // Unnamed: it goes with its descriptor, however the program ends.
    spillfd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    spillowned = true;
}

bool ParallelFlate::SpillTo(int fd, uint64_t at)
{
    if (fd < 0 || (spillfd >= 0 && !spillowned))
        return false;
    if (spillfd >= 0) {
        std::vector<unsigned char> buffer(size_t(std::min<uint64_t>(spillsize, uint64_t(1) << 20)));
        for (uint64_t done = 0; done < spillsize;) {
            size_t want = size_t(std::min<uint64_t>(buffer.size(), spillsize - done));
            ssize_t n = pread(spillfd, buffer.data(), want, off_t(spillbase + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            if (write_fully_at(fd, buffer.data(), size_t(n), at + done))
                return false;
            done += uint64_t(n);
        }
        close(spillfd);
    }
    spillfd = fd;
    spillowned = false;
    spillbase = at;
    Spill();
    return true;
}

ParallelFlate::~ParallelFlate()
{
    if (spillfd >= 0 && spillowned)
        close(spillfd);
    // A failed or abandoned stream: chunks still queued are dropped.
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
    }
    work.notify_all();
    for (std::thread &t : threads)
        t.join();
}

void ParallelFlate::Write(const unsigned char *data, size_t bytes)
{
    if (finished)
        throw N_("ParallelFlate: written after the end");
    while (bytes > 0) {
        size_t n = std::min(bytes, chunkbytes - filling->in.size());
        filling->in.insert(filling->in.end(), data, data + n);
        data += n;
        bytes -= n;
        if (filling->in.size() == chunkbytes)
            Submit(false);
    }
}

void ParallelFlate::Finish()
{
    if (finished)
        return;
    // The last chunk may be empty: where it ends does not depend on how the rows came.
    Submit(true);
    finished = true;
    if (!threads.empty()) {
        {
            std::unique_lock<std::mutex> hold(lock);
            done.wait(hold, [&] { return pending == 0 || !failure.empty(); });
            stop = true;
        }
        // No thread may look at the chunks once they are rearranged below.
        work.notify_all();
        for (std::thread &t : threads)
            t.join();
        threads.clear();
    }
    CheckFailure();
    Spill();
    size = 2 + 4;
    uint32_t sum = 1;
    for (const std::unique_ptr<Chunk> &c : chunks) {
        sum = uint32_t(adler32_combine(sum, c->adler, z_off_t(c->inbytes)));
        size += c->out.size() + c->spilled;
    }
    adler = sum;
    std::vector<std::vector<unsigned char> >().swap(spare);
    std::vector<Pages>().swap(sparepages);
    std::unique_ptr<Chunk> head(new Chunk);
    std::string header = Header();
    head->out = Pages(reinterpret_cast<const unsigned char *>(header.data()), header.size());
    chunks.push_front(std::move(head));
    std::unique_ptr<Chunk> tail(new Chunk);
    const unsigned char check[] = { static_cast<unsigned char>(sum >> 24), static_cast<unsigned char>(sum >> 16),
                                    static_cast<unsigned char>(sum >> 8), static_cast<unsigned char>(sum) };
    tail->out = Pages(check, sizeof(check));
    chunks.push_back(std::move(tail));
}

uint64_t ParallelFlate::Size() const
{
    return size;
}

std::string ParallelFlate::Header() const
{
    // Deflate with a 32 KB window, the level's class, and the check bits.
    unsigned cmf = 0x78;
    unsigned flevel = level == Z_DEFAULT_COMPRESSION ? 2 : level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    unsigned flg = flevel << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    return std::string{ char(cmf), char(flg) };
}

bool ParallelFlate::HeadReady(size_t bytes, uint64_t *input, uint64_t *output)
{
    if (!finished) {
        while (headout + 2 < bytes && headchunks < chunks.size()) {
            {
                std::lock_guard<std::mutex> hold(lock);
                if (!chunks[headchunks]->done)
                    break;
            }
            // Done chunks are no thread's any more.
            const Chunk &c = *chunks[headchunks++];
            headin += c.inbytes;
            headout += c.out.size() + c.spilled;
        }
        if (headout + 2 < bytes)
            return false;
    }
    if (input)
        *input = headin;
    if (output)
        *output = headout;
    return true;
}

std::string ParallelFlate::Head(size_t bytes) const
{
    // Before Finish the header is not among the chunks yet.
    std::string head = finished ? std::string() : Header().substr(0, bytes);
    // In one piece, not grown by doubling.
    head.reserve(bytes);
    size_t count = finished ? chunks.size() : headchunks;
    for (size_t i = 0; i < count; ++i) {
        const std::unique_ptr<Chunk> &c = chunks[i];
        if (head.size() >= bytes)
            break;
        if (c->spilled) {
            std::string part(size_t(std::min<uint64_t>(c->spilled, bytes - head.size())), '\0');
            ssize_t n = pread(spillfd, &part[0], part.size(), off_t(spillbase + c->at));
            if (n != ssize_t(part.size()))
                throw N_("ParallelFlate: the compressed image could not be read back");
            head += part;
        }
        size_t n = std::min(c->out.size(), bytes - head.size());
        head.append(reinterpret_cast<const char *>(c->out.data()), n);
    }
    return head;
}

void ParallelFlate::Drain(const Output &out)
{
    if (!finished)
        throw N_("ParallelFlate: drained before the end");
    std::vector<unsigned char> back;
    while (!chunks.empty()) {
        std::unique_ptr<Chunk> c = std::move(chunks.front());
        chunks.pop_front();
        if (c->spilled) {
            back.resize(size_t(c->spilled));
            size_t got = 0;
            while (got < back.size()) {
                ssize_t n = pread(spillfd, back.data() + got, back.size() - got,
                                  off_t(spillbase + c->at + got));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    throw N_("ParallelFlate: the compressed image could not be read back");
                got += size_t(n);
            }
            out(back.data(), back.size(), true);
        }
        if (!c->out.empty())
            out(c->out.data(), c->out.size(), false);
    }
}

void ParallelFlate::Submit(bool last)
{
    std::unique_ptr<Chunk> c = std::move(filling);
    c->last = last;
    c->inbytes = c->in.size();
    if (!last)
        NewFilling();
    if (threads.empty()) {
        Compress(*c);
        c->done = true;
        chunks.push_back(std::move(c));
        Spill();
        return;
    }
    {
        std::unique_lock<std::mutex> hold(lock);
        done.wait(hold, [&] {
            return pending < size_t(threadcount) + queued || !failure.empty();
        });
        if (failure.empty()) {
            chunks.push_back(std::move(c));
            ++pending;
        }
    }
    CheckFailure();
    work.notify_one();
    Spill();
}

void ParallelFlate::NewFilling()
{
    filling.reset(new Chunk);
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!spare.empty()) {
            filling->in.swap(spare.back());
            spare.pop_back();
            return;
        }
    }
    filling->in.reserve(chunkbytes);
}

void ParallelFlate::Spill()
{
    if (spillfd < 0 || spillfull)
        return;
    while (true) {
        Chunk *c = nullptr;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (spillnext < chunks.size() && chunks[spillnext]->done)
                c = chunks[spillnext].get();
        }
        if (!c)
            return;
        // Done chunks are no thread's any more.
        if (write_fully_at(spillfd, c->out.data(), c->out.size(), spillbase + spillsize)) {
            // A full disk: the rest stays in memory. The file stays open, for the chunks
            // already in it.
            spillfull = true;
            return;
        }
        c->at = spillsize;
        c->spilled = c->out.size();
        spillsize += c->spilled;
        Pages done = std::move(c->out);
        std::lock_guard<std::mutex> hold(lock);
        // A chunk is spilled about as often as one is compressed: a few kept are enough, and
        // more would only wait, touched, while several are spilled at once.
        if (sparepages.size() < 2 && !finished)
            sparepages.push_back(std::move(done));
        ++spillnext;
    }
}

void ParallelFlate::CheckFailure()
{
    std::lock_guard<std::mutex> hold(lock);
    if (!failure.empty())
        throw failure.c_str();
}

void ParallelFlate::RunThread()
{
    std::unique_lock<std::mutex> hold(lock);
    while (true) {
        work.wait(hold, [&] { return stop || next < chunks.size(); });
        if (stop)
            return;
        Chunk *c = chunks[next++].get();
        hold.unlock();
        const char *problem = nullptr;
        try {
            Compress(*c);
        } catch (const char *m) {
            problem = m;
        } catch (const std::bad_alloc &) {
            problem = "Out of memory";
        }
        hold.lock();
        if (problem && failure.empty())
            failure = problem;
        c->done = !problem;
        --pending;
        done.notify_all();
    }
}

void ParallelFlate::Compress(Chunk &c)
{
    z_stream z = z_stream();
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw N_("ParallelFlate: zlib could not be set up");
    // Room for incompressible data and the flush marker, so that one call does it all; only
    // the pages the stream reaches are ever touched, and the rest go back below.
    size_t room = deflateBound(&z, uLong(c.in.size())) + 16;
    Pages out;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!sparepages.empty() && sparepages.back().Room() >= room) {
            out = std::move(sparepages.back());
            sparepages.pop_back();
        }
    }
    if (out.Room() < room) {
        try {
            out = Pages(room);
        } catch (...) {
            deflateEnd(&z);
            throw;
        }
    }
    z.next_in = c.in.data();
    z.avail_in = uInt(c.in.size());
    z.next_out = out.data();
    z.avail_out = uInt(room);
    int result = deflate(&z, c.last ? Z_FINISH : Z_SYNC_FLUSH);
    size_t used = room - z.avail_out;
    bool complete = c.last ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0 && z.avail_out > 0;
    deflateEnd(&z);
    if (!complete)
        throw N_("ParallelFlate: zlib failed");
    c.adler = uint32_t(adler32(1, c.in.data(), uInt(c.in.size())));
    out.Resize(used);
    c.out = std::move(out);
    std::vector<unsigned char> in;
    in.swap(c.in);
    in.clear();
    // The next chunk fills it again: no new buffer, no fresh pages to fault in.
    if (c.last)
        return;
    std::lock_guard<std::mutex> hold(lock);
    spare.push_back(std::move(in));
}
