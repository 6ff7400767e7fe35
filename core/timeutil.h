#pragma once
#include <cstdint>
#include <ctime>
#include <string>

namespace qv {

// The "t=" value: the local wall-clock time counted as if it were UTC, minus 28800 s. On a clock set to
// UTC+8 that is the true Unix time.
std::string ApiTimestamp();
std::string ApiTimestampAt(std::time_t now);

// Milliseconds since system start as an unsigned 32-bit number (the "r=" value).
std::uint32_t TickCount32();
std::uint64_t TickCount64();

} // namespace qv
