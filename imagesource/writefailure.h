// What an image saver throws when the system refuses to take its file: the system's reason
// (an errno value) travels with it, so that the caller, which knows the name the user gave,
// can say what went wrong with which file.
#ifndef INKPAIR_WRITEFAILURE_H
#define INKPAIR_WRITEFAILURE_H

#include <cerrno>

struct WriteFailure
{
    // 0 is never a reason: a failure the system did not explain counts as an I/O error.
    explicit WriteFailure(int error, int file = -1) : error(error ? error : EIO), file(file) {}
    int error;
    // Which of several files written at once was refused (their order as given), -1: the one.
    int file;
};

#endif
