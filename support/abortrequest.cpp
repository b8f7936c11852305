// The calling thread's abort flag, one per thread.
#include "support/abortrequest.h"

namespace
{
thread_local const std::atomic<bool> *current_flag = nullptr;
}

const char *const ABORT_MESSAGE = "Stopped on request";

AbortScope::AbortScope(const std::atomic<bool> *flag) : previous(current_flag)
{
    current_flag = flag;
}

AbortScope::~AbortScope()
{
    // Scopes must end on the thread that opened them, innermost first, or this puts back a flag
    // that is no longer current.
    current_flag = previous;
}

bool abort_requested()
{
    return current_flag && current_flag->load(std::memory_order_relaxed);
}
