// The local time zone as the C library sees it (TZ, /etc/localtime).
#pragma once

namespace shell {

// UTC minus local time in minutes at the moment of the call, daylight saving included
// (minus tm_gmtoff of the current local time, after re-reading the zone settings).
long CurrentUTCBiasMinutes();

}  // namespace shell
