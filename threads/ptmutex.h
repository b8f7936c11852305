// Recursive mutex over POSIX threads, and a scoped lock for it.
#ifndef INKPAIR_PTMUTEX_H
#define INKPAIR_PTMUTEX_H

#include <pthread.h>

class PTMutex
{
public:
    PTMutex();
    virtual ~PTMutex();
    virtual void Lock();
    virtual bool TryLock();
    virtual void Unlock();
protected:
    pthread_mutex_t mutex;
};

class MutexLock
{
public:
    MutexLock(PTMutex &mutex, bool locknow = true);
    ~MutexLock();
    void Lock();
    void Unlock();
private:
    PTMutex &mutex;
    bool locked;
    MutexLock(const MutexLock &) = delete;
    MutexLock &operator=(const MutexLock &) = delete;
};

#endif
