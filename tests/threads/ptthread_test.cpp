// Recursive mutexes, the scoped lock, the ThreadSync protocol and PTThread's lifecycle:
// finishing, joining, cancelling and the two sync channels.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include "tests/threads/threadtesthelpers.h"
#include "threads/ptmutex.h"
#include "threads/ptthread.h"
#include "threads/threadcondition.h"

namespace {

// The mutex is recursive, so a TryLock on the calling thread would succeed even while that thread
// holds it; only another thread can tell. The join comes before taken is read, so a plain bool is
// enough.
bool other_thread_can_lock(PTMutex &m)
{
    bool taken = false;
    std::thread([&] {
        taken = m.TryLock();
        if (taken)
            m.Unlock();
    }).join();
    return taken;
}

// Runs fn on a thread of its own; false when it has not returned by the deadline (the thread
// is then abandoned, as the test has already failed).
bool returns_within(std::function<void()> fn, int ms = DEADLINE_MS)
{
    // Shared by both sides, so a thread that finishes after the deadline still has a live gate to
    // open.
    auto done = std::make_shared<Gate>();
    std::thread([fn, done] {
        fn();
        done->Open();
    }).detach();
    return done->WaitOpenFor(ms);
}

// A body that stays inside Entry until the test opens its gate, so a test can look at the thread
// while it is surely running. It has to outlive the PTThread that uses it.
class GatedBody : public ThreadFunction
{
public:
    explicit GatedBody(int value = 0) : value(value) {}
    int Entry(PTThread &) override
    {
        entered = true;
        gate.WaitOpen();
        done = true;
        return value;
    }
    Gate gate;
    std::atomic<bool> entered{false};
    std::atomic<bool> done{false};
    int value;
};

} // namespace

TEST(PTMutex, IsRecursiveAndExcludesOtherThreads)
{
    PTMutex m;
    m.Lock();
    EXPECT_TRUE(m.TryLock()) << "the holder may lock again";
    EXPECT_FALSE(other_thread_can_lock(m));
    m.Unlock();
    // Two locks and one unlock leave the mutex held.
    EXPECT_FALSE(other_thread_can_lock(m)) << "each lock needs its unlock";
    m.Unlock();
    EXPECT_TRUE(other_thread_can_lock(m));
}

TEST(MutexLock, HoldsTheLockForItsScope)
{
    PTMutex m;
    {
        MutexLock lock(m);
        EXPECT_FALSE(other_thread_can_lock(m));
        // The scoped lock can be released and taken again; held once more at the end of the scope,
        // it is released by the destructor.
        lock.Unlock();
        EXPECT_TRUE(other_thread_can_lock(m));
        lock.Lock();
        EXPECT_FALSE(other_thread_can_lock(m));
    }
    EXPECT_TRUE(other_thread_can_lock(m));
    // With false the lock object starts without holding the mutex.
    MutexLock deferred(m, false);
    EXPECT_TRUE(other_thread_can_lock(m));
}

TEST(ThreadSync, EarlySignalIsKeptAndSeveralCountAsOne)
{
    ThreadSync sync;
    // Sent before the waiter exists. The three signals merge into one, so they free the first Wait
    // and not the second.
    sync.Broadcast();
    sync.Broadcast();
    sync.Broadcast();
    std::atomic<int> woken{0};
    std::thread waiter([&] {
        sync.Wait();
        woken = 1;
        sync.Wait();
        woken = 2;
    });
    EXPECT_TRUE(eventually([&] { return woken == 1; })) << "a signal sent before Wait is lost";
    std::this_thread::sleep_for(std::chrono::milliseconds(BLOCKED_MS));
    EXPECT_EQ(woken, 1) << "the second Wait must block until the next Broadcast";
    sync.Broadcast();
    EXPECT_TRUE(eventually([&] { return woken == 2; }));
    // Repeated, because signals can merge and a waiter still in its first Wait needs two separate
    // ones.
    while (woken < 2) {   // frees the waiter if a check above failed
        sync.Broadcast();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
}

TEST(PTThread, TestFinishedOnThreadNeverStartedIsTrue)
{
    GatedBody body;
    PTThread thread(&body);
    // With no run to wait for, the thread counts as finished, so a caller polling for the end does
    // not wait for ever.
    EXPECT_TRUE(thread.TestFinished());
    EXPECT_FALSE(body.entered);
}

TEST(PTThread, TestFinishedFollowsTheBody)
{
    GatedBody body(42);
    PTThread thread(&body);
    thread.Start();
    ASSERT_TRUE(eventually([&] { return bool(body.entered); }));
    EXPECT_FALSE(thread.TestFinished()) << "must answer at once while the body runs";
    body.gate.Open();
    // Polled, because the thread needs a moment to finish after the gate opens.
    EXPECT_TRUE(eventually([&] { return thread.TestFinished(); }));
    EXPECT_EQ(thread.GetResult(), 42);
    EXPECT_TRUE(thread.TestFinished()) << "a joined thread is not joined again";
}

TEST(PTThread, WaitFinishedReturnsTheResultAndTheThreadCanRunAgain)
{
    class Counter : public ThreadFunction
    {
    public:
        // The second run returns 2, so a result left over from the first would be noticed.
        int Entry(PTThread &) override { return ++runs; }
        int runs = 0;
    } body;
    PTThread thread(&body);
    thread.Start();
    EXPECT_EQ(thread.WaitFinished(), 1);
    thread.Start();
    EXPECT_EQ(thread.WaitFinished(), 2);
    EXPECT_TRUE(thread.TestFinished());
}

// Polling straight after Start hits the window before the routine takes its running lock;
// joining there would deadlock.
TEST(PTThread, PollingRightAfterStartOrCancelNeverHangs)
{
    ThreadFunction trivial;   // its SendSync lands on a channel nobody waits on
    for (int i = 0; i < 200; ++i) {
        PTThread thread(&trivial);
        thread.Start();
        // Odd passes add a cancel, so both cases meet the early window 100 times each.
        if (i % 2)
            thread.Cancel();
        ASSERT_TRUE(eventually([&] { return thread.TestFinished(); })) << "pass " << i;
    }
}

TEST(PTThread, DestructionWaitsForTheRunningBody)
{
    GatedBody body;
    PTThread *thread = new PTThread(&body);
    thread->Start();
    ASSERT_TRUE(eventually([&] { return bool(body.entered); }));
    std::atomic<bool> destroyed{false};
    // Deleting waits for the body, which waits for the gate, so doing it on this thread would
    // block the test before it could open the gate.
    std::thread killer([&] {
        delete thread;
        destroyed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(BLOCKED_MS));
    EXPECT_FALSE(destroyed);
    body.gate.Open();
    killer.join();
    EXPECT_TRUE(body.done);
}

TEST(PTThread, CancelIsARequestTheBodyReads)
{
    class Poller : public ThreadFunction
    {
    public:
        int Entry(PTThread &thread) override
        {
            entered = true;
            while (!thread.TestCancel())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 7;
        }
        std::atomic<bool> entered{false};
    } body;
    PTThread thread(&body);
    thread.Start();
    ASSERT_TRUE(eventually([&] { return bool(body.entered); }));
    EXPECT_FALSE(thread.TestCancel());
    thread.Cancel();
    // The value 7 shows that the body returned by itself after reading the request; Cancel did not
    // end the thread by force.
    EXPECT_EQ(thread.WaitFinished(), 7);
    // The request does not outlast the run it was meant for.
    EXPECT_FALSE(thread.TestCancel());
}

// A cancel request outside a run has no system thread behind it to join.
TEST(PTThread, CancelOutsideARunIsHarmless)
{
    GatedBody body;
    {
        PTThread never(&body);
        never.Cancel();
        EXPECT_TRUE(never.TestFinished());
    }
    {
        PTThread once(&body);
        // Opened before Start, so the body passes straight through.
        body.gate.Open();
        once.Start();
        once.WaitFinished();
        // WaitFinished has already joined this thread, so a second join would be an error.
        once.Cancel();
        EXPECT_TRUE(once.TestFinished());
    }
    {
        PTThread cancelled(&body);
        cancelled.Cancel();
    }   // destruction must not wait for or join anything
}

TEST(PTThread, DefaultBodySignalsItsOwner)
{
    ThreadFunction body;
    PTThread thread(&body);
    thread.Start();
    // Waits on a helper thread, so a missing signal fails the test at the deadline instead of
    // hanging it.
    EXPECT_TRUE(returns_within([&] { thread.WaitSync(); }));
    thread.WaitFinished();
}

TEST(PTThread, SyncChannelsRunBothWays)
{
    class PingPong : public ThreadFunction
    {
    public:
        int Entry(PTThread &thread) override
        {
            thread.WaitSync();   // the owner's signal, possibly sent before this wait
            pinged = true;
            thread.SendSync();
            return 0;
        }
        std::atomic<bool> pinged{false};
    } body;
    PTThread thread(&body);
    thread.Start();
    thread.SendSync();
    // Both sides call the same two methods, and the calling thread decides the channel. If the
    // signal sent above came back to the owner, this wait could end before the body had set
    // pinged.
    EXPECT_TRUE(returns_within([&] { thread.WaitSync(); }));
    EXPECT_TRUE(body.pinged);
    thread.WaitFinished();
}
