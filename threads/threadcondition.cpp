// Condition variables over the recursive mutex, and the pending-signal ThreadSync.
#include "threads/threadcondition.h"

ThreadCondition::ThreadCondition() : PTMutex()
{
    pthread_cond_init(&cond, nullptr);
}

ThreadCondition::~ThreadCondition()
{
    pthread_cond_destroy(&cond);
}

void ThreadCondition::Broadcast()
{
    pthread_cond_broadcast(&cond);
}

void ThreadCondition::Wait()
{
    pthread_cond_wait(&cond, &mutex);
}

ThreadSync::ThreadSync() : ThreadCondition(), pending(false) {}

ThreadSync::~ThreadSync() {}

void ThreadSync::Broadcast()
{
    Lock();
    pending = true;
    ThreadCondition::Broadcast();
    Unlock();
}

void ThreadSync::Wait()
{
    Lock();
    // A signal sent before the wait is kept in the flag; spurious wake-ups wait again.
    while (!pending)
        ThreadCondition::Wait();
    pending = false;
    Unlock();
}
