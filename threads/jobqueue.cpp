// Jobs, the job queue with its three lists, the dispatcher and its worker threads.
// Lock order everywhere: worker lock before queue lock.
#include "threads/jobqueue.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include "support/debug.h"

namespace {

bool remove_first(std::deque<Job *> &list, Job *job)
{
    auto it = std::find(list.begin(), list.end(), job);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

void remove_all(std::deque<Job *> &list, Job *job)
{
    list.erase(std::remove(list.begin(), list.end(), job), list.end());
}

bool contains(const std::deque<Job *> &list, Job *job)
{
    return std::find(list.begin(), list.end(), job) != list.end();
}

} // namespace

Job::Job(const char *name) : status(JOB_UNQUEUED), name(name ? name : "")
{
}

Job::~Job()
{
}

void Job::Run(Worker *)
{
}

JobStatus Job::GetStatus()
{
    return status;
}

void Job::SetStatus(JobStatus newstatus)
{
    status = newstatus;
}

void Job::Cancel()
{
    SetStatus(JOB_CANCELLED);
}

JobQueue::JobQueue() : ThreadCondition()
{
}

JobQueue::~JobQueue()
{
    // Running jobs are left alone: their Run is still executing somewhere.
    Lock();
    while (Job *job = TakeNextJob())
        delete job;
    Unlock();
    DeleteCompletedJobs();
}

void JobQueue::AddJob(Job *job)
{
    Debug[4] << "*** In JobQueue::AddJob" << std::endl;
    QueueJob(job);
}

void JobQueue::QueueJob(Job *job)
{
    if (!job)
        return;
    MutexLock lock(*this);
    JobStatus where = GetJobStatus(job);
    if (where == JOB_WAITING || where == JOB_RUNNING) {
        // A second entry would be deleted twice, or deleted while it runs.
        Debug[2] << "Job " << job->GetName() << " is already queued" << std::endl;
        return;
    }
    remove_all(completed, job);
    // Cleared before the new job goes in, so that a worker finishing it at once cannot
    // have it deleted under its caller.
    DeleteCompletedJobs();
    job->SetStatus(JOB_WAITING);
    waiting.push_back(job);
    Broadcast();
}

JobStatus JobQueue::CancelJob(Job *job)
{
    Lock();
    JobStatus where = GetJobStatus(job);
    switch (where) {
        case JOB_WAITING:
            remove_first(waiting, job);
            Unlock();
            delete job;
            return JOB_UNQUEUED;
        case JOB_RUNNING:
        case JOB_COMPLETED:
            job->SetStatus(JOB_CANCELLED);
            Unlock();
            return where;
        default:
            Unlock();
            return JOB_UNQUEUED;
    }
}

JobStatus JobQueue::GetJobStatus(Job *job)
{
    MutexLock lock(*this);
    if (contains(waiting, job))
        return JOB_WAITING;
    if (contains(running, job))
        return JOB_RUNNING;
    if (contains(completed, job))
        return JOB_COMPLETED;
    return JOB_UNQUEUED;
}

int JobQueue::CountJobs(int mask)
{
    // Locked (recursively) so that a count never reads a list a worker is changing.
    MutexLock lock(*this);
    size_t count = 0;
    if (mask & JOB_WAITING)
        count += waiting.size();
    if (mask & JOB_RUNNING)
        count += running.size();
    if (mask & JOB_COMPLETED)
        count += completed.size();
    return int(count);
}

int JobQueue::RunNextJob(Worker *worker)
{
    Job *job;
    {
        MutexLock lock(*this);
        job = TakeNextJob();
        if (!job)
            return 0;
        job->SetStatus(JOB_RUNNING);
        running.push_back(job);
    }

    // An escaping exception would end the whole program from the worker thread.
    try {
        job->Run(worker);
    } catch (const char *message) {
        Debug[1] << "Job " << job->GetName() << " failed: " << message << std::endl;
    } catch (const std::exception &e) {
        Debug[1] << "Job " << job->GetName() << " failed: " << e.what() << std::endl;
    } catch (...) {
        Debug[1] << "Job " << job->GetName() << " failed" << std::endl;
    }

    MutexLock lock(*this);
    remove_first(running, job);
    Debug[4] << "Moving job to Completed queue" << std::endl;
    completed.push_back(job);
    // A job cancelled while it ran keeps JOB_CANCELLED.
    if (job->GetStatus() == JOB_RUNNING)
        job->SetStatus(JOB_COMPLETED);
    return 1;
}

void JobQueue::DeleteCompletedJobs()
{
    MutexLock lock(*this);
    while (!completed.empty()) {
        Job *job = completed.front();
        remove_all(completed, job);
        delete job;
    }
}

Job *JobQueue::TakeNextJob()
{
    MutexLock lock(*this);
    if (waiting.empty())
        return nullptr;
    Job *job = waiting.front();
    waiting.pop_front();
    return job;
}

JobDispatcher::JobDispatcher(int count) : JobQueue()
{
    for (int i = 0; i < count; ++i)
        workers.push_back(new Worker(this));
}

JobDispatcher::~JobDispatcher()
{
    Debug[4] << "JobDispatcher - deleting completed jobs" << std::endl;
    DeleteCompletedJobs();
    Debug[4] << "JobDispatcher - freeing threads" << std::endl;
    while (!workers.empty()) {
        Worker *worker = workers.front();
        workers.pop_front();
        delete worker;
    }
    // Workers attached from outside are not ours to delete, but their threads must not
    // outlive the queue they wait on.
    for (;;) {
        Lock();
        if (serving.empty()) {
            Unlock();
            break;
        }
        Worker *worker = serving.front();
        serving.pop_front();
        Unlock();
        worker->StopAndWait();
        worker->dispatcher = nullptr;
    }
}

void JobDispatcher::AddJob(Job *job)
{
    Debug[4] << "*** In JobDispatcher::AddJob" << std::endl;
    QueueJob(job);
}

void JobDispatcher::WaitCompletion()
{
    Debug[4] << "JobDispatcher - waiting for job completion" << std::endl;
    Lock();
    while (CountJobs(JOB_WAITING) != 0)
        Wait();
    Unlock();
    for (Worker *worker : workers)
        worker->StopAndWait();
}

void JobDispatcher::Attach(Worker *worker)
{
    MutexLock lock(*this);
    serving.push_back(worker);
}

void JobDispatcher::Detach(Worker *worker)
{
    MutexLock lock(*this);
    serving.erase(std::remove(serving.begin(), serving.end(), worker), serving.end());
}

Worker::Worker(JobDispatcher *dispatcher)
    : ThreadFunction(), PTMutex(), dispatcher(dispatcher), body(this), thread(&body), stopflag(0)
{
    if (dispatcher)
        dispatcher->Attach(this);
    Debug[4] << "Starting worker thread..." << std::endl;
    thread.Start();
}

Worker::~Worker()
{
    Debug[4] << "Worker Thread - waiting for job completion..." << std::endl;
    StopAndWait();
    Debug[4] << "Worker Thread - disposed" << std::endl;
    if (dispatcher)
        dispatcher->Detach(this);
}

int Worker::Body::Entry(PTThread &thread)
{
    return worker->Worker::Entry(thread);
}

int Worker::Entry(PTThread &)
{
    Debug[4] << "Worker thread running..." << std::endl;
    JobDispatcher *queue = dispatcher;
    if (!queue)
        return 0;
    for (;;) {
        queue->Lock();
        while (queue->CountJobs(JOB_WAITING) == 0) {
            queue->Wait();
            if (stopflag) {
                queue->Unlock();
                return 0;
            }
        }
        queue->Unlock();

        // Called directly for the same reason as Body: a job may be waiting already while
        // a derived worker is still being built.
        PTMutex::Lock();
        queue->RunNextJob(this);
        PTMutex::Unlock();

        // Wakes anyone waiting for a change, such as WaitCompletion.
        queue->Lock();
        queue->Broadcast();
        queue->Unlock();

        if (stopflag) {
            Debug[4] << "Worker thread cancelled" << std::endl;
            return 0;
        }
    }
}

void Worker::Cancel()
{
    stopflag = 1;
}

void Worker::StopAndWait()
{
    int running = 0;
    stopflag.compare_exchange_strong(running, 2);
    // The thread may not be waiting yet when a broadcast goes out, so keep sending until it
    // has ended. The worker lock makes each pass wait for a job being run.
    while (!thread.TestFinished()) {
        Lock();
        if (dispatcher) {
            dispatcher->Lock();
            dispatcher->Broadcast();
            dispatcher->Unlock();
        }
        Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
