// Dispatcher: runs calls from other threads on the main thread, synchronously. One exists per
// process at a time (its owner creates it with the first worker and destroys it with the last).
//
// Send queues a call, wakes the main thread through the WakeSignal and blocks the caller until
// the main thread has run it. On the main thread Send runs the call at once. A call whose skip
// test answers True when its turn comes is not run (its sender is still woken); an exception
// from a call is swallowed. On a worker thread the wait is a BlockingSection: the job lock is
// released meanwhile, and abandoning the worker drops its call and wakes it.
//
// Speed: both sides spin briefly before they sleep (the sender while its call runs, the main
// thread after serving calls), so a stream of calls costs about a microsecond each while an
// idle program sleeps in poll/futex.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "WakeSignal.h"

namespace threads {

class Dispatcher {
  public:
    // MainThread is the thread whose loop serves the calls; Wake is signalled for each call.
    Dispatcher(std::thread::id MainThread, std::shared_ptr<WakeSignal> Wake);
    // Drops the calls still queued (their senders are woken).
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // The live dispatcher, or null (read on the main thread, or by a thread whose worker keeps
    // the dispatcher alive).
    static Dispatcher* Current();

    std::thread::id MainThread() const { return FMainThread; }
    bool IsMainThread() const { return std::this_thread::get_id() == FMainThread; }
    const std::shared_ptr<WakeSignal>& Wake() const { return FWake; }

    // Runs Call on the main thread and waits for it (see above). Throws ThreadExit when the
    // calling worker was abandoned during the wait.
    void Send(std::function<void()> Call, std::function<bool()> Skip = {});

    // Main thread: runs the queued calls; after serving any it spins briefly for more.
    // Returns the number of calls run or skipped.
    int ServeQueued();
    bool HasQueued() const { return FQueue.Pending.load(std::memory_order_acquire) > 0; }

  private:
    struct PendingCall;
    std::shared_ptr<PendingCall> Pop();
    static void RunOnMainThread(const std::function<void()>& Call,
                                const std::function<bool()>& Skip);

    const std::thread::id FMainThread;
    const std::shared_ptr<WakeSignal> FWake;
    // The queue: a list threaded through the calls themselves, with its lock and counters in one
    // cache line, so a hand-over moves as few lines between the two cores as it can. A queued
    // call holds a reference to itself (PendingCall::Self) until it is taken off the list.
    struct alignas(64) Queue {
        std::mutex Lock;
        PendingCall* Head = nullptr;
        PendingCall* Tail = nullptr;
        std::atomic<int> Pending{0};
        std::atomic<bool> MainSpinning{false};
    };
    Queue FQueue;
};

}  // namespace threads
