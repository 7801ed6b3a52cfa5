// The current offset of local time from UTC.
#include "shell/TimeZone.h"

#include <ctime>

namespace shell {

long CurrentUTCBiasMinutes() {
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return 0;
    return -local.tm_gmtoff / 60;
}

}  // namespace shell
