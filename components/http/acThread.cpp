// TacEventThread and TacCustomThread over the platform's worker threads and main-thread
// dispatcher. The process-wide dispatcher (the "thread window") is created with the first
// worker object and destroyed with the last, under ThreadWindowLock.
#include "acThread.h"

#include <chrono>
#include <optional>

#include "threads/Application.h"
#include "threads/Dispatcher.h"
#include "threads/Worker.h"
#ifdef BRIVO_HTTP_WITH_INET
#include "inet/WinInet.h"
#endif

namespace {

std::mutex ThreadWindowLock;  // guards ThreadWindowUsers and ThreadWindow
int ThreadWindowUsers = 0;
std::unique_ptr<threads::Dispatcher> ThreadWindow;

threads::Dispatcher& AcquireThreadWindow() {
    std::lock_guard lock(ThreadWindowLock);
    if (ThreadWindowUsers++ == 0) {
        // The first worker is created on the main thread.
        const threads::Application* app = threads::Application::Instance();
        ThreadWindow = std::make_unique<threads::Dispatcher>(
            app != nullptr ? app->MainThreadId() : std::this_thread::get_id(),
            app != nullptr ? app->Wake() : std::make_shared<threads::WakeSignal>());
    }
    return *ThreadWindow;
}

void ReleaseThreadWindow() {
    std::lock_guard lock(ThreadWindowLock);
    if (--ThreadWindowUsers == 0) ThreadWindow.reset();
}

#ifdef BRIVO_HTTP_WITH_INET
// Every wait of a network call on a worker thread is a blocking section: the job lock is
// released meanwhile and abandoning the worker wakes the call. When the worker was abandoned,
// EndWait does not return: ThreadExit ends the thread.
class InetWaitHooks final : public inet::WaitHooks {
  public:
    InetWaitHooks() { inet::SetThreadWaitHooks(this); }
    ~InetWaitHooks() override { inet::SetThreadWaitHooks(nullptr); }
    void BeginWait(const std::function<void()>& wake) override { FSection.emplace(wake); }
    bool EndWait() override {
        if (!FSection) return true;
        // Closed before Leave, which throws when the worker was abandoned.
        struct Reset {
            std::optional<threads::BlockingSection>& section;
            ~Reset() { section.reset(); }
        } reset{FSection};
        FSection->Leave();
        return true;
    }

  private:
    std::optional<threads::BlockingSection> FSection;
};
#endif

}  // namespace

int ThreadPriorityToOS(TThreadPriority Priority) {
    static constexpr int kOS[] = {-15, -2, -1, 0, 1, 2, 15};
    return Priority <= tpTimeCritical ? kOS[Priority] : 0;
}

TThreadPriority OSToThreadPriority(int Value) {
    for (int p = tpIdle; p <= tpTimeCritical; ++p)
        if (ThreadPriorityToOS(static_cast<TThreadPriority>(p)) == Value)
            return static_cast<TThreadPriority>(p);
    return tpNormal;
}

// ---- TacEventThread ----

TacEventThread::TacEventThread(TacCustomThread& AOwner)
    : FOwner(AOwner), FDispatcher(&AcquireThreadWindow()) {
    FThread = std::make_unique<threads::WorkerThread>([this] { Run(); }, FDispatcher->Wake());
}

TacEventThread::~TacEventThread() {
    FThread->RequestStop();
    // Never waits: a running OS thread is abandoned (it was parked or abandoned by the
    // owner already in every normal path), a finished one joined.
    FThread.reset();
    ReleaseThreadWindow();
}

void TacEventThread::Run() {
#ifdef BRIVO_HTTP_WITH_INET
    InetWaitHooks hooks;
#endif
    TacCustomThread* owner = &FOwner;
    // Copies: the calls below must not depend on this object, which the main thread may
    // replace while the worker waits, and an abandoned worker still unwinds through them.
    const TNotifyEvent execute = OnExecute;
    const TNotifyEvent finish = OnFinish;
    const TacThreadMethod exception = OnException;
    if (execute && !owner->OwnerDestroying()) {
        try {
            execute(owner);
        } catch (const threads::ThreadExit&) {
            throw;
        } catch (...) {
            threads::ExitIfAbandoned();
            if (exception && !owner->OwnerDestroying()) Synchronize(exception);
        }
    }
    FJobReturned.store(true, std::memory_order_release);
    if (!finish) return;
    Synchronize([owner, finish, exception] {
        if (owner->OwnerDestroying()) return;
        try {
            finish(owner);
        } catch (...) {
            if (exception && !owner->OwnerDestroying()) exception();
        }
    });
}

void TacEventThread::Resume() {
    if (!FThread->Started())
        FThread->Start();
    else
        FThread->Unpark();
}

void TacEventThread::Suspend() {
    FThread->Park();
}

void TacEventThread::Terminate() {
    FThread->RequestStop();
}

int TacEventThread::WaitFor() {
    if (!FThread->Started() || FThread->Abandoned()) return 0;
    if (threads::IsMainThread()) {
        const int fd = FDispatcher->Wake()->Fd();
        for (;;) {
            threads::Application::ServeQueuedCalls();
            if (FThread->Finished()) break;
            threads::WaitReadable({fd}, -1);
        }
    } else {
        State()->Finished.wait(false);
    }
    FThread->Join();
    return 0;
}

void TacEventThread::Synchronize(const TacThreadMethod& Method) {
    TacCustomThread* owner = &FOwner;
    FDispatcher->Send(Method, [owner] { return owner->OwnerDestroying(); });
}

std::unique_ptr<TacEventThread> TacEventThread::Clone() const {
    auto clone = std::make_unique<TacEventThread>(FOwner);
    clone->SetPriority(Priority());
    clone->OnFinish = OnFinish;
    clone->OnExecute = OnExecute;
    clone->OnException = OnException;
    return clone;
}

std::unique_ptr<TacEventThread> TacEventThread::Recreate() {
    if (Running()) Abandon();
    return Clone();
}

TThreadPriority TacEventThread::Priority() const {
    return OSToThreadPriority(-FThread->Nice());
}

void TacEventThread::SetPriority(TThreadPriority Value) {
    FThread->SetNice(-ThreadPriorityToOS(Value));
}

bool TacEventThread::Terminated() const {
    return FThread->StopRequested();
}
bool TacEventThread::Suspended() const {
    return !FThread->Started() || FThread->Parked();
}
bool TacEventThread::Running() const {
    return FThread->Running();
}
bool TacEventThread::JobReturned() const {
    return FJobReturned.load(std::memory_order_acquire);
}
bool TacEventThread::Abandoned() const {
    return FThread->Abandoned();
}
void TacEventThread::Abandon() {
    FThread->Abandon();
}
bool TacEventThread::IsCurrentThread() const {
    return FThread->IsCurrentThread();
}
std::shared_ptr<threads::WorkerState> TacEventThread::State() const {
    return FThread->State();
}

// ---- TacCustomThread ----

TacCustomThread::TacCustomThread(rtl::TComponent* AOwner)
    : TacComponent(AOwner), FWorker(std::make_unique<TacEventThread>(*this)) {}

TacCustomThread::~TacCustomThread() {
    Destroying();
    std::lock_guard lock(FWorkerLock);
    if (FWorker->Running()) FWorker->Abandon();
    FWorker.reset();
}

bool TacCustomThread::OwnerDestroying() const {
    return IsDestroying() || (Owner() != nullptr && Owner()->IsDestroying());
}

bool TacCustomThread::Execute() {
    Terminate(true);
    FWorker->Resume();
    if (!WaitThread) return true;
    return WaitForWorker();
}

void TacCustomThread::Terminate(bool Hard) {
    if (!FWorker) return;
    if (!Hard) {
        FWorker->Terminate();
        return;
    }
    // A worker that ends itself leaves its object in place until the next Execute.
    if (FWorker->IsCurrentThread()) threads::ExitCurrentThread();
    std::lock_guard lock(FWorkerLock);
    FWorker = FWorker->Recreate();
}

void TacCustomThread::Suspend() {
    FWorker->Suspend();
}

void TacCustomThread::Synchronize(const TacThreadMethod& Method) {
    if (OwnerDestroying()) {
        // Skipped; still a point where a parked worker stops, and an abandoned one ends.
        threads::BlockingSection yield({});
        yield.Leave();
        return;
    }
    FWorker->Synchronize(Method);
}

bool TacCustomThread::Suspended() const {
    return FWorker->Suspended();
}
bool TacCustomThread::Terminated() const {
    return FWorker->Terminated();
}
bool TacCustomThread::Executing() const {
    return FWorker->Running();
}
bool TacCustomThread::JobReturned() const {
    return FWorker->JobReturned();
}
TThreadPriority TacCustomThread::Priority() const {
    return FWorker->Priority();
}
void TacCustomThread::SetPriority(TThreadPriority Value) {
    FWorker->SetPriority(Value);
}

void TacCustomThread::DoWaitTimeoutExpired(bool& TerminateThread) {
    if (OnWaitTimeoutExpired) OnWaitTimeoutExpired(this, TerminateThread);
    if (TerminateThread) Terminate(true);
}

bool TacCustomThread::WaitForWorker() {
    using Clock = std::chrono::steady_clock;
    const std::shared_ptr<threads::WorkerState> state = FWorker->State();
    const auto ended = [&state] {
        return state->Finished.load(std::memory_order_acquire) ||
               state->Abandoned.load(std::memory_order_acquire);
    };
    threads::Application* app = threads::Application::Instance();
    const int wakeFd = threads::Dispatcher::Current()->Wake()->Fd();
    const int limit = WaitTimeout;
    const auto restart = [limit] {
        return limit > 0 ? Clock::now() + std::chrono::milliseconds(limit)
                         : Clock::time_point::max();
    };
    auto deadline = restart();
    for (;;) {
        if (ended()) return true;
        int timeout = -1;
        if (limit > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        const bool woken = app != nullptr ? app->WaitForMessage(timeout) !=
                                                threads::Application::WaitResult::Timeout
                                          : threads::WaitReadable({wakeFd}, timeout) == 0;
        if (!woken) {
            if (limit > 0 && Clock::now() >= deadline) {
                bool terminateThread = true;
                DoWaitTimeoutExpired(terminateThread);
                return !terminateThread;
            }
            continue;
        }
        if (app != nullptr)
            app->ProcessMessages();
        else
            threads::Application::ServeQueuedCalls();
        if (ended() || OwnerDestroying() || (app != nullptr && app->Terminated())) return true;
        // The limit bounds the time without any message, not the length of the transfer.
        deadline = restart();
    }
}
