// The levelled diagnostic log. Each thread formats into a line stream of its own; a finished
// line is written to the log file (or stderr) in one call under a lock, so lines from
// different threads never interleave.
#include "support/debug.h"

#include <sstream>

NullStream::NullStream() : std::streambuf(), std::ostream(this) {}

int NullStream::overflow(int c)
{
    return c;
}

hack_outbuf::hack_outbuf() : file(nullptr) {}

hack_outbuf::~hack_outbuf()
{
    if (file)
        fclose(file);
}

void hack_outbuf::open(const char *path, int mode)
{
    if (file)
        fclose(file);
    file = nullptr;
    if (mode)
        file = fopen(path, "wb");
}

int hack_outbuf::sync()
{
    if (!file)
        return 0;
    return fflush(file);
}

std::streamsize hack_outbuf::xsputn(const char *data, std::streamsize count)
{
    if (!file)
        return 0;
    return std::streamsize(fwrite(data, 1, size_t(count), file));
}

int hack_outbuf::overflow(int c)
{
    if (!file || c == EOF)
        return EOF;
    return fputc(c, file) == c ? c : EOF;
}

hack_ostream::hack_ostream() : std::ostream(nullptr), hack_outbuf()
{
    rdbuf(static_cast<hack_outbuf *>(this));
}

namespace {

// Collects one thread's characters and hands each completed line to the DebugStream.
class LineBuf : public std::streambuf
{
public:
    LineBuf() : owner(nullptr) {}
    // A thread may write to more than one DebugStream; a pending line goes to its own.
    void SetOwner(DebugStream *o)
    {
        if (o != owner)
            Flush();
        owner = o;
    }
    ~LineBuf() override { Flush(); }
protected:
    int overflow(int c) override
    {
        if (c == EOF)
            return 0;
        line.push_back(char(c));
        if (c == '\n')
            Flush();
        return c;
    }
    std::streamsize xsputn(const char *data, std::streamsize count) override
    {
        for (std::streamsize i = 0; i < count; ++i) {
            line.push_back(data[i]);
            if (data[i] == '\n')
                Flush();
        }
        return count;
    }
    int sync() override
    {
        Flush();
        return 0;
    }
public:
    // Ends a fragment left by a chain that failed half-way, so it cannot run into the next.
    void EndLine()
    {
        if (!line.empty()) {
            line.push_back('\n');
            Flush();
        }
    }
private:
    void Flush()
    {
        if (!line.empty() && owner)
            owner->WriteLine(line.data(), line.size());
        line.clear();
    }
    DebugStream *owner;
    std::string line;
};

// Each thread's own streams: a shared stream's state and width would be written by every
// thread that inserts into it, the discarding one included.
struct ThreadLine
{
    ThreadLine() : buf(), stream(&buf), discard() {}
    ~ThreadLine();
    LineBuf buf;
    std::ostream stream;
    NullStream discard;
};

// Trivially destructible, so it can be read after this thread's ThreadLine is gone
// (static destructors run after the main thread's thread-locals).
thread_local bool threadline_gone = false;

ThreadLine::~ThreadLine()
{
    stream.flush();
    threadline_gone = true;
}

} // namespace

DebugStream::DebugStream(int level) : level(level) {}

DebugStream::~DebugStream()
{
    std::lock_guard<std::mutex> guard(writelock);
    logstream.flush();
    logstream.open(nullptr, 0);
}

void DebugStream::SetLogFile(std::string path)
{
    std::lock_guard<std::mutex> guard(writelock);
    logstream.open(nullptr, 0);
    logstream.open(path.c_str(), int(std::ios::out));
}

int DebugStream::SetLevel(int newlevel)
{
    int old = level;
    level = newlevel;
    return old;
}

void DebugStream::PushLevel(int newlevel)
{
    savedlevels.push(level);
    level = newlevel;
}

void DebugStream::PopLevel()
{
    if (savedlevels.empty())
        return;
    level = savedlevels.top();
    savedlevels.pop();
}

// A chain that fails (a null C string inserted) leaves its stream bad; the state is cleared
// here so that one faulty message does not silence every later one.
std::ostream &DebugStream::operator[](int msglevel)
{
    if (threadline_gone) {
        // Only reached during shutdown, when no other thread is writing.
        if (level < msglevel) {
            nullstream.clear();
            return nullstream;
        }
        std::ostream &out = logstream.is_open() ? static_cast<std::ostream &>(logstream) : std::cerr;
        out.clear();
        return out;
    }
    thread_local ThreadLine threadline;
    if (level < msglevel) {
        threadline.discard.clear();
        return threadline.discard;
    }
    threadline.buf.SetOwner(this);
    if (!threadline.stream.good()) {
        threadline.stream.clear();
        threadline.buf.EndLine();
    }
    return threadline.stream;
}

void DebugStream::WriteLine(const char *data, size_t size)
{
    std::lock_guard<std::mutex> guard(writelock);
    if (logstream.is_open()) {
        logstream.write(data, std::streamsize(size));
        logstream.flush();
    } else {
        std::cerr.write(data, std::streamsize(size));
        std::cerr.flush();
    }
}

// Built before, and so destroyed after, every other static object: global mutexes and queues
// in other files write to it from their destructors at exit.
DebugStream Debug __attribute__((init_priority(101)))(1);
