// A thread object with a start/run/finish state and two one-way ThreadSync channels
// between the thread and its owner.
#ifndef INKPAIR_PTTHREAD_H
#define INKPAIR_PTTHREAD_H

#include <pthread.h>
#include "threads/threadcondition.h"

class PTThread;

class ThreadFunction
{
public:
    ThreadFunction() {}
    virtual ~ThreadFunction() {}
    virtual int Entry(PTThread &thread);
};

class PTThread
{
public:
    enum { STATE_IDLE = 0, STATE_STARTED, STATE_RUNNING, STATE_FINISHED, STATE_CANCELLED };
    PTThread(ThreadFunction *body);
    ~PTThread();
    void Start();
    void Cancel();
    bool TestCancel();
    void SendSync();
    void WaitSync();
    int WaitFinished();
    bool TestFinished();
    int GetResult();
private:
    static void *LaunchStub(void *arg);
    bool OnThread();
    ThreadFunction *body;
    pthread_t handle;
    ThreadSync tothread;   // its mutex also guards state and result
    ThreadSync toowner;
    pthread_attr_t attr;
    PTMutex runninglock;
    int result;
    int state;
    pthread_t threadid;
    bool haveid;
    bool entered;   // the routine holds or has held the running lock
    bool joinable;  // a system thread was created and has not been joined yet
    PTThread(const PTThread &) = delete;
    PTThread &operator=(const PTThread &) = delete;
};

#endif
