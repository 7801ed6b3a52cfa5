// The main-thread dispatcher: queue, hand-over with spin-then-park on both sides.
#include "Dispatcher.h"

#include <chrono>
#include <utility>

#include "Worker.h"

namespace threads {

namespace {

std::atomic<Dispatcher*> gCurrent{nullptr};

// How long each side spins before it sleeps. A sleeping hand-over costs 10-30 µs; spinning this
// long covers the network work between two calls of a transfer.
constexpr auto kSenderSpin = std::chrono::microseconds(50);
constexpr auto kMainSpin = std::chrono::microseconds(50);

// Spins until Ready() or the time is up; True when ready. The first microseconds use the CPU's
// pause hint; after that each turn yields, so that on a busy machine the other side of the
// hand-over gets the core instead of waiting for the end of a time slice.
template <class Pred>
bool SpinUntil(Pred Ready, std::chrono::microseconds time) {
    const auto start = std::chrono::steady_clock::now();
    const auto yieldFrom = start + std::chrono::microseconds(2);
    const auto until = start + time;
    for (;;) {
        if (Ready()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return false;
        if (now < yieldFrom) {
#if defined(__x86_64__) || defined(__i386__)
            for (int i = 0; i < 16; ++i) __builtin_ia32_pause();
#endif
        } else {
            std::this_thread::yield();
        }
    }
}

enum CallState : uint32_t { kQueued = 0, kDone = 1, kDropped = 2 };

}  // namespace

struct Dispatcher::PendingCall {
    std::function<void()> Call;
    std::function<bool()> Skip;
    std::atomic<uint32_t> State{kQueued};
    // While queued: the list's reference to this call and the next call in the list.
    std::shared_ptr<PendingCall> Self;
    PendingCall* Next = nullptr;

    // Marks the call finished (done or dropped) and wakes its sender; the first mark wins.
    void Finish(uint32_t how) {
        uint32_t expected = kQueued;
        if (State.compare_exchange_strong(expected, how, std::memory_order_acq_rel))
            State.notify_all();
    }
};

Dispatcher::Dispatcher(std::thread::id MainThread, std::shared_ptr<WakeSignal> Wake)
    : FMainThread(MainThread), FWake(std::move(Wake)) {
    gCurrent.store(this, std::memory_order_release);
}

Dispatcher::~Dispatcher() {
    Dispatcher* self = this;
    gCurrent.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    std::lock_guard lock(FQueue.Lock);
    while (FQueue.Head != nullptr) {
        const std::shared_ptr<PendingCall> call = std::move(FQueue.Head->Self);
        FQueue.Head = call->Next;
        call->Finish(kDropped);
    }
    FQueue.Tail = nullptr;
    FQueue.Pending.store(0, std::memory_order_seq_cst);
}

Dispatcher* Dispatcher::Current() {
    return gCurrent.load(std::memory_order_acquire);
}

void Dispatcher::RunOnMainThread(const std::function<void()>& Call,
                                 const std::function<bool()>& Skip) {
    try {
        if (Skip && Skip()) return;
        if (Call) Call();
    } catch (...) {
        // A marshalled call's failure is discarded; the sender carries on.
    }
}

void Dispatcher::Send(std::function<void()> Call, std::function<bool()> Skip) {
    if (IsMainThread()) {
        RunOnMainThread(Call, Skip);
        return;
    }
    auto call = std::make_shared<PendingCall>();
    call->Call = std::move(Call);
    call->Skip = std::move(Skip);
    {
        std::lock_guard lock(FQueue.Lock);
        call->Self = call;
        if (FQueue.Tail != nullptr)
            FQueue.Tail->Next = call.get();
        else
            FQueue.Head = call.get();
        FQueue.Tail = call.get();
        FQueue.Pending.fetch_add(1, std::memory_order_seq_cst);
    }
    // A main thread that is spinning for more calls sees the count; one that is not must be
    // woken. (Both sides use sequentially consistent order on the two atomics.)
    if (!FQueue.MainSpinning.load(std::memory_order_seq_cst)) FWake->Signal();

    BlockingSection wait([call] { call->Finish(kDropped); });
    SpinUntil([&call] { return call->State.load(std::memory_order_acquire) != kQueued; },
              kSenderSpin);
    while (call->State.load(std::memory_order_acquire) == kQueued) call->State.wait(kQueued);
    wait.Leave();
}

std::shared_ptr<Dispatcher::PendingCall> Dispatcher::Pop() {
    std::lock_guard lock(FQueue.Lock);
    if (FQueue.Head == nullptr) return nullptr;
    std::shared_ptr<PendingCall> call = std::move(FQueue.Head->Self);
    FQueue.Head = call->Next;
    if (FQueue.Head == nullptr) FQueue.Tail = nullptr;
    call->Next = nullptr;
    FQueue.Pending.fetch_sub(1, std::memory_order_seq_cst);
    return call;
}

int Dispatcher::ServeQueued() {
    FWake->Drain();
    int served = 0;
    for (;;) {
        while (auto call = Pop()) {
            if (call->State.load(std::memory_order_acquire) == kQueued)
                RunOnMainThread(call->Call, call->Skip);
            call->Finish(kDone);
            ++served;
        }
        if (served == 0) return 0;
        // Spin briefly: in a stream of calls the next one comes within microseconds.
        FQueue.MainSpinning.store(true, std::memory_order_seq_cst);
        SpinUntil([this] { return FQueue.Pending.load(std::memory_order_acquire) > 0; }, kMainSpin);
        FQueue.MainSpinning.store(false, std::memory_order_seq_cst);
        if (FQueue.Pending.load(std::memory_order_seq_cst) == 0) return served;
    }
}

}  // namespace threads
