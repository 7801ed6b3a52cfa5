// Aborting and destroying: the two ways an abort ends, aborts that must do nothing, a start
// from inside OnAborted, and components destroyed while their worker runs or is blocked.
#include <atomic>
#include <random>

#include "HTTPThreadFixture.h"

namespace {

// A job that reports progress to the main thread until it is told to stop.
void ProgressUntilAborted(TestHTTP& h, std::atomic<int>& progress, std::atomic<bool>& pastAbort) {
    for (;;) {
        if (h.CheckAbort()) pastAbort = true;  // the check point ends the worker
        h.Synchronize([&] { ++progress; });
    }
}

// No overview comment is given for this test; Abort(false, false) returns at once and its
// OnAborted comes later through the message loop, so the test must keep pumping until the event
// arrives.
TEST_F(HTTPThreadTest, SoftAbortEndsWithOneOnAbortedAndNoFinishStep) {
    std::atomic<int> progress{0};
    std::atomic<bool> pastAbort{false};
    http->SetJob([&](TestHTTP& h) { ProgressUntilAborted(h, progress, pastAbort); });
    ASSERT_TRUE(http->Start(false));
    const auto worker = http->WorkerState();
    // Waiting for a few progress calls makes sure the worker is inside its loop before the abort,
    // not still starting up.
    ASSERT_TRUE(PumpUntil([&] { return progress > 3; }));
    http->Abort(false, false);
    ASSERT_TRUE(PumpUntil([&] { return !events.empty(); }));
    // Ending the worker and then pumping 30 ms more gives a late event the chance to arrive, such
    // as a finish-step HostUnreachable, so the equality check below would catch it.
    ASSERT_TRUE(Ended(worker));
    PumpFor(std::chrono::milliseconds(30));
    EXPECT_EQ(events, (Events{"Aborted"}));
    EXPECT_FALSE(offMainThread);
    EXPECT_FALSE(http->IsBusy());
    EXPECT_FALSE(http->Executing());
    EXPECT_FALSE(pastAbort);
}

TEST_F(HTTPThreadTest, ImmediateAbortFiresOnAbortedBeforeReturningAndLetsTheWorkerGo) {
    // The job captures gate, waiting and touched through shared pointers, so they stay alive for
    // the abandoned worker even after the test's locals are gone.
    auto gate = std::make_shared<WorkerGate>();
    auto waiting = std::make_shared<std::atomic<bool>>(false);
    auto touched = std::make_shared<std::atomic<bool>>(false);
    http->SetJob([gate, waiting, touched](TestHTTP& h) {
        *waiting = true;
        gate->Wait();
        *touched = true;
        h.StatusCode = 200;  // must never happen: the worker was abandoned
    });
    ASSERT_TRUE(http->Start(false));
    const auto worker = http->WorkerState();
    while (!*waiting) std::this_thread::sleep_for(std::chrono::microseconds(100));
    http->Abort(false, true);
    // With the immediate form, OnAborted is already recorded when Abort returns, without any
    // message pumping.
    EXPECT_EQ(events, (Events{"Aborted"}));
    EXPECT_FALSE(http->Executing());
    EXPECT_FALSE(http->IsBusy());
    // The gate is never opened, so the worker can only end through abandonment; touched shows the
    // job never ran past the wait.
    ASSERT_TRUE(Ended(worker));
    PumpFor(std::chrono::milliseconds(30));
    EXPECT_EQ(events, (Events{"Aborted"}));
    EXPECT_FALSE(*touched);
}

TEST_F(HTTPThreadTest, AbortWithNothingToAbortFiresNothing) {
    struct Case {
        const char* name;
        bool immediately;
        bool fromOutcomeHandler;
    };
    // There are four cases: an idle component with either abort mode, and an abort from inside
    // HostUnreachable, when the outcome of the transfer is already being delivered.
    for (const Case c : {Case{"idle, soft", false, false}, Case{"idle, at once", true, false},
                         Case{"in outcome handler, soft", false, true},
                         Case{"in outcome handler, at once", true, true}}) {
        SCOPED_TRACE(c.name);
        events.clear();
        if (!c.fromOutcomeHandler) {
            http->Abort(true, c.immediately);
            EXPECT_TRUE(events.empty());
            continue;
        }
        http->SetJob([](TestHTTP&) {});
        // An abort raised while the outcome is being delivered must not cut it short: AnyError
        // still follows, giving the full kUnreachable list.
        http->OnHostUnreachable = [&](rtl::TObject*) {
            Record("HostUnreachable");
            http->Abort(true, c.immediately);
        };
        ASSERT_TRUE(http->Start(true));
        EXPECT_EQ(events, kUnreachable);
    }
}

TEST_F(HTTPThreadTest, StartFromInsideOnAbortedIsAccepted) {
    std::atomic<int> progress{0};
    std::atomic<bool> pastAbort{false};
    bool restarted = false;
    http->SetJob([&](TestHTTP& h) { ProgressUntilAborted(h, progress, pastAbort); });
    // The restart runs an empty job, so it ends at once with the outcome of a job that read no
    // status line.
    http->OnAborted = [&](rtl::TObject*) {
        Record("Aborted");
        http->SetJob([](TestHTTP&) {});
        restarted = http->Start(false);
    };
    ASSERT_TRUE(http->Start(false));
    ASSERT_TRUE(PumpUntil([&] { return progress > 0; }));
    http->Abort(false, false);
    // Three events are expected: Aborted from the first run, then HostUnreachable and AnyError
    // from the restarted empty job.
    ASSERT_TRUE(PumpUntil([&] { return events.size() == 3; }));
    EXPECT_TRUE(restarted);
    EXPECT_EQ(events, (Events{"Aborted", "HostUnreachable", "AnyError"}));
    EXPECT_FALSE(pastAbort);
}

// Destroys components at random moments of their transfer: while the worker reports progress,
// runs, or sleeps in a blocking wait that only abandonment ends. No event may reach the main
// thread once destruction has begun, and every abandoned thread must leave.
TEST_F(HTTPThreadTest, DestroyedAtRandomMomentsDeliversNothingMore) {
    // A fixed seed makes the thousand rounds repeat the same random moments on every run.
    std::mt19937 random(20240611);
    std::vector<std::shared_ptr<threads::WorkerState>> workers;
    bool destroying = false;
    int lateEvents = 0;
    for (int round = 0; round < 1000; ++round) {
        auto component = std::make_unique<TestHTTP>(nullptr);
        // A call counts only while destroying is true, which covers the reset and the single pump
        // after it.
        const auto count = [&](rtl::TObject*) { lateEvents += destroying ? 1 : 0; };
        component->OnAborted = count;
        component->OnAnyError = count;
        component->OnHostUnreachable = count;
        auto gate = std::make_shared<WorkerGate>();
        // The worker parks in the gate at step 0 to 7. The gate is never opened, so a worker that
        // reaches that step can only be ended by abandonment.
        const int blockAfter = static_cast<int>(random() % 8);
        component->SetJob([gate, blockAfter, &destroying, &lateEvents](TestHTTP& h) {
            for (int step = 0;; ++step) {
                h.CheckAbort();
                h.Synchronize([&] { lateEvents += destroying ? 1 : 0; });
                if (step == blockAfter) gate->Wait();
                if (step > 20) return;
            }
        });
        ASSERT_TRUE(component->Start(false));
        workers.push_back(component->WorkerState());
        // Zero to five pumps vary how many of the worker's marshalled calls were served before
        // destruction.
        const int pumps = static_cast<int>(random() % 6);
        for (int i = 0; i < pumps; ++i) app.ProcessMessages();
        if (random() % 3 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
        destroying = true;
        component.reset();
        // One more pump after the reset delivers anything still queued for the destroyed
        // component, so it would be counted as late.
        app.ProcessMessages();
        destroying = false;
    }
    EXPECT_EQ(lateEvents, 0);
    // The worker states outlive their components, which lets each abandoned thread be checked for
    // having ended.
    for (const auto& worker : workers) ASSERT_TRUE(Ended(worker));
}

}  // namespace
