// The local time zone, as the system's time-zone database gives it (TZ).
#pragma once

#include <cstdint>

namespace platform {

// Seconds east of UTC of local time at the moment `utcSeconds` (seconds since
// 1970-01-01 00:00:00 UTC), daylight saving included. 0 when the moment
// cannot be converted.
int64_t LocalUtcOffset(int64_t utcSeconds);

}  // namespace platform
