// Runs an outside program (Ghostscript) so that it can never outlive us: it gets a process
// group of its own and dies with the thread that started it, and its CPU time is limited in
// the child itself, so the limit holds even when we are gone.
#ifndef INKPAIR_CHILDPROCESS_H
#define INKPAIR_CHILDPROCESS_H

#include <cstdint>
#include <string>
#include <vector>

struct ChildResult
{
    bool started;       // false: the program could not be found or started (reason says why)
    bool timedout;      // stopped after the time limit
    bool aborted;       // stopped because the thread's abort request was set
    int status;         // exit status when it ended by itself, -1 when killed by a signal
    int signal;         // the signal that ended it, 0 when none
    std::string output; // what it wrote to stdout and stderr (up to 64 KiB)
    std::string reason; // why it could not be started
};

// args[0] is looked up on PATH; environment entries named in override replace ours
// ("NAME=value"). The limit applies to wall-clock time here and to CPU time in the child.
// The calling thread's abort request (support/abortrequest.h) stops the child too. A
// memorylimit above 0 caps the child's address space (bytes), so that its allocations fail
// instead of taking the machine's memory.
ChildResult run_child(const std::vector<std::string> &args, const std::vector<std::string> &override,
                      int timeoutseconds, uint64_t memorylimit = 0);

// The address space an outside program may have: 2 GiB or half the machine's memory,
// whichever is less.
uint64_t child_memory_limit();

// Async-signal-safe: kills the process group of every child still running. For signal
// handlers of a program about to end (the children would die with us anyway).
void kill_running_children();

#endif
