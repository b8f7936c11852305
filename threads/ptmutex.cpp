// Recursive mutex: code that holds a lock may call operations that take it again.
#include "threads/ptmutex.h"
#include "support/debug.h"

// Wraps a recursive POSIX mutex and adds a scoped lock that remembers whether it holds a level of
// its own, so its destructor gives back only what is still held.
PTMutex::PTMutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

PTMutex::~PTMutex()
{
    Debug[4] << "In PTMutex destructor..." << std::endl;
    pthread_mutex_destroy(&mutex);
}

void PTMutex::Lock()
{
    pthread_mutex_lock(&mutex);
}

bool PTMutex::TryLock()
{
    return pthread_mutex_trylock(&mutex) == 0;
}

void PTMutex::Unlock()
{
    pthread_mutex_unlock(&mutex);
}

MutexLock::MutexLock(PTMutex &m, bool locknow) : mutex(m), locked(false)
{
    if (locknow)
        Lock();
}

MutexLock::~MutexLock()
{
    if (locked)
        mutex.Unlock();
}

void MutexLock::Lock()
{
    // The flag makes repeated calls count once: after Lock, Lock, Unlock this object holds
    // nothing, although the mutex itself would nest.
    if (!locked) {
        mutex.Lock();
        locked = true;
    }
}

void MutexLock::Unlock()
{
    if (locked) {
        mutex.Unlock();
        locked = false;
    }
}
