// The worker-thread machinery of the download component: TacEventThread (one worker, one OS
// thread) and TacCustomThread (the component that owns exactly one worker at a time and runs
// the job on a fresh one at every Execute). Calls from a worker to the main thread go through
// the process-wide dispatcher, which exists while at least one worker object lives.
//
// Ending a worker "at once" abandons it: the OS thread is marked, its blocking wait is woken,
// and from then on it touches nothing of its component (see threads/Worker.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "acClasses.h"

namespace threads {
class Dispatcher;
class WorkerThread;
class WorkerState;
}  // namespace threads

enum TThreadPriority : uint8_t {
    tpIdle,
    tpLowest,
    tpLower,
    tpNormal,
    tpHigher,
    tpHighest,
    tpTimeCritical,
};

// The OS priority of each TThreadPriority (the nice value of the thread is its negative).
int ThreadPriorityToOS(TThreadPriority Priority);
// The TThreadPriority whose OS priority equals Value; tpNormal when none does.
TThreadPriority OSToThreadPriority(int Value);

using TacThreadMethod = std::function<void()>;
using TacThreadWaitTimeoutExpired =
    std::function<void(rtl::TObject* Sender, bool& TerminateThread)>;

class TacCustomThread;

// One worker: an OS thread, created suspended, and the job it runs.
class TacEventThread : public rtl::TObject {
  public:
    explicit TacEventThread(TacCustomThread& AOwner);
    ~TacEventThread() override;
    std::string ClassName() const override { return "TacEventThread"; }

    // Starts a worker that was never started; releases a worker parked by Suspend.
    void Resume();
    // Parks the worker: takes its job lock and keeps it, so that it stays at its next blocking
    // wait (or never starts). Called on the main thread.
    void Suspend();
    // Asks the job to stop at its next check point.
    void Terminate();
    // Waits for the OS thread to end; on the main thread queued calls are served meanwhile.
    int WaitFor();
    // Runs Method on the main thread and waits for it; at once when called on the main thread.
    void Synchronize(const TacThreadMethod& Method);
    // A new suspended worker for the same owner with this one's priority and events.
    std::unique_ptr<TacEventThread> Clone() const;
    // Ends this worker at once (a running OS thread is abandoned) and returns its clone.
    std::unique_ptr<TacEventThread> Recreate();

    TThreadPriority Priority() const;
    void SetPriority(TThreadPriority Value);

    bool Terminated() const;
    bool Suspended() const;    // not started yet, or parked
    bool Running() const;      // the OS thread is inside its run
    bool JobReturned() const;  // the job has returned; the finish step is due or running
    bool Abandoned() const;
    TacCustomThread& Owner() const { return FOwner; }

    TNotifyEvent OnExecute;       // the job, called on the worker with the owner as Sender
    TacThreadMethod OnException;  // the job or the finish step raised
    TNotifyEvent OnFinish;        // the finish step, run on the main thread

    // Parks (unless parked already) and abandons a running OS thread.
    void Abandon();
    // True when called on this worker's own OS thread.
    bool IsCurrentThread() const;
    // The state the OS thread shares (it outlives this object).
    std::shared_ptr<threads::WorkerState> State() const;

  private:
    void Run();  // the OS thread's work, with the job lock held

    TacCustomThread& FOwner;
    threads::Dispatcher* FDispatcher;  // the process-wide one, alive while this worker lives
    std::atomic<bool> FJobReturned{false};
    std::unique_ptr<threads::WorkerThread> FThread;
};

// A component that owns exactly one worker at a time.
class TacCustomThread : public TacComponent {
  public:
    explicit TacCustomThread(rtl::TComponent* AOwner);
    ~TacCustomThread() override;
    std::string ClassName() const override { return "TacCustomThread"; }

    // Runs the job once on a fresh worker; with WaitThread, blocks (processing messages) until
    // it ends. False only when a wait time-out stopped the worker.
    bool Execute();
    // Hard: the worker is ended at once and a fresh one takes its place (called on the
    // worker's own thread, the worker ends itself). Otherwise the job is asked to stop.
    void Terminate(bool Hard);
    // Parks the running worker (see TacEventThread::Suspend).
    void Suspend();
    // Nothing while the owner is being destroyed; else the worker's Synchronize.
    void Synchronize(const TacThreadMethod& Method);

    bool Suspended() const;
    bool Terminated() const;
    bool Executing() const;
    bool JobReturned() const;
    TThreadPriority Priority() const;
    void SetPriority(TThreadPriority Value);

    // The current worker; replaced at every Execute. Set its OnExecute, OnException and
    // OnFinish: clones carry them over.
    TacEventThread& Worker() const { return *FWorker; }

    bool WaitThread = false;
    int WaitTimeout = 0;  // milliseconds; 0 = no limit
    TacThreadWaitTimeoutExpired OnWaitTimeoutExpired;

    // True while the owning component (or this one) is being destroyed.
    bool OwnerDestroying() const;

  protected:
    virtual void DoWaitTimeoutExpired(bool& TerminateThread);

  private:
    bool WaitForWorker();

    std::mutex FWorkerLock;  // guards replacement of FWorker
    std::unique_ptr<TacEventThread> FWorker;
};
