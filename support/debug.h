// The levelled diagnostic log that every layer writes to: Debug[level] << ... << std::endl.
// Lines from different threads never mix: each thread builds its line privately and the
// finished line reaches the file in one write.
#ifndef INKPAIR_DEBUG_H
#define INKPAIR_DEBUG_H

#include <cstdio>
#include <deque>
#include <atomic>
#include <iostream>
#include <mutex>
#include <stack>
#include <streambuf>
#include <string>

// An output stream that is its own buffer and swallows everything.
class NullStream : public std::streambuf, public std::ostream
{
public:
    NullStream();
protected:
    int overflow(int c) override;
};

// A streambuf over a C FILE*, unbuffered on our side so each line reaches stdio at once.
class hack_outbuf : public std::streambuf
{
public:
    hack_outbuf();
    ~hack_outbuf() override;
    virtual void open(const char *path, int mode);
    bool is_open() const { return file != nullptr; }
protected:
    int sync() override;
    std::streamsize xsputn(const char *data, std::streamsize count) override;
    int overflow(int c) override;
    FILE *file;
};

class hack_ostream : public std::ostream, public hack_outbuf
{
public:
    hack_ostream();
};

class DebugStream
{
public:
    DebugStream(int level = 1);
    virtual ~DebugStream();
    virtual void SetLogFile(std::string path);
    virtual int SetLevel(int level);
    virtual void PushLevel(int level);
    virtual void PopLevel();
    virtual std::ostream &operator[](int level);

    // Called by the per-thread line streams with one finished line.
    void WriteLine(const char *data, size_t size);
    int GetLevel() const { return level; }
private:
    std::atomic<int> level;
    std::stack<int, std::deque<int> > savedlevels;
    NullStream nullstream;
    hack_ostream logstream;
    std::mutex writelock;
};

extern DebugStream Debug;

#endif
