// The job queue's lists and statuses, cancelling in every list, and dispatchers with owned and
// attached workers: order, stopping after the current job, and waiting at destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>
#include "tests/threads/threadtesthelpers.h"
#include "threads/jobqueue.h"

namespace {

// What ran and what was deleted, by job name; jobs report from whichever thread they are on.
class JobLog
{
public:
    void Ran(const std::string &name)
    {
        std::lock_guard<std::mutex> lock(m);
        ran.push_back(name);
    }
    void Deleted(const std::string &name)
    {
        std::lock_guard<std::mutex> lock(m);
        deleted.push_back(name);
    }
    // Returns a copy made under the lock, so a test can compare it while workers go on adding
    // names.
    std::vector<std::string> RanList()
    {
        std::lock_guard<std::mutex> lock(m);
        return ran;
    }
    int TimesRan(const std::string &name)
    {
        std::lock_guard<std::mutex> lock(m);
        return int(std::count(ran.begin(), ran.end(), name));
    }
    int TimesDeleted(const std::string &name)
    {
        std::lock_guard<std::mutex> lock(m);
        return int(std::count(deleted.begin(), deleted.end(), name));
    }
private:
    std::mutex m;
    std::vector<std::string> ran, deleted;
};

// A job that reports to the log when it runs and when it is deleted. Its destructor uses the log,
// so each test declares the JobLog before the queue or dispatcher that may delete the job.
class TestJob : public Job
{
public:
    TestJob(JobLog &log, const std::string &name, Gate *gate = nullptr)
        : Job(name.c_str()), log(log), gate(gate)
    {
    }
    // The base class part is still alive in this destructor body, so GetName can be used here.
    ~TestJob() override { log.Deleted(GetName()); }
    void Run(Worker *worker) override
    {
        // Stored before started is set, so a thread that has seen started can also read the
        // worker.
        ranon = worker;
        started = true;
        // With a gate the job stays in the running state until a test opens it; started is already
        // set, so the test knows when it has got there.
        if (gate)
            gate->WaitOpen();
        // Read after the gate, so a cancel made while the job was held shows up here as
        // JOB_CANCELLED.
        seen = GetStatus();
        // Logged before the throw, so a throwing job still counts as having run.
        log.Ran(GetName());
        if (throws)
            throw throws;
    }
    JobLog &log;
    Gate *gate;
    // Not atomic, so it has to be set before the job is added, when no other thread can run it
    // yet.
    const char *throws = nullptr;
    std::atomic<bool> started{false};
    std::atomic<JobStatus> seen{JOB_UNQUEUED};
    std::atomic<Worker *> ranon{nullptr};
};

// Runs one job of the queue on a thread of its own, as a worker would; opens the job's gate
// before joining.
class RunnerThread
{
public:
    RunnerThread(JobQueue &queue, Gate &gate)
        : gate(gate), thread([&queue] { queue.RunNextJob(nullptr); })
    {
    }
    ~RunnerThread()
    {
        // Must come before the join, which would otherwise wait for ever on a job held at the
        // gate, for example when a failed ASSERT leaves the scope early.
        gate.Open();
        thread.join();
    }
private:
    Gate &gate;
    std::thread thread;
};

// Gives something that must not happen the time to happen. A slow machine can hide a failure this
// way but cannot cause one.
void pause_blocked()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(BLOCKED_MS));
}

} // namespace

TEST(JobQueue, RunsWaitingJobsInOrderAndCompletesThem)
{
    JobLog log;
    JobQueue queue;
    // RunNextJob returns 0 when no job is waiting and 1 when it has run one.
    EXPECT_EQ(queue.RunNextJob(nullptr), 0);

    TestJob *a = new TestJob(log, "a");
    EXPECT_EQ(a->GetStatus(), JOB_UNQUEUED);
    EXPECT_EQ(queue.GetJobStatus(a), JOB_UNQUEUED);
    queue.AddJob(a);
    TestJob *b = new TestJob(log, "b");
    queue.AddJob(b);
    EXPECT_EQ(a->GetStatus(), JOB_WAITING);
    EXPECT_EQ(queue.GetJobStatus(b), JOB_WAITING);

    EXPECT_EQ(queue.RunNextJob(nullptr), 1);
    // The job may still be read after running, because the completed list keeps it until a later
    // AddJob clears it.
    EXPECT_EQ(a->seen, JOB_RUNNING);
    EXPECT_EQ(a->GetStatus(), JOB_COMPLETED);
    EXPECT_EQ(queue.GetJobStatus(a), JOB_COMPLETED);
    EXPECT_EQ(queue.RunNextJob(nullptr), 1);
    EXPECT_EQ(queue.RunNextJob(nullptr), 0);
    EXPECT_EQ(log.RanList(), (std::vector<std::string>{"a", "b"}));
}

TEST(JobQueue, CancelWaitingJobDeletesIt)
{
    JobLog log;
    JobQueue queue;
    TestJob *a = new TestJob(log, "a");
    queue.AddJob(a);
    queue.AddJob(new TestJob(log, "b"));
    // JOB_UNQUEUED here means that the waiting job was taken out and deleted, so the pointer is
    // dead from this line on and only the name is used.
    EXPECT_EQ(queue.CancelJob(a), JOB_UNQUEUED);
    EXPECT_EQ(log.TimesDeleted("a"), 1);
    EXPECT_EQ(queue.CountJobs(JOB_WAITING), 1);
    queue.RunNextJob(nullptr);
    EXPECT_EQ(log.RanList(), std::vector<std::string>{"b"});
}

TEST(JobQueue, CancelJobInNoListChangesNothing)
{
    JobLog log;
    JobQueue queue;
    queue.AddJob(new TestJob(log, "queued"));
    // Lives on the stack and belongs to no list. If CancelJob deleted it, that would be a delete
    // of memory that never came from new.
    TestJob loose(log, "loose");
    EXPECT_EQ(queue.CancelJob(&loose), JOB_UNQUEUED);
    EXPECT_EQ(loose.GetStatus(), JOB_UNQUEUED);
    EXPECT_EQ(log.TimesDeleted("loose"), 0);
    EXPECT_EQ(queue.CountJobs(JOB_WAITING | JOB_RUNNING | JOB_COMPLETED), 1);
}

TEST(JobQueue, CancelRunningJobEndsInCompletedListAsCancelled)
{
    JobLog log;
    Gate gate;
    JobQueue queue;
    TestJob *job = new TestJob(log, "job", &gate);
    queue.AddJob(job);
    {
        RunnerThread runner(queue, gate);
        // The cancel has to find the job running; any earlier and it would be deleted as a waiting
        // job.
        ASSERT_TRUE(eventually([&] { return bool(job->started); }));
        // The result tells where the job is left: it goes on running, and the cancel is only a
        // mark on it.
        EXPECT_EQ(queue.CancelJob(job), JOB_RUNNING);
        gate.Open();
    }
    EXPECT_EQ(job->seen, JOB_CANCELLED) << "the job can notice the request";
    // The two statuses differ on purpose. The queue reports which list holds the job, while the
    // job's own status keeps the cancel after it has finished.
    EXPECT_EQ(queue.GetJobStatus(job), JOB_COMPLETED);
    EXPECT_EQ(job->GetStatus(), JOB_CANCELLED);
    EXPECT_EQ(log.TimesDeleted("job"), 0);
}

TEST(JobQueue, CancelCompletedJobMarksItAndKeepsIt)
{
    JobLog log;
    JobQueue queue;
    TestJob *job = new TestJob(log, "job");
    queue.AddJob(job);
    queue.RunNextJob(nullptr);
    // Cancelling after the run changes the job's own status but neither moves nor deletes it.
    EXPECT_EQ(queue.CancelJob(job), JOB_COMPLETED);
    EXPECT_EQ(job->GetStatus(), JOB_CANCELLED);
    EXPECT_EQ(queue.CountJobs(JOB_COMPLETED), 1);
    EXPECT_EQ(log.TimesDeleted("job"), 0);
}

TEST(JobQueue, AddJobClearsCompletedListButNeverTheNewJob)
{
    JobLog log;
    JobQueue queue;
    queue.AddJob(new TestJob(log, "a"));
    TestJob *again = new TestJob(log, "again");
    queue.AddJob(again);
    queue.RunNextJob(nullptr);
    queue.RunNextJob(nullptr);
    ASSERT_EQ(queue.CountJobs(JOB_COMPLETED), 2);

    // Adding a job deletes those in the completed list, so pointers to "a" and "again" are dead
    // after this call.
    queue.AddJob(new TestJob(log, "c"));
    EXPECT_EQ(log.TimesDeleted("a"), 1);
    EXPECT_EQ(log.TimesDeleted("again"), 1);
    EXPECT_EQ(queue.CountJobs(JOB_COMPLETED), 0);
    EXPECT_EQ(queue.CountJobs(JOB_WAITING), 1);

    // A finished job may be queued again: it leaves the completed list instead of dying.
    queue.RunNextJob(nullptr);
    TestJob *d = new TestJob(log, "d");
    queue.AddJob(d);
    queue.RunNextJob(nullptr);
    // At this point d is itself in the completed list that AddJob clears, so it has to be taken
    // out before the clearing. The zero deletions and the second run show that it was.
    queue.AddJob(d);
    EXPECT_EQ(log.TimesDeleted("d"), 0);
    EXPECT_EQ(d->GetStatus(), JOB_WAITING);
    queue.RunNextJob(nullptr);
    EXPECT_EQ(log.TimesRan("d"), 2);
}

TEST(JobQueue, CountJobsSumsTheMaskedLists)
{
    JobLog log;
    Gate gate;
    JobQueue queue;
    queue.AddJob(new TestJob(log, "done1"));
    queue.AddJob(new TestJob(log, "done2"));
    TestJob *held = new TestJob(log, "running", &gate);
    queue.AddJob(held);
    queue.AddJob(new TestJob(log, "waiting"));
    queue.RunNextJob(nullptr);
    queue.RunNextJob(nullptr);
    // The two ungated jobs have completed, so this thread takes the third and stops at its gate.
    // That leaves one job waiting, one running and two completed. Declared after the queue, the
    // runner is joined before the queue is destroyed.
    RunnerThread runner(queue, gate);
    ASSERT_TRUE(eventually([&] { return bool(held->started); }));

    // The mask is a sum of status bits, and the counts of the chosen lists are added. Mask 8 picks
    // the two completed jobs, and 11 = 1 + 2 + 8 gives 1 + 1 + 2 = 4. Bits that name no list, such
    // as 4 and 16, add nothing.
    const struct { int mask; int expected; } cases[] = {
        {0, 0}, {1, 1}, {2, 1}, {8, 2}, {3, 2}, {11, 4}, {4, 0}, {16, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("mask " + std::to_string(c.mask));
        EXPECT_EQ(queue.CountJobs(c.mask), c.expected);
    }
    gate.Open();
}

TEST(JobQueue, DestructionDeletesWaitingAndCompletedJobs)
{
    JobLog log;
    // On the heap so that it can be deleted halfway and the log read afterwards.
    JobQueue *queue = new JobQueue;
    queue->AddJob(new TestJob(log, "done"));
    queue->AddJob(new TestJob(log, "waiting"));
    queue->RunNextJob(nullptr);
    delete queue;
    EXPECT_EQ(log.TimesDeleted("done"), 1);
    EXPECT_EQ(log.TimesDeleted("waiting"), 1);
    // Destruction deletes a waiting job without running it.
    EXPECT_EQ(log.TimesRan("waiting"), 0);
}

// A second list entry would have the job deleted twice, or while it runs.
TEST(JobQueue, AddingAQueuedJobAgainIsIgnored)
{
    JobLog log;
    Gate gate;
    JobQueue *queue = new JobQueue;
    TestJob *waiting = new TestJob(log, "waiting");
    queue->AddJob(waiting);
    queue->AddJob(waiting);
    EXPECT_EQ(queue->CountJobs(JOB_WAITING), 1);

    TestJob *held = new TestJob(log, "running", &gate);
    queue->AddJob(held);
    // Runs "waiting", which is first in line, so that the runner thread below gets the gated job.
    queue->RunNextJob(nullptr);
    {
        RunnerThread runner(*queue, gate);
        ASSERT_TRUE(eventually([&] { return bool(held->started); }));
        // This time the job is in the running list. A second entry would show up as a waiting job
        // or as a changed status.
        queue->AddJob(held);
        EXPECT_EQ(queue->CountJobs(JOB_WAITING), 0);
        EXPECT_EQ(held->GetStatus(), JOB_RUNNING);
        gate.Open();
    }
    // Only after the runner's scope, as its thread is inside RunNextJob until it has been joined.
    delete queue;
    EXPECT_EQ(log.TimesRan("running"), 1);
    // Whichever step deletes the job, exactly one deletion shows that no second list entry was
    // left behind.
    EXPECT_EQ(log.TimesDeleted("waiting"), 1);
    EXPECT_EQ(log.TimesDeleted("running"), 1);
}

TEST(JobQueue, JobThatThrowsStillCompletes)
{
    JobLog log;
    JobQueue queue;
    TestJob *job = new TestJob(log, "thrower");
    job->throws = "Boom";
    queue.AddJob(job);
    // The exception stops inside RunNextJob, which still counts the job as run and moves it out of
    // the running list.
    EXPECT_EQ(queue.RunNextJob(nullptr), 1);
    EXPECT_EQ(queue.GetJobStatus(job), JOB_COMPLETED);
    EXPECT_EQ(job->GetStatus(), JOB_COMPLETED);
    EXPECT_EQ(queue.CountJobs(JOB_RUNNING), 0);
}

TEST(JobDispatcher, OneWorkerRunsJobsInOrder)
{
    JobLog log;
    Gate gate;
    // Declared after the log and the gate, so it is destroyed first, while its jobs can still
    // report their deletion.
    JobDispatcher dispatcher(1);
    std::vector<TestJob *> jobs;
    std::vector<std::string> names;
    // The first job holds the worker until all are queued, so no AddJob clears a finished one.
    for (int i = 0; i < 5; ++i) {
        names.push_back("job" + std::to_string(i));
        jobs.push_back(new TestJob(log, names.back(), i == 0 ? &gate : nullptr));
        dispatcher.AddJob(jobs.back());
    }
    gate.Open();
    dispatcher.WaitCompletion();
    EXPECT_EQ(log.RanList(), names);
    // They stay in the completed list until the next AddJob.
    EXPECT_EQ(dispatcher.CountJobs(JOB_COMPLETED), 5);
    // RunNextJob(nullptr) would leave this null, so a value proves that a worker ran the job. The
    // loop then checks that it was the same one for all five.
    ASSERT_NE(jobs[0]->ranon.load(), nullptr);
    for (TestJob *job : jobs)
        EXPECT_EQ(job->ranon.load(), jobs[0]->ranon.load());
}

TEST(JobDispatcher, SeveralWorkersRunEveryJobOnce)
{
    JobLog log;
    JobDispatcher dispatcher(4);
    // No pointers are kept, because an AddJob may already delete jobs that have finished.
    for (int i = 0; i < 40; ++i)
        dispatcher.AddJob(new TestJob(log, std::to_string(i)));
    dispatcher.WaitCompletion();
    // With four workers the order of running is open, so the test checks the total and then each
    // name: 40 runs with each name once leaves no room for a repeat.
    std::vector<std::string> ran = log.RanList();
    ASSERT_EQ(ran.size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(log.TimesRan(std::to_string(i)), 1) << i;
}

TEST(JobDispatcher, JobThatThrowsDoesNotStopTheWorker)
{
    JobLog log;
    JobDispatcher dispatcher(1);
    TestJob *thrower = new TestJob(log, "thrower");
    // Set before AddJob, since the worker may start the job at once.
    thrower->throws = "Boom";
    dispatcher.AddJob(thrower);
    dispatcher.AddJob(new TestJob(log, "after"));
    dispatcher.WaitCompletion();
    EXPECT_EQ(log.RanList(), (std::vector<std::string>{"thrower", "after"}));
}

TEST(JobDispatcher, ZeroWorkersQueueUntilAWorkerIsAttached)
{
    JobLog log;
    {
        JobDispatcher dispatcher(0);
        TestJob *job = new TestJob(log, "job");
        dispatcher.AddJob(job);
        pause_blocked();
        EXPECT_FALSE(job->started);
        EXPECT_EQ(dispatcher.CountJobs(JOB_WAITING), 1);
        {
            // A worker attached from outside picks up a job that was queued before it existed.
            // Leaving this scope destroys the worker while the dispatcher lives on.
            Worker worker(&dispatcher);
            ASSERT_TRUE(eventually([&] { return log.TimesRan("job") == 1; }));
            EXPECT_EQ(job->ranon.load(), &worker);
        }
        // With the attached worker gone nothing runs the next job.
        dispatcher.AddJob(new TestJob(log, "orphan"));
        pause_blocked();
        EXPECT_EQ(dispatcher.CountJobs(JOB_WAITING), 1);
    }
    // Checked outside the scope, once the dispatcher's destruction has deleted the job that nobody
    // ran.
    EXPECT_EQ(log.TimesRan("orphan"), 0);
    EXPECT_EQ(log.TimesDeleted("orphan"), 1);
}

TEST(JobDispatcher, DestructionWaitsForTheRunningJob)
{
    JobLog log;
    Gate gate;
    JobDispatcher *dispatcher = new JobDispatcher(1);
    TestJob *job = new TestJob(log, "job", &gate);
    dispatcher->AddJob(job);
    dispatcher->AddJob(new TestJob(log, "next"));
    GateOpener opener(gate);
    // Without this wait the dispatcher could be destroyed before the worker took the job, which
    // would then be deleted without having run.
    ASSERT_TRUE(eventually([&] { return bool(job->started); }));

    std::atomic<bool> destroyed{false};
    // The delete blocks until the job ends, and the job ends only when this thread opens the gate,
    // so the delete needs a thread of its own.
    std::thread killer([&] {
        delete dispatcher;
        destroyed = true;
    });
    pause_blocked();
    EXPECT_FALSE(destroyed);
    gate.Open();
    killer.join();
    EXPECT_EQ(log.TimesRan("job"), 1);
    EXPECT_EQ(log.TimesDeleted("job"), 1);
    EXPECT_EQ(log.TimesDeleted("next"), 1);
}

TEST(Worker, FinishesItsJobBeforeStopping)
{
    JobLog log;
    Gate gate;
    JobDispatcher dispatcher(0);
    Worker worker(&dispatcher);
    TestJob *first = new TestJob(log, "first", &gate);
    dispatcher.AddJob(first);
    dispatcher.AddJob(new TestJob(log, "second"));
    GateOpener opener(gate);
    ASSERT_TRUE(eventually([&] { return bool(first->started); }));

    // Cancel comes while the first job is held at its gate, so the request is in place before the
    // worker can look for another job.
    worker.Cancel();
    gate.Open();
    ASSERT_TRUE(eventually([&] { return dispatcher.CountJobs(JOB_COMPLETED) == 1; }));
    // After this the worker's thread has ended, so the count of "second" can no longer change.
    worker.StopAndWait();
    EXPECT_EQ(first->GetStatus(), JOB_COMPLETED);
    EXPECT_EQ(log.TimesRan("second"), 0);
    EXPECT_EQ(dispatcher.CountJobs(JOB_WAITING), 1) << "waiting jobs stay queued";
}

// A worker attached from outside is not deleted with the dispatcher, but its thread must not
// be left waiting on the dead queue, and deleting it later must be safe.
TEST(Worker, OutlivesItsDispatcherSafely)
{
    JobLog log;
    Gate gate;
    JobDispatcher *dispatcher = new JobDispatcher(0);
    // Created by the test and not by the dispatcher, so the test has to delete it, here after the
    // dispatcher is gone.
    Worker *worker = new Worker(dispatcher);
    TestJob *job = new TestJob(log, "job", &gate);
    dispatcher->AddJob(job);
    GateOpener opener(gate);
    ASSERT_TRUE(eventually([&] { return bool(job->started); }));

    std::atomic<bool> destroyed{false};
    std::thread killer([&] {
        delete dispatcher;
        destroyed = true;
    });
    pause_blocked();
    EXPECT_FALSE(destroyed) << "the attached worker's job must be waited for";
    gate.Open();
    killer.join();
    EXPECT_EQ(log.TimesRan("job"), 1);
    EXPECT_EQ(log.TimesDeleted("job"), 1);
    // The dispatcher's destruction has cleared this link, so deleting the worker below has no dead
    // queue to go back to.
    EXPECT_EQ(worker->GetDispatcher(), nullptr);
    delete worker;
}
