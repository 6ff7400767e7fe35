#pragma once
// Request parameters that many actions read the same way.
#include <cstdint>
#include <string>

namespace qvs {

class RequestContext;

// A list's "page" (1 when missing, at most 10 000 000) and "perpage" (`defaultSize` when missing or below 1, at
// most `maxSize`).
struct PageParams
{
    std::int64_t page = 1;
    std::int64_t perPage = 1;
    std::int64_t offset() const { return (page - 1) * perPage; }
};
PageParams ReadPageParams(const RequestContext& ctx, std::int64_t defaultSize, std::int64_t maxSize);

// A record id: a whole number >= 0, "0" or empty for a new record; -1 for anything else.
std::int64_t ParseId(const std::string& text);

} // namespace qvs
