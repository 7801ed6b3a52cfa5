// WorkerThread: one OS thread that runs one body, created suspended, and the rules by which
// other threads stop it without ever freeing memory under it.
//
// The job lock. The worker holds its job lock while it runs job code and releases it around
// every blocking wait (network calls, file reads, Synchronize). Another thread may take it
// (Park): the worker then stays at its next blocking wait, or does not start. Abandon parks
// the worker (unless the caller parked it already), marks it abandoned, wakes its blocking wait
// through the cancel function the wait registered, releases the lock and detaches the thread.
// When the worker leaves its wait it re-takes the lock, sees the mark and exits by throwing
// ThreadExit, which only the thread's top routine catches. Everything the OS thread touches
// from then on (flags, lock, the registered cancel function, the end signal) lives in a state
// object that the thread shares, so the WorkerThread and its owner may be destroyed at once.
//
// Blocking waits on a worker thread (the cancel interface used by the network layer):
//
//     threads::BlockingSection wait([handle] { handle->WakeFromAnyThread(); });
//     ... sleep (poll, futex, read) ...
//     wait.Leave();  // re-takes the job lock; throws ThreadExit when the worker was abandoned
//
// The cancel function is called at most once, from another thread, while the section is open;
// it must only wake the sleeper (e.g. curl_multi_wakeup, an eventfd write) and must not block.
// On a thread that is not a worker a BlockingSection does nothing.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "WakeSignal.h"

namespace threads {

// Ends the current worker thread. Deliberately not derived from std::exception; code between a
// blocking wait and the thread's top routine must let it pass (a `catch (...)` rethrows it).
struct ThreadExit {};

// The state a worker's OS thread shares with the threads that control it.
class WorkerState {
  public:
    std::atomic<bool> StopRequested{false};  // the job should stop at its next check point
    std::atomic<bool> Running{false};        // started and not yet at the end of its routine
    std::atomic<bool> Finished{false};       // the routine has ended
    std::atomic<bool> Abandoned{false};      // nothing may touch the owner any more
    std::atomic<int> Nice{0};                // wanted (before start) or kept nice value
    std::atomic<pid_t> Tid{0};               // kernel thread id once started

    // The job lock (see above).
    void WorkerEnter();
    void WorkerLeave();
    void Park();
    void Unpark();
    bool WorkerHoldsLock();

    // The cancel function of the open blocking wait.
    void SetCancel(std::function<void()> cancel);
    void ClearCancel();
    void Cancel();

    std::shared_ptr<WakeSignal> EndSignal;  // signalled when the routine ends

  private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FWorkerIn = false;
    bool FParked = false;
    int FParkWaiters = 0;

    std::mutex FCancelLock;
    std::function<void()> FCancel;
};

class WorkerThread {
  public:
    // Body runs on the new thread with the job lock held. EndSignal (may be null) is signalled
    // when the thread's routine ends.
    WorkerThread(std::function<void()> Body, std::shared_ptr<WakeSignal> EndSignal);
    // Never waits: a finished thread is joined, a running one is abandoned.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Creates the OS thread; False when the system refuses (the worker then never runs).
    bool Start();
    bool Started() const { return FStarted; }
    bool Running() const { return FState->Running.load(std::memory_order_acquire); }
    bool Finished() const { return FState->Finished.load(std::memory_order_acquire); }
    bool Abandoned() const { return FState->Abandoned.load(std::memory_order_acquire); }
    void RequestStop() { FState->StopRequested.store(true, std::memory_order_release); }
    bool StopRequested() const { return FState->StopRequested.load(std::memory_order_acquire); }

    // Takes the job lock and keeps it (see above); no-op when held by this object already.
    void Park();
    void Unpark();
    bool Parked() const { return FParked; }
    // Parks, marks abandoned, cancels the blocking wait, releases, detaches. Idempotent.
    void Abandon();
    // Joins a finished thread (waits for it to end when it is still running).
    void Join();

    // The thread's nice value: applied at once when it runs, else stored and applied when it
    // starts. Reads back what the thread has (a refused change leaves the old value).
    void SetNice(int Value);
    int Nice() const;

    const std::shared_ptr<WorkerState>& State() const { return FState; }
    // True when called on this worker's own thread.
    bool IsCurrentThread() const;

  private:
    static void Routine(std::shared_ptr<WorkerState> State, std::function<void()> Body);

    std::shared_ptr<WorkerState> FState;
    std::function<void()> FBody;
    std::thread FThread;
    bool FStarted = false;
    bool FParked = false;
};

// The state of the worker running on the calling thread, or null.
WorkerState* CurrentWorker();
inline bool OnWorkerThread() {
    return CurrentWorker() != nullptr;
}

// Throws ThreadExit when the calling worker was abandoned (for code that caught an exception
// and is about to act on the owner).
void ExitIfAbandoned();
// Ends the calling worker thread at once (throws ThreadExit); the job lock is released.
[[noreturn]] void ExitCurrentThread();

// A blocking wait on a worker thread (see above).
class BlockingSection {
  public:
    explicit BlockingSection(std::function<void()> Cancel);
    // Re-takes the job lock when Leave was not called (no throw while unwinding).
    ~BlockingSection();
    BlockingSection(const BlockingSection&) = delete;
    BlockingSection& operator=(const BlockingSection&) = delete;

    // Ends the wait: re-takes the job lock; throws ThreadExit when the worker was abandoned.
    void Leave();

  private:
    void Reenter();
    WorkerState* FWorker;
    bool FOpen;
};

}  // namespace threads
