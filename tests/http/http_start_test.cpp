// Starting transfers: refusal while busy, a fresh OS thread and the chosen priority for every
// run, the effective range, and failures inside the job or a marshalled call.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

#include "HTTPThreadFixture.h"

namespace {

TEST_F(HTTPThreadTest, StartWhileBusyIsRefusedAndLeavesTheTransferAlone) {
    auto gate = std::make_shared<WorkerGate>();
    http->SetJob([gate](TestHTTP&) { gate->Wait(); });
    // The range is set before the start, so the running transfer holds StartPos 7, which the
    // refused calls must leave as it is.
    http->Range().StartRange = 7;
    ASSERT_TRUE(http->Start(false));
    const auto worker = http->WorkerState();
    EXPECT_FALSE(http->StartRange(100, 200, false));
    EXPECT_FALSE(http->Start(true));
    EXPECT_EQ(http->StartPos, 7u);
    EXPECT_EQ(http->EndPos, 0u);
    // The worker state is the same object, so no new thread was started.
    EXPECT_EQ(http->WorkerState(), worker);
    EXPECT_TRUE(http->Executing());
    gate->Open();
    ASSERT_TRUE(PumpUntil([&] { return !http->IsBusy(); }));
    EXPECT_EQ(events, kUnreachable);
    EXPECT_FALSE(offMainThread);
}

TEST_F(HTTPThreadTest, EveryStartRunsOnAFreshThread) {
    std::vector<int> jobsOnThread;
    http->SetJob([&](TestHTTP& h) {
        // A reused thread would push 2 or 3 here; 1, 1, 1 means each start ran on a thread of its
        // own.
        static thread_local int jobs = 0;
        ++jobs;
        // The count is read on the worker, since reading jobs inside the marshalled call would
        // give the main thread's own counter.
        const int seen = jobs;
        h.Synchronize([&] { jobsOnThread.push_back(seen); });
    });
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(http->Start(false));
        ASSERT_TRUE(PumpUntil([&] { return !http->IsBusy(); }));
    }
    EXPECT_EQ(jobsOnThread, (std::vector<int>{1, 1, 1}));
}

TEST_F(HTTPThreadTest, PrioritySetBeforeStartIsTheWorkersNiceValue) {
    // This is the nice value of the test thread, which the worker inherits when it is not allowed
    // to change it.
    const int baseNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    for (int p = tpIdle; p <= tpTimeCritical; ++p) {
        const auto priority = static_cast<TThreadPriority>(p);
        SCOPED_TRACE(p);
        auto gate = std::make_shared<WorkerGate>();
        // 1000 lies outside any nice value and marks that the job has not reported yet.
        std::atomic<int> niceInside{1000};
        http->SetJob([&, gate](TestHTTP&) {
            niceInside = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
            gate->Wait();
        });
        http->SetThreadPriority(priority);
        ASSERT_TRUE(http->Start(false));
        ASSERT_TRUE(PumpUntil([&] { return niceInside != 1000; }));
        // The expected nice value is the negated value of ThreadPriorityToOS.
        const int wanted = -ThreadPriorityToOS(priority);
        // A raise the process may not make is refused: the thread keeps what it inherited.
        if (niceInside != wanted) EXPECT_TRUE(wanted < baseNice && niceInside == baseNice);
        // Whatever nice value the worker got, the priority read back from the component matches
        // it.
        EXPECT_EQ(http->ThreadPriority(), OSToThreadPriority(-niceInside));
        gate->Open();
        ASSERT_TRUE(PumpUntil([&] { return !http->IsBusy(); }));
    }
}

TEST_F(HTTPThreadTest, EffectiveRangeOfAStart) {
    struct Case {
        uint32_t rangeStart, rangeEnd, start, end;
        uint32_t wantStart, wantEnd;
    };
    // Worked cases: a zero start falls back to Range (0 gives 100), a non-zero start wins (30), a
    // start past its end drops to 0 (500 to 200 gives 0 to 200), and an equal pair stays 5 to 5.
    for (const Case c :
         {Case{0, 0, 0, 0, 0, 0}, Case{100, 0, 0, 0, 100, 0}, Case{100, 0, 30, 0, 30, 0},
          Case{0, 0, 500, 200, 0, 200}, Case{0, 0, 5, 5, 5, 5}}) {
        // 99 marks a job that never ran.
        uint32_t seenStart = 99, seenEnd = 99;
        http->Range().StartRange = c.rangeStart;
        http->Range().EndRange = c.rangeEnd;
        http->SetJob([&](TestHTTP& h) {
            seenStart = h.StartPos;
            seenEnd = h.EndPos;
        });
        ASSERT_TRUE(http->StartRange(c.start, c.end, true));
        EXPECT_EQ(seenStart, c.wantStart) << c.start << "-" << c.end;
        EXPECT_EQ(seenEnd, c.wantEnd) << c.start << "-" << c.end;
    }
}

TEST_F(HTTPThreadTest, ExceptionInTheJobIsReportedThenTheFinishStepRuns) {
    http->SetJob([](TestHTTP&) { throw std::runtime_error("job failed"); });
    ASSERT_TRUE(http->Start(false));
    ASSERT_TRUE(PumpUntil([&] { return !http->IsBusy(); }));
    // The thrown exception is reported as AnyError first; the finish step then still reports the
    // outcome of a job that read no status line.
    EXPECT_EQ(events, (Events{"AnyError", "HostUnreachable", "AnyError"}));
    EXPECT_FALSE(offMainThread);
}

TEST_F(HTTPThreadTest, ExceptionInAMarshalledCallIsDiscardedAndTheJobGoesOn) {
    int calls = 0;
    bool jobWentOn = false;
    http->SetJob([&](TestHTTP& h) {
        h.Synchronize([&] {
            ++calls;
            throw std::runtime_error("progress handler failed");
        });
        h.Synchronize([&] { ++calls; });
        jobWentOn = true;
    });
    // Start(true) blocks until the outcome, so the counts can be checked right after it returns.
    ASSERT_TRUE(http->Start(true));
    // Both marshalled calls ran, so the exception in the first did not stop the second.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(jobWentOn);
    EXPECT_EQ(events, kUnreachable);
}

}  // namespace
