// The application object: main thread identity, serving queued calls, the GUI backend hook.
#include "Application.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <vector>

#include "Dispatcher.h"
#include "Worker.h"
#include "rtl/Exceptions.h"

namespace threads {

namespace {

// The single live application object; the constructor's compare-exchange from null makes it the
// only one, and the destructor resets it.
std::atomic<Application*> gApplication{nullptr};
constexpr int kBackendSliceMs = 10;

}  // namespace

Application::Application()
    : FMainThread(std::this_thread::get_id()), FWake(std::make_shared<WakeSignal>()) {
    Application* expected = nullptr;
    // A second constructor call throws here and leaves the registered object in place; its
    // destructor never runs, so it cannot clear the slot.
    if (!gApplication.compare_exchange_strong(expected, this))
        throw rtl::Exception("An application object exists already");
}

Application::~Application() {
    gApplication.store(nullptr);
}

Application* Application::Instance() {
    return gApplication.load(std::memory_order_acquire);
}

int Application::ServeQueuedCalls() {
    // With no dispatcher there are no calls to run, but the descriptor is still drained so that it
    // stops reading as readable and a watcher does not fire over and over.
    if (Dispatcher* dispatcher = Dispatcher::Current()) return dispatcher->ServeQueued();
    if (Application* app = Instance()) app->FWake->Drain();
    return 0;
}

bool Application::ProcessMessages() {
    // Queued calls go first, then the backend's events; either one running makes the result true.
    bool any = ServeQueuedCalls() > 0;
    if (FBackend != nullptr && FBackend->ProcessPendingEvents()) any = true;
    return any;
}

Application::WaitResult Application::WaitForMessage(int TimeoutMs) {
    // Send skips signalling while the main thread spins, so a call can be queued with the wake
    // descriptor unreadable; reporting Woken at once keeps that call from waiting out a whole
    // sleep.
    if (Dispatcher* dispatcher = Dispatcher::Current(); dispatcher && dispatcher->HasQueued())
        return WaitResult::Woken;
    const int input = FBackend != nullptr ? FBackend->InputFd() : -1;
    const bool slices = FBackend != nullptr && input < 0;
    int timeout = TimeoutMs;
    // A backend without a descriptor caps each sleep: TimeoutMs -1 or 100 becomes 10, while 5
    // stays 5.
    if (slices && (timeout < 0 || timeout > kBackendSliceMs)) timeout = kBackendSliceMs;
    // WaitReadable returns the position in this list, so 0 is the wake descriptor and 1 the input;
    // an input of -1 is skipped but keeps its position.
    switch (WaitReadable({FWake->Fd(), input}, timeout)) {
        case 0:
            return WaitResult::Woken;
        case 1:
            return WaitResult::Input;
        default:
            break;
    }
    // With a backend that cannot be watched, its events are looked at after each slice.
    if (slices && FBackend->ProcessPendingEvents()) return WaitResult::Input;
    return WaitResult::Timeout;
}

void Application::HandleMessage(int TimeoutMs) {
    if (WaitForMessage(TimeoutMs) != WaitResult::Timeout) ProcessMessages();
}

bool IsMainThread() {
    if (const Application* app = Application::Instance())
        return std::this_thread::get_id() == app->MainThreadId();
    if (const Dispatcher* dispatcher = Dispatcher::Current()) return dispatcher->IsMainThread();
    return !OnWorkerThread();
}

int WaitReadable(std::initializer_list<int> Fds, int TimeoutMs) {
    std::vector<pollfd> fds;
    std::vector<int> index;
    // index maps each pollfd back to its argument position: {5, -1, 7} gives fds {5, 7} and index
    // {0, 2}, so descriptor 7 being ready returns 2.
    int i = 0;
    for (const int fd : Fds) {
        if (fd >= 0) {
            fds.push_back({fd, POLLIN, 0});
            index.push_back(i);
        }
        ++i;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        int timeout = TimeoutMs;
        if (TimeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The remaining time is recomputed on each retry after EINTR, so interruptions do not
            // stretch the total wait; a passed deadline polls once with 0.
            timeout = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        const int n = poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno == EINTR) continue;
        // Both time-out (0) and poll errors other than EINTR report -1.
        if (n <= 0) return -1;
        // The first ready descriptor in argument order wins; error or hang-up bits in revents
        // count as ready too.
        for (size_t k = 0; k < fds.size(); ++k)
            if (fds[k].revents != 0) return index[k];
        return -1;
    }
}

}  // namespace threads
