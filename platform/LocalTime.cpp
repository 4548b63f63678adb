/*
 * Returns the tm_gmtoff that localtime_r gives for the moment, or 0 when the conversion fails.
 */
#include "platform/LocalTime.h"

#include <ctime>

namespace platform {

int64_t LocalUtcOffset(int64_t utcSeconds) {
    time_t moment = static_cast<time_t>(utcSeconds);
    struct tm local {};
    if (localtime_r(&moment, &local) == nullptr) {
        return 0;
    }
    return local.tm_gmtoff;
}

}  // namespace platform
