// Long work runs as jobs on worker threads: a JobQueue keeps waiting, running and completed
// jobs under one lock, a Worker takes them one at a time, and a JobDispatcher is a queue that
// owns a pool of workers.
#ifndef INKPAIR_JOBQUEUE_H
#define INKPAIR_JOBQUEUE_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include "threads/ptmutex.h"
#include "threads/ptthread.h"
#include "threads/threadcondition.h"

// Single bits: the queue's list masks use the same values.
enum JobStatus : int32_t
{
    JOB_WAITING = 1,
    JOB_RUNNING = 2,
    JOB_CANCELLED = 4,
    JOB_COMPLETED = 8,
    JOB_UNQUEUED = 16
};

class Worker;
class JobDispatcher;

class Job
{
public:
    Job(const char *name = nullptr);
    virtual ~Job();
    // Runs on the worker thread without the queue lock; may poll GetStatus for
    // JOB_CANCELLED and return early.
    virtual void Run(Worker *worker);
    virtual JobStatus GetStatus();
    // The queue calls this only while holding its own lock.
    virtual void SetStatus(JobStatus status);
    virtual void Cancel();
    const char *GetName() const { return name.c_str(); }
protected:
    // Written under the queue lock but read by the job without it, hence atomic.
    std::atomic<JobStatus> status;
    std::string name;
private:
    Job(const Job &) = delete;
    Job &operator=(const Job &) = delete;
};

// A job added to a queue belongs to the queue: it is deleted when cancelled while waiting,
// when the completed list is cleared, or when the queue is destroyed (unless it is running).
class JobQueue : public ThreadCondition
{
public:
    JobQueue();
    ~JobQueue() override;
    virtual void AddJob(Job *job);
    // 16 when the job was waiting (and is now deleted) or in no list, else 2 or 8.
    virtual JobStatus CancelJob(Job *job);
    // The list the job is in: 1, 2, 8, or 16 for none.
    virtual JobStatus GetJobStatus(Job *job);
    // Sum of the list sizes selected by the bits 1 (waiting), 2 (running), 8 (completed).
    virtual int CountJobs(int mask);
    // Runs the first waiting job on the calling thread: 0 if none was waiting, else 1.
    int RunNextJob(Worker *worker);
    void DeleteCompletedJobs();
    // Removes and returns the first waiting job, or nullptr.
    Job *TakeNextJob();
protected:
    void QueueJob(Job *job);
    std::deque<Job *> waiting;
    std::deque<Job *> running;
    std::deque<Job *> completed;
};

class JobDispatcher : public JobQueue
{
public:
    JobDispatcher(int workers = 0);
    ~JobDispatcher() override;
    void AddJob(Job *job) override;
    // Waits until no job is waiting, then stops every worker of the pool.
    virtual void WaitCompletion();
protected:
    std::deque<Worker *> workers;   // owned
private:
    friend class Worker;
    // Every worker serving this dispatcher, owned or attached from outside; those still here
    // at destruction are stopped and detached so that no thread is left on a dead queue.
    std::deque<Worker *> serving;
    void Attach(Worker *worker);
    void Detach(Worker *worker);
};

// A thread serving a dispatcher. The worker lock (the PTMutex base) is held while a job runs
// and is always taken before the queue lock.
class Worker : public ThreadFunction, public PTMutex
{
public:
    Worker(JobDispatcher *dispatcher);
    ~Worker() override;
    // The worker loop. Final: the thread runs it through a body of its own (below).
    int Entry(PTThread &thread) final;
    // Asks the worker to stop once it is woken; it finishes the job it is running first.
    virtual void Cancel();
    // Stops the worker and waits until its thread has ended.
    virtual void StopAndWait();
    JobDispatcher *GetDispatcher() const { return dispatcher; }
protected:
    JobDispatcher *dispatcher;   // not owned; cleared when the dispatcher goes first
private:
    // The thread starts inside this constructor, while a derived class (CMTransformWorker)
    // is still being built around it; the body reaches the loop without reading the
    // worker's virtual table, which that class's constructor is rewriting.
    class Body : public ThreadFunction
    {
    public:
        explicit Body(Worker *worker) : worker(worker) {}
        int Entry(PTThread &thread) override;
    private:
        Worker *worker;
    };
    Body body;
protected:
    PTThread thread;
    std::atomic<int> stopflag;   // 0 keep running, non-zero stop
private:
    friend class JobDispatcher;
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;
};

#endif
