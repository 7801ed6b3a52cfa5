// The toolkit-neutral application object: one per process; the thread that creates it is the
// main thread. It owns the main thread's wake-up descriptor, serves the calls that workers
// marshal to the main thread, and lets a GUI toolkit plug in as its event backend.
//
// Hook interface for a GUI backend (e.g. the Qt layer):
//
//   1. Watch WakeFd() for readability (Qt: a QSocketNotifier of type Read on it). When it is
//      readable, call threads::Application::ServeQueuedCalls() on the main thread. It drains the
//      descriptor and runs every queued call; no call data passes through the toolkit's queues.
//   2. Implement EventBackend and install it with SetBackend (nullptr removes it before the
//      backend goes away):
//        - ProcessPendingEvents(): process the toolkit's pending events without blocking and
//          answer whether any was processed (Qt: QCoreApplication::sendPostedEvents() and
//          QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents), whose
//          result tells). ProcessMessages calls it after serving queued calls.
//        - InputFd(): a descriptor that becomes readable when input for the toolkit arrives, or
//          -1 when there is none to watch; blocking waits then look at the toolkit every 10 ms.
//   3. The toolkit's own loop runs the program; ProcessMessages is what handlers call to let
//      events through while they work, and the blocking start of a transfer calls it too.
//
// Without a backend ProcessMessages only serves queued calls, which is all a test needs.
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "WakeSignal.h"

namespace threads {

class EventBackend {
  public:
    virtual ~EventBackend() = default;
    // Processes the GUI events pending now without blocking; True when any was processed.
    virtual bool ProcessPendingEvents() = 0;
    // Readable when GUI input arrives; -1 when there is no such descriptor.
    virtual int InputFd() const { return -1; }
};

class Application {
  public:
    // Raises rtl::Exception when an application object exists already.
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The application object, or null.
    static Application* Instance();

    std::thread::id MainThreadId() const { return FMainThread; }
    int WakeFd() const { return FWake->Fd(); }
    const std::shared_ptr<WakeSignal>& Wake() const { return FWake; }

    void SetBackend(EventBackend* Backend) { FBackend = Backend; }
    EventBackend* Backend() const { return FBackend; }

    // Main thread: runs every call queued by a worker (drains WakeFd). Returns the count.
    static int ServeQueuedCalls();
    // Main thread: queued calls, then the backend's pending events. True when anything ran.
    bool ProcessMessages();

    enum class WaitResult { Timeout, Woken, Input };
    // Main thread: sleeps until WakeFd or the backend's InputFd is readable, or TimeoutMs
    // passes (-1: no limit). With a backend that has no InputFd the sleep lasts at most 10 ms
    // and then reports Input when the backend had events to process.
    WaitResult WaitForMessage(int TimeoutMs);
    // Waits for a message (at most TimeoutMs) and processes what has arrived.
    void HandleMessage(int TimeoutMs = -1);

    // The program has been asked to end.
    void Terminate() { FTerminated.store(true, std::memory_order_release); }
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }

  private:
    const std::thread::id FMainThread;
    const std::shared_ptr<WakeSignal> FWake;
    EventBackend* FBackend = nullptr;  // not owned
    std::atomic<bool> FTerminated{false};
};

// True on the main thread: the application's thread, else (no application) any thread that is
// not a worker.
bool IsMainThread();

// Sleeps until one of the descriptors is readable or TimeoutMs passes (-1: no limit); the
// index of the first readable one, or -1 on time-out. Negative descriptors are ignored.
int WaitReadable(std::initializer_list<int> Fds, int TimeoutMs);

}  // namespace threads
