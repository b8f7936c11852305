// A thread's request to stop long work early, for code that has no Progress to ask (a reader
// inside its constructor, an outside program being waited for). The thread that runs the
// work names a flag for its scope; any code on that thread may ask whether it is set.
#ifndef INKPAIR_ABORTREQUEST_H
#define INKPAIR_ABORTREQUEST_H

#include <atomic>

class AbortScope
{
public:
    // The flag must outlive the scope; scopes nest, the inner one wins while it lives.
    explicit AbortScope(const std::atomic<bool> *flag);
    ~AbortScope();
private:
    const std::atomic<bool> *previous;
    AbortScope(const AbortScope &) = delete;
    AbortScope &operator=(const AbortScope &) = delete;
};

// True when the calling thread's current scope has its flag set.
bool abort_requested();

// What work stopped on request throws; nobody shows it, as the result is no longer wanted.
extern const char *const ABORT_MESSAGE;

#endif
