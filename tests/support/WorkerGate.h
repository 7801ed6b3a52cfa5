// WorkerGate: a blocking wait for tests, made the way the network layer makes its waits. A
// worker thread that calls Wait sleeps in poll() inside a threads::BlockingSection until Open
// is called or the worker is abandoned (the section's cancel function wakes it). Keep it in a
// std::shared_ptr captured by the job, so an abandoned thread never sees it freed.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "threads/Worker.h"

class WorkerGate {
  public:
    WorkerGate() : FOpen(eventfd(0, EFD_CLOEXEC)), FCancel(eventfd(0, EFD_CLOEXEC)) {}
    ~WorkerGate() {
        close(FOpen);
        close(FCancel);
    }
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

    // Sleeps until opened (True) or TimeoutMs passes (False); throws threads::ThreadExit when the
    // calling worker was abandoned meanwhile.
    bool Wait(int TimeoutMs = -1) {
        threads::BlockingSection wait([this] { Signal(FCancel); });
        pollfd fds[2] = {{FOpen, POLLIN, 0}, {FCancel, POLLIN, 0}};
        const int n = poll(fds, 2, TimeoutMs);
        wait.Leave();
        return n > 0 && (fds[0].revents & POLLIN) != 0;
    }
    // Lets every present and future Wait return.
    void Open() { Signal(FOpen); }

  private:
    static void Signal(int fd) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = write(fd, &one, sizeof one);
    }
    const int FOpen;
    const int FCancel;
};
