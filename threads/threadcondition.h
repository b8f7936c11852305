// A mutex with a condition variable, and ThreadSync, whose pending flag keeps a signal
// sent before the wait.
#ifndef INKPAIR_THREADCONDITION_H
#define INKPAIR_THREADCONDITION_H

#include "threads/ptmutex.h"

class ThreadCondition : public PTMutex
{
public:
    ThreadCondition();
    ~ThreadCondition() override;
    // The caller should hold the mutex.
    virtual void Broadcast();
    // The caller must hold the mutex.
    virtual void Wait();
protected:
    pthread_cond_t cond;
};

class ThreadSync : public ThreadCondition
{
public:
    ThreadSync();
    ~ThreadSync() override;
    void Broadcast() override;
    void Wait() override;
protected:
    bool pending;
};

#endif
