// The main-thread dispatcher and the application object: calls from workers run on the main
// thread while the sender waits, skipped and failing calls still release the sender, and an
// abandoned sender's call is dropped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "WorkerGate.h"
#include "threads/Application.h"
#include "threads/Dispatcher.h"
#include "threads/Worker.h"

using namespace std::chrono_literals;

namespace {

// app is declared before dispatcher, so it is constructed first, as the dispatcher's initializer
// requires: it is built from app's main thread id and wake handle.
class DispatcherTest : public ::testing::Test {
  protected:
    // Serves the main thread until Done holds or a few seconds pass.
    template <class Pred>
    bool PumpUntil(Pred Done) {
        // Calls app.HandleMessage(10) repeatedly on the test thread, which is the main thread, and
        // returns false once 5 s have passed.
        const auto limit = std::chrono::steady_clock::now() + 5s;
        while (!Done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            app.HandleMessage(10);
        }
        return true;
    }

    threads::Application app;
    threads::Dispatcher dispatcher{app.MainThreadId(), app.Wake()};
};

TEST_F(DispatcherTest, WorkerCallRunsOnMainThreadWhileSenderWaits) {
    std::atomic<int> value{0};
    std::thread::id ranOn;
    std::atomic<bool> senderSawValue{false};
    threads::WorkerThread worker(
        [&] {
            dispatcher.Send([&] {
                ranOn = std::this_thread::get_id();
                value = 42;
            });
            // Reading the value right after Send returns checks that the call has already run by
            // then.
            senderSawValue = value == 42;
        },
        app.Wake());
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(PumpUntil([&] { return worker.Finished(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(senderSawValue);
}

TEST_F(DispatcherTest, CallOnMainThreadRunsAtOnce) {
    int value = 0;
    // Called on the main thread with no pumping, so the value is checked immediately.
    dispatcher.Send([&] { value = 7; });
    EXPECT_EQ(value, 7);
}

TEST_F(DispatcherTest, SkippedOrFailingCallsReleaseTheSender) {
    struct Case {
        const char* name;
        bool skip;
        bool raise;
        bool expectRun;
    };
    // The second callable passed to Send returns c.skip. The test expects a skipped call not to
    // run, and expects a throwing call to run and still let the sender continue.
    for (const Case c : {Case{"skipped", true, false, false}, Case{"raises", false, true, true},
                         Case{"plain", false, false, true}}) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> ran{false}, senderWentOn{false};
        threads::WorkerThread worker(
            [&] {
                dispatcher.Send(
                    [&] {
                        ran = true;
                        if (c.raise) throw std::runtime_error("handler failed");
                    },
                    [&] { return c.skip; });
                senderWentOn = true;
            },
            app.Wake());
        ASSERT_TRUE(worker.Start());
        ASSERT_TRUE(PumpUntil([&] { return worker.Finished(); }));
        EXPECT_EQ(ran.load(), c.expectRun);
        EXPECT_TRUE(senderWentOn);
    }
}

TEST_F(DispatcherTest, AbandonedSenderIsWokenAndItsCallDropped) {
    std::atomic<bool> queued{false}, ran{false}, wentOn{false};
    threads::WorkerThread worker(
        [&] {
            queued = true;
            dispatcher.Send([&] { ran = true; });
            wentOn = true;  // must never run: the worker was abandoned while it waited
        },
        app.Wake());
    ASSERT_TRUE(worker.Start());
    while (!dispatcher.HasQueued()) std::this_thread::sleep_for(100us);
    // State is taken before Abandon and is read only through this pointer afterwards.
    const auto state = worker.State();
    worker.Abandon();
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (!state->Finished && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(state->Finished);
    // Processing after abandonment checks that the dropped call does not run late.
    app.ProcessMessages();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(wentOn);
}

// A GUI toolkit stand-in: input arrives on a pipe, and processing reads it.
class PipeBackend : public threads::EventBackend {
  public:
    PipeBackend() { EXPECT_EQ(pipe(FFds), 0); }
    ~PipeBackend() override {
        close(FFds[0]);
        close(FFds[1]);
    }
    void Post() { EXPECT_EQ(write(FFds[1], "e", 1), 1); }
    // A poll with a zero timeout checks for input without blocking. Each call consumes one posted
    // byte and counts it, and returns false when nothing is pending.
    bool ProcessPendingEvents() override {
        pollfd p{FFds[0], POLLIN, 0};
        if (poll(&p, 1, 0) != 1) return false;
        char c;
        EXPECT_EQ(read(FFds[0], &c, 1), 1);
        ++Processed;
        return true;
    }
    int InputFd() const override { return FFds[0]; }
    int Processed = 0;

  private:
    int FFds[2];
};

TEST_F(DispatcherTest, BackendInputWakesTheWaitAndIsProcessed) {
    PipeBackend backend;
    app.SetBackend(&backend);
    // With no input, the 20 ms wait times out. After Post, the pipe's read end is readable, and
    // the wait reports Input.
    EXPECT_EQ(app.WaitForMessage(20), threads::Application::WaitResult::Timeout);
    backend.Post();
    EXPECT_EQ(app.WaitForMessage(1000), threads::Application::WaitResult::Input);
    EXPECT_TRUE(app.ProcessMessages());
    EXPECT_EQ(backend.Processed, 1);
    // The backend is removed before the local variable is destroyed, so app keeps no pointer to
    // it.
    app.SetBackend(nullptr);
}

TEST_F(DispatcherTest, SecondApplicationIsRefused) {
    // The fixture's app already exists, so constructing a second Application must throw and leave
    // the first as the instance.
    EXPECT_ANY_THROW(threads::Application second);
    EXPECT_EQ(threads::Application::Instance(), &app);
    EXPECT_TRUE(threads::IsMainThread());
}

}  // namespace
