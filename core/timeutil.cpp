/*
 * Gives the API timestamp and a millisecond tick count. timegm reads the local fields as UTC,
 * adding the zone offset, before 28800 s (8 h) is taken off. The 32-bit tick wraps after about
 * 49.7 days.
 */
#include "core/timeutil.h"

#include <time.h>

namespace qv {

std::string ApiTimestampAt(std::time_t now)
{
    struct tm local {};
    localtime_r(&now, &local);
    std::time_t asUtc = timegm(&local);
    return std::to_string(static_cast<long long>(asUtc) - 28800);
}

std::string ApiTimestamp() { return ApiTimestampAt(std::time(nullptr)); }

std::uint64_t TickCount64()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
}

std::uint32_t TickCount32() { return static_cast<std::uint32_t>(TickCount64()); }

} // namespace qv
