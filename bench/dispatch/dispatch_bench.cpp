// Benchmarks of the main-thread dispatcher.
//
// RoundTripToIdleMainThread: a worker sends one call to a main thread that sleeps in its wait
// (the pause between calls is longer than the main thread's spin) and waits for it to run.
// MutexCondvarPingPong: the same hand-over between two threads with a bare mutex and condition
// variable, the partner also sleeping between calls.
// StreamOfCalls: 100,000 back-to-back calls from one worker; time per call. AtomicSpinPingPong
// gives the floor of any hand-over between two threads on the machine at the time.
// IdleWaitCpu: process CPU time used while the main thread waits 200 ms for a call that does
// not come and a worker sleeps in a blocking wait.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "threads/Application.h"
#include "threads/Dispatcher.h"
#include "threads/Worker.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kIdlePause = std::chrono::microseconds(300);  // beyond the main thread's spin

// Runs Body on a worker while this (main) thread serves calls until the worker ends.
template <class Body>
void OnWorkerServing(threads::Application& app, Body body) {
    threads::WorkerThread worker(body, app.Wake());
    worker.Start();
    while (!worker.Finished()) app.HandleMessage(-1);
    worker.Join();
}

void RoundTripToIdleMainThread(benchmark::State& state) {
    threads::Application app;
    threads::Dispatcher dispatcher(app.MainThreadId(), app.Wake());
    OnWorkerServing(app, [&] {
        for (auto _ : state) {
            std::this_thread::sleep_for(kIdlePause);
            const auto start = Clock::now();
            dispatcher.Send([] {});
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        }
    });
}
BENCHMARK(RoundTripToIdleMainThread)->UseManualTime()->Iterations(2000)->Repetitions(3);

void MutexCondvarPingPong(benchmark::State& state) {
    std::mutex lock;
    std::condition_variable changed;
    int requested = 0, served = 0;
    bool stop = false;
    std::thread partner([&] {
        std::unique_lock l(lock);
        for (;;) {
            changed.wait(l, [&] { return stop || requested > served; });
            if (stop) return;
            ++served;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::this_thread::sleep_for(kIdlePause);
        const auto start = Clock::now();
        {
            std::unique_lock l(lock);
            ++requested;
            changed.notify_all();
            changed.wait(l, [&] { return served == requested; });
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    {
        std::lock_guard l(lock);
        stop = true;
    }
    changed.notify_all();
    partner.join();
}
BENCHMARK(MutexCondvarPingPong)->UseManualTime()->Iterations(2000)->Repetitions(3);

void StreamOfCalls(benchmark::State& state) {
    threads::Application app;
    threads::Dispatcher dispatcher(app.MainThreadId(), app.Wake());
    constexpr int kCalls = 100000;
    OnWorkerServing(app, [&] {
        int counter = 0;
        for (auto _ : state) {
            const auto start = Clock::now();
            for (int i = 0; i < kCalls; ++i) dispatcher.Send([&counter] { ++counter; });
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count() /
                                   kCalls);
        }
        benchmark::DoNotOptimize(counter);
    });
    state.SetLabel("time is per call");
}
BENCHMARK(StreamOfCalls)->UseManualTime()->Iterations(3)->Repetitions(5);

// Reference for StreamOfCalls: the floor of a hand-over between two threads on this machine,
// a bare atomic ping-pong in which both threads spin (100,000 round trips; time per trip).
void AtomicSpinPingPong(benchmark::State& state) {
    constexpr int kTrips = 100000;
    std::atomic<int> ball{0};
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        int seen = 0;
        while (!stop.load(std::memory_order_relaxed)) {
            const int now = ball.load(std::memory_order_acquire);
            if (now != seen && now % 2 == 1) {
                seen = now + 1;
                ball.store(seen, std::memory_order_release);
            }
        }
    });
    int value = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kTrips; ++i) {
            ball.store(++value, std::memory_order_release);
            while (ball.load(std::memory_order_acquire) != value + 1) {
            }
            ++value;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count() /
                               kTrips);
    }
    stop = true;
    partner.join();
    state.SetLabel("time is per round trip");
}
BENCHMARK(AtomicSpinPingPong)->UseManualTime()->Iterations(3)->Repetitions(5);

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void IdleWaitCpu(benchmark::State& state) {
    threads::Application app;
    threads::Dispatcher dispatcher(app.MainThreadId(), app.Wake());
    std::atomic<bool> stop{false};
    threads::WorkerThread worker(
        [&] {
            // One call first, so both sides have just been through their spin.
            dispatcher.Send([] {});
            threads::BlockingSection idle([] {});
            stop.wait(false);
            idle.Leave();
        },
        app.Wake());
    worker.Start();
    app.HandleMessage(-1);
    double cpu = 0;
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        const auto until = Clock::now() + std::chrono::milliseconds(200);
        while (Clock::now() < until) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            app.HandleMessage(static_cast<int>(left.count()));
        }
        cpu = ProcessCpuSeconds() - before;
    }
    state.counters["cpu_ms_per_200ms_idle"] = cpu * 1000;
    stop = true;
    stop.notify_all();
    while (!worker.Finished()) app.HandleMessage(10);
}
BENCHMARK(IdleWaitCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
