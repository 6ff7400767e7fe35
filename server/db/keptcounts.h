#pragma once
// How a kind's rows kept for keyword search (keptrows.h) were had since the process started, and their memory.
#include <cstddef>
#include <cstdint>

namespace qvs {

struct KeptRowCounts
{
    std::uint64_t kept = 0; // a version as it was kept
    std::uint64_t applied = 0; // a version brought up to date from the change log
    std::uint64_t loaded = 0; // the ledger's rows read whole
    size_t liveBytes = 0; // of every chunk of the kind alive, kept or held by a request
};

} // namespace qvs
