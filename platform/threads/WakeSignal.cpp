// WakeSignal over a non-blocking eventfd.
#include "WakeSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "rtl/Exceptions.h"

namespace threads {

WakeSignal::WakeSignal() : FFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (FFd < 0) throw rtl::Exception(std::string("eventfd: ") + std::strerror(errno));
}

WakeSignal::~WakeSignal() {
    close(FFd);
}

void WakeSignal::Signal() {
    const uint64_t one = 1;
    // EAGAIN means the counter is saturated, which still leaves the descriptor readable.
    while (write(FFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void WakeSignal::Drain() {
    uint64_t count;
    while (read(FFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace threads
