// WakeSignal: an eventfd that wakes the main thread. It becomes readable when signalled and
// stays so until drained; a GUI toolkit can watch its descriptor.
#pragma once

namespace threads {

class WakeSignal {
  public:
    // Raises rtl::Exception when the kernel refuses the descriptor.
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    int Fd() const { return FFd; }
    // Makes the descriptor readable (any thread).
    void Signal();
    // Makes it unreadable again.
    void Drain();

  private:
    int FFd;
};

}  // namespace threads
