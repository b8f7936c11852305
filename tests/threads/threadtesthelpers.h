// Small helpers for the thread tests, built on the standard library only so that the code
// under test never checks itself: a gate a test opens, and waits with a deadline.
#ifndef INKPAIR_THREADTESTHELPERS_H
#define INKPAIR_THREADTESTHELPERS_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Blocks its waiters until the test opens it.
class Gate
{
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
    void WaitOpen()
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return open; });
    }
    bool WaitOpenFor(int ms)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return open; });
    }
    bool IsOpen()
    {
        std::lock_guard<std::mutex> lock(m);
        return open;
    }
private:
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
};

// Opens the gate when it goes out of scope, so that a failed assertion cannot leave a
// thread blocked behind it while destructors wait for that thread.
class GateOpener
{
public:
    explicit GateOpener(Gate &gate) : gate(gate) {}
    ~GateOpener() { gate.Open(); }
private:
    Gate &gate;
};

// Generous: only a hung or lost wake-up should ever reach it.
const int DEADLINE_MS = 10000;
// How long a blocked call is watched to see that it stays blocked.
const int BLOCKED_MS = 50;

// Polls the condition until it holds or the deadline passes.
inline bool eventually(std::function<bool()> cond, int ms = DEADLINE_MS)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

#endif
