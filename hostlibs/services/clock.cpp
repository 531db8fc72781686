/* Clock: seconds since 2000-01-01 00:00:00 UTC, from the system clock or
 * pinned by a host program for reproducible reports. */
#include <cstdint>
#include <ctime>

#include "host_faults.h"
#include "host_services.h"
#include "reference_host.h"

namespace {

const int64_t kEpoch2000 = 946684800;  // 2000-01-01T00:00:00Z in Unix seconds
bool pinned = false;
int32_t pinnedNow = 0;

}  // namespace

namespace refhost {
void PinClock(int32_t now) {
    pinned = true;
    pinnedNow = now;
}
void UnpinClock() { pinned = false; }
}  // namespace refhost

extern "C" int32_t HOSTAPI CurrentTime(void) {
    return host_faults::Guarded("CurrentTime", 0, [] {
        if (pinned) return pinnedNow;
        const int64_t now = static_cast<int64_t>(std::time(nullptr)) - kEpoch2000;
        if (now > INT32_MAX) return INT32_MAX;
        if (now < INT32_MIN) return INT32_MIN;
        return static_cast<int32_t>(now);
    });
}
