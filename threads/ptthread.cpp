// Thread object: runs a ThreadFunction, tracks its state and offers two sync channels.
#include "threads/ptthread.h"

int ThreadFunction::Entry(PTThread &thread)
{
    thread.SendSync();
    return 0;
}

PTThread::PTThread(ThreadFunction *body)
    : body(body), handle(), result(0), state(STATE_IDLE), threadid(), haveid(false), entered(false),
      joinable(false)
{
    pthread_attr_init(&attr);
}

PTThread::~PTThread()
{
    if (!TestFinished())
        WaitFinished();
    pthread_attr_destroy(&attr);
}

void *PTThread::LaunchStub(void *arg)
{
    PTThread *t = static_cast<PTThread *>(arg);
    t->tothread.Lock();
    t->threadid = pthread_self();
    t->haveid = true;
    t->tothread.Unlock();
    t->runninglock.Lock();
    t->tothread.Lock();
    t->state = STATE_RUNNING;
    t->entered = true;
    t->tothread.Unlock();
    int r = 0;
    if (t->body)
        r = t->body->Entry(*t);
    t->tothread.Lock();
    t->result = r;
    t->state = STATE_FINISHED;
    // A later thread may be given the same id once this one has been joined.
    t->haveid = false;
    t->tothread.Unlock();
    t->runninglock.Unlock();
    return nullptr;
}

void PTThread::Start()
{
    tothread.Lock();
    result = 0;
    state = STATE_STARTED;
    haveid = false;
    entered = false;
    // Without a thread there is nothing to join: stay idle rather than wait for it forever.
    joinable = pthread_create(&handle, nullptr, LaunchStub, this) == 0;
    if (!joinable)
        state = STATE_IDLE;
    tothread.Unlock();
}

void PTThread::Cancel()
{
    tothread.Lock();
    state = STATE_CANCELLED;
    tothread.Unlock();
}

bool PTThread::TestCancel()
{
    tothread.Lock();
    bool c = (state == STATE_CANCELLED);
    tothread.Unlock();
    return c;
}

bool PTThread::OnThread()
{
    tothread.Lock();
    bool on = haveid && pthread_equal(pthread_self(), threadid);
    tothread.Unlock();
    return on;
}

void PTThread::SendSync()
{
    if (OnThread())
        toowner.Broadcast();
    else
        tothread.Broadcast();
}

void PTThread::WaitSync()
{
    if (OnThread())
        tothread.Wait();
    else
        toowner.Wait();
}

int PTThread::WaitFinished()
{
    tothread.Lock();
    // Decided by the thread, not the state: a cancel request outside a run has no thread.
    bool join = joinable;
    tothread.Unlock();
    if (join)
        pthread_join(handle, nullptr);
    tothread.Lock();
    joinable = false;
    state = STATE_IDLE;
    int r = result;
    tothread.Unlock();
    return r;
}

bool PTThread::TestFinished()
{
    // The recursive running lock would let the thread itself through, to join itself.
    if (OnThread())
        return false;
    if (!runninglock.TryLock())
        return false;
    tothread.Lock();
    if (!joinable) {
        tothread.Unlock();
        runninglock.Unlock();
        return true;
    }
    // Started but not yet in its routine (a cancel request may already be recorded): the
    // thread would block on the running lock we hold, so it must not be joined now.
    if (state == STATE_STARTED || (state == STATE_CANCELLED && !entered)) {
        tothread.Unlock();
        runninglock.Unlock();
        return false;
    }
    pthread_join(handle, nullptr);
    joinable = false;
    state = STATE_IDLE;
    tothread.Unlock();
    runninglock.Unlock();
    return true;
}

int PTThread::GetResult()
{
    tothread.Lock();
    int r = result;
    tothread.Unlock();
    return r;
}
