// WorkerThread, its shared state and job lock, and the blocking-wait section.
#include "Worker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace threads {

namespace {

// Set by Routine for the life of the worker's thread and null on every other thread;
// BlockingSection, ExitIfAbandoned and IsCurrentThread read it.
thread_local WorkerState* tCurrentWorker = nullptr;

}  // namespace

// ---- WorkerState ----

void WorkerState::WorkerEnter() {
    std::unique_lock lock(FLock);
    // Parkers go first, so a worker that leaves and re-enters cannot starve them.
    FChanged.wait(lock, [this] { return !FParked && FParkWaiters == 0; });
    FWorkerIn = true;
}

void WorkerState::WorkerLeave() {
    bool wake;
    {
        std::lock_guard lock(FLock);
        FWorkerIn = false;
        // WorkerEnter waits on conditions this leave does not change, so only waiting parkers need
        // a notification.
        wake = FParkWaiters > 0;
    }
    if (wake) FChanged.notify_all();
}

void WorkerState::Park() {
    std::unique_lock lock(FLock);
    // Counting itself as a waiter makes WorkerEnter hold back, so the worker cannot slip back in
    // ahead of this parker.
    ++FParkWaiters;
    FChanged.wait(lock, [this] { return !FWorkerIn && !FParked; });
    --FParkWaiters;
    FParked = true;
}

void WorkerState::Unpark() {
    {
        std::lock_guard lock(FLock);
        FParked = false;
    }
    // Both the worker in WorkerEnter and other parkers may be waiting on this one condition.
    FChanged.notify_all();
}

bool WorkerState::WorkerHoldsLock() {
    std::lock_guard lock(FLock);
    return FWorkerIn;
}

void WorkerState::SetCancel(std::function<void()> cancel) {
    std::lock_guard lock(FCancelLock);
    FCancel = std::move(cancel);
}

void WorkerState::ClearCancel() {
    std::function<void()> old;
    std::lock_guard lock(FCancelLock);
    old.swap(FCancel);  // destroyed after the lock is released
}

void WorkerState::Cancel() {
    std::lock_guard lock(FCancelLock);
    // Runs under the same lock as ClearCancel, so it cannot fire after the section has ended, and
    // clearing it makes it fire at most once.
    if (FCancel) {
        FCancel();
        FCancel = nullptr;
    }
}

// ---- WorkerThread ----

WorkerThread::WorkerThread(std::function<void()> Body, std::shared_ptr<WakeSignal> EndSignal)
    : FState(std::make_shared<WorkerState>()), FBody(std::move(Body)) {
    FState->EndSignal = std::move(EndSignal);
}

WorkerThread::~WorkerThread() {
    if (!FThread.joinable()) {
        // Not joinable means never started, failed to start or already detached; a park this
        // object still holds is released so nothing stays blocked on it.
        if (FParked) FState->Unpark();
        return;
    }
    if (Finished())
        Join();
    else
        Abandon();
}

bool WorkerThread::Start() {
    if (FStarted) return false;
    FStarted = true;
    FState->Running.store(true, std::memory_order_release);
    try {
        // The thread gets its own reference to the state, which keeps the state alive even after
        // this object is gone.
        FThread = std::thread(&WorkerThread::Routine, FState, std::move(FBody));
    } catch (const std::system_error&) {
        // A refused start counts as finished, so Finished() is true and nothing waits for a thread
        // that never ran.
        FState->Running.store(false, std::memory_order_release);
        FState->Finished.store(true, std::memory_order_release);
        return false;
    }
    return true;
}

// The thread holds its own reference to the shared state for as long as it runs.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void WorkerThread::Routine(std::shared_ptr<WorkerState> State, std::function<void()> Body) {
    tCurrentWorker = State.get();
    const auto tid = static_cast<pid_t>(gettid());
    State->Tid.store(tid);
    // The nice value stored before start is applied here; on refusal the real value is read back,
    // with errno cleared because getpriority may return -1 as a valid value.
    const int wanted = State->Nice.load();
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), wanted) != 0) {
        errno = 0;
        const int kept = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        if (errno == 0) State->Nice.store(kept);
    }
    // Blocks while the owner holds a park; if Abandon set the mark in the meantime, the body is
    // skipped.
    State->WorkerEnter();
    try {
        if (!State->Abandoned.load(std::memory_order_acquire)) Body();
    } catch (const ThreadExit&) {
        // The worker ended itself or was abandoned: leave without touching anything else.
    } catch (...) {
        // The body reports its own failures; nothing may escape a thread's routine.
    }
    // ExitCurrentThread may already have released the lock, so it is released only when still
    // held.
    if (State->WorkerHoldsLock()) State->WorkerLeave();
    Body = nullptr;  // the job's captures go before anyone is told that the thread ended
    tCurrentWorker = nullptr;
    State->Running.store(false, std::memory_order_release);
    State->Finished.store(true, std::memory_order_release);
    State->Finished.notify_all();
    if (State->EndSignal) State->EndSignal->Signal();
}

void WorkerThread::Park() {
    if (FParked) return;
    FState->Park();
    FParked = true;
}

void WorkerThread::Unpark() {
    if (!FParked) return;
    FParked = false;
    FState->Unpark();
}

void WorkerThread::Abandon() {
    if (!FThread.joinable()) {
        // Never started (or already let go): it must never run its body.
        FState->Abandoned.store(true, std::memory_order_release);
        Unpark();
        return;
    }
    // Park returns once the worker is at a blocking wait or outside the lock. Cancel then wakes
    // that wait, and Unpark lets Leave re-take the lock, see the mark and throw.
    Park();
    FState->Abandoned.store(true, std::memory_order_release);
    FState->Cancel();
    Unpark();
    FThread.detach();
}

void WorkerThread::Join() {
    if (!FThread.joinable()) return;
    if (FParked) Unpark();
    FThread.join();
}

void WorkerThread::SetNice(int Value) {
    FState->Nice.store(Value);
    const pid_t tid = FState->Tid.load();
    // Before start (tid 0) the value is only stored, and Routine applies it.
    if (tid == 0 || Finished()) return;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), Value) != 0) {
        errno = 0;
        const int kept = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        if (errno == 0) FState->Nice.store(kept);
    }
}

int WorkerThread::Nice() const {
    const pid_t tid = FState->Tid.load();
    if (tid != 0 && !Finished()) {
        errno = 0;
        const int value = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        if (errno == 0) return value;
    }
    return FState->Nice.load();
}

bool WorkerThread::IsCurrentThread() const {
    return tCurrentWorker == FState.get();
}

// ---- Worker-side functions ----

WorkerState* CurrentWorker() {
    return tCurrentWorker;
}

void ExitIfAbandoned() {
    WorkerState* worker = tCurrentWorker;
    if (worker != nullptr && worker->Abandoned.load(std::memory_order_acquire)) throw ThreadExit{};
}

void ExitCurrentThread() {
    if (WorkerState* worker = tCurrentWorker) {
        // With the mark set and the lock released, parkers are not kept waiting, and the check in
        // Routine skips a second release.
        worker->Abandoned.store(true, std::memory_order_release);
        if (worker->WorkerHoldsLock()) worker->WorkerLeave();
    }
    throw ThreadExit{};
}

BlockingSection::BlockingSection(std::function<void()> Cancel)
    : FWorker(tCurrentWorker), FOpen(FWorker != nullptr) {
    if (!FOpen) return;
    // The cancel function is registered before the lock is released, so a thread that parks the
    // worker can always reach it.
    FWorker->SetCancel(std::move(Cancel));
    FWorker->WorkerLeave();
}

BlockingSection::~BlockingSection() {
    if (FOpen) Reenter();
}

void BlockingSection::Reenter() {
    FOpen = false;
    // The cancel function is cleared before re-taking the lock, since that step may block while
    // Abandon holds the park.
    FWorker->ClearCancel();
    FWorker->WorkerEnter();
}

void BlockingSection::Leave() {
    if (!FOpen) return;
    Reenter();
    // The check comes after re-entering, so ThreadExit is thrown with the lock held and Routine
    // releases it.
    if (FWorker->Abandoned.load(std::memory_order_acquire)) throw ThreadExit{};
}

}  // namespace threads
