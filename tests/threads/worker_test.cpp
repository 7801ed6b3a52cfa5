// Worker threads: created suspended, parked at blocking waits, abandoned without ever touching
// their owner again, and given their nice value.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "WorkerGate.h"
#include "threads/Worker.h"

using namespace std::chrono_literals;

namespace {

template <class Pred>
bool WaitUntil(Pred Done) {
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (!Done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

TEST(WorkerThreadTest, RunsOnlyAfterStartWithTheNiceValueSetBefore) {
    std::atomic<bool> ran{false};
    // -100 is outside the nice range of -20 to 19, so a value that was never written can be told
    // apart from a real one. getpriority with a thread id reads that thread's nice value on Linux.
    std::atomic<int> niceInside{-100};
    threads::WorkerThread worker(
        [&] {
            niceInside = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
            ran = true;
        },
        nullptr);
    worker.SetNice(3);
    // Gives the thread time to run early if creating it had started it.
    std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(worker.Running());
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntil([&] { return worker.Finished(); }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(niceInside, 3);
}

TEST(WorkerThreadTest, ParkHoldsTheWorkerAtItsNextBlockingWait) {
    std::atomic<int> steps{0};
    std::atomic<bool> stop{false};
    threads::WorkerThread worker(
        [&] {
            while (!stop) {
                ++steps;
                // An empty cancel function is passed. Each turn of the loop enters and leaves a
                // blocking section, which is where the test expects Park to hold the worker.
                threads::BlockingSection idle({});
                idle.Leave();
            }
        },
        nullptr);
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(WaitUntil([&] { return steps > 10; }));
    worker.Park();
    const int parkedAt = steps;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(steps, parkedAt);
    worker.Unpark();
    ASSERT_TRUE(WaitUntil([&] { return steps > parkedAt + 10; }));
    stop = true;
    ASSERT_TRUE(WaitUntil([&] { return worker.Finished(); }));
}

TEST(WorkerThreadTest, AbandonWakesABlockedWaitAndTheWorkerGoesNoFurther) {
    // The shared_ptrs are captured by value, so the job keeps the gate and the flags alive after
    // worker is destroyed.
    auto gate = std::make_shared<WorkerGate>();
    auto touched = std::make_shared<std::atomic<bool>>(false);
    auto waiting = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<threads::WorkerState> state;
    {
        threads::WorkerThread worker(
            [gate, touched, waiting] {
                *waiting = true;
                gate->Wait();
                *touched = true;  // the owner's memory in real code
            },
            nullptr);
        // state outlives the worker object, so the test can check Abandoned and Finished after the
        // scope ends.
        state = worker.State();
        ASSERT_TRUE(worker.Start());
        ASSERT_TRUE(WaitUntil([&] { return waiting->load(); }));
        // Destroying a running worker abandons it; it does not wait for the thread.
    }
    EXPECT_TRUE(state->Abandoned);
    ASSERT_TRUE(WaitUntil([&] { return state->Finished.load(); }));
    EXPECT_FALSE(*touched);
}

TEST(WorkerThreadTest, AbandonedBeforeItStartedNeverRunsItsBody) {
    std::atomic<bool> ran{false};
    threads::WorkerThread worker([&] { ran = true; }, nullptr);
    // Parked before Start. The test expects Abandon to end the thread without running the body.
    worker.Park();
    ASSERT_TRUE(worker.Start());
    const auto state = worker.State();
    worker.Abandon();
    ASSERT_TRUE(WaitUntil([&] { return state->Finished.load(); }));
    EXPECT_FALSE(ran);
}

}  // namespace
