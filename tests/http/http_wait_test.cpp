// The blocking start: WaitThread with and without WaitTimeout, with and without a time-out
// handler, the main thread serving the worker's calls while it waits.
#include <atomic>

#include "HTTPThreadFixture.h"

namespace {

TEST_F(HTTPThreadTest, BlockingStartReturnsAfterTheOutcomeAndServesCallsMeanwhile) {
    int progress = 0;
    http->SetJob([&](TestHTTP& h) {
        for (int i = 0; i < 20; ++i)
            h.Synchronize([&] { Record("Progress" + std::to_string(++progress)); });
    });
    // Blocking is tried both ways: forced by the argument, or through the WaitThread setting with
    // the argument false.
    for (const bool forceWait : {true, false}) {
        SCOPED_TRACE(forceWait);
        events.clear();
        progress = 0;
        http->SetWaitThread(!forceWait);
        ASSERT_TRUE(http->Start(forceWait));
        // The 20 progress calls and the two outcome events are all present when Start returns, so
        // the calls were served on the main thread during the wait.
        ASSERT_EQ(events.size(), 22u);
        EXPECT_EQ(events[19], "Progress20");
        EXPECT_EQ(Events(events.begin() + 20, events.end()), kUnreachable);
        EXPECT_FALSE(offMainThread);
        // A forced wait leaves the WaitThread setting as it was.
        EXPECT_EQ(http->WaitThread(), !forceWait);
    }
}

TEST_F(HTTPThreadTest, WaitTimeoutStopsASilentTransferUnlessTheHandlerLetsItGoOn) {
    enum class Handler { None, Stop, GoOn };
    struct Case {
        const char* name;
        Handler handler;
        bool wantResult;
    };
    for (const Case c : {Case{"no handler", Handler::None, false},
                         Case{"handler keeps True", Handler::Stop, false},
                         Case{"handler answers False", Handler::GoOn, true}}) {
        SCOPED_TRACE(c.name);
        events.clear();
        auto gate = std::make_shared<WorkerGate>();
        auto touched = std::make_shared<std::atomic<bool>>(false);
        http->SetJob([gate, touched](TestHTTP&) {
            gate->Wait();
            *touched = true;
        });
        int handlerCalls = 0;
        http->OnWaitTimeoutExpired = nullptr;
        if (c.handler != Handler::None)
            http->OnWaitTimeoutExpired = [&](rtl::TObject* sender, bool& terminate) {
                EXPECT_EQ(sender, http.get());
                EXPECT_TRUE(terminate);
                ++handlerCalls;
                terminate = c.handler == Handler::Stop;
            };
        http->SetWaitThread(true);
        // The job sends no messages, so the 100 ms time-out expires while it sits in the gate.
        http->SetWaitTimeout(100);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(http->Start(false), c.wantResult);
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
        EXPECT_EQ(handlerCalls, c.handler == Handler::None ? 0 : 1);
        const auto worker = http->WorkerState();
        // When the transfer goes on, Start returned true while the job still waits, so the
        // component stays busy until the gate opens.
        if (c.wantResult) {
            EXPECT_TRUE(http->IsBusy());
            gate->Open();
            ASSERT_TRUE(PumpUntil([&] { return !http->IsBusy(); }));
            EXPECT_EQ(events, kUnreachable);
            EXPECT_TRUE(*touched);
        } else {
            // A stopped transfer leaves the component idle; its worker is abandoned, gives no
            // events even with pumping, and never passes the gate.
            EXPECT_FALSE(http->IsBusy());
            EXPECT_FALSE(http->Executing());
            PumpFor(std::chrono::milliseconds(20));
            EXPECT_TRUE(events.empty());
            EXPECT_FALSE(*touched);
        }
    }
}

TEST_F(HTTPThreadTest, WaitTimeoutCountsFromTheLastMessage) {
    http->SetJob([](TestHTTP& h) {
        auto pause = std::make_shared<WorkerGate>();
        for (int i = 0; i < 6; ++i) {
            // Each 40 ms pause is below the 100 ms time-out, and every marshalled call after it
            // restarts the count, although the whole run takes at least 240 ms.
            pause->Wait(40);
            h.Synchronize([] {});
        }
    });
    int handlerCalls = 0;
    http->OnWaitTimeoutExpired = [&](rtl::TObject*, bool&) { ++handlerCalls; };
    http->SetWaitThread(true);
    http->SetWaitTimeout(100);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(http->Start(false));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(240));
    // No handler call shows that the time-out never expired.
    EXPECT_EQ(handlerCalls, 0);
    EXPECT_EQ(events, kUnreachable);
}

}  // namespace
