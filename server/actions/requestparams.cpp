/*
 * Reads the paging and record-id parameters shared by the list and edit actions, applying one set
 * of bounds and defaults for all of them.
 */
#include "server/actions/requestparams.h"

#include <algorithm>
#include <charconv>

#include "core/text.h"
#include "server/http/context.h"

namespace qvs {

PageParams ReadPageParams(const RequestContext& ctx, std::int64_t defaultSize, std::int64_t maxSize)
{
    PageParams p;
    // A missing page gives 1, and the value is then clamped, so 0 or -5 become 1.
    p.page = std::clamp<std::int64_t>(ctx.paramInt("page", 1), 1, 10'000'000);
    // For example, perpage=0 becomes the default, and perpage=5000 with a maximum of 1000 becomes
    // 1000.
    p.perPage = ctx.paramInt("perpage", defaultSize);
    if (p.perPage < 1)
        p.perPage = defaultSize;
    p.perPage = std::min<std::int64_t>(p.perPage, maxSize);
    return p;
}

std::int64_t ParseId(const std::string& text)
{
    const std::string s = qv::TrimCtl(text);
    if (s.empty())
        return 0;
    std::int64_t v = 0;
    // from_chars accepts a leading '-', so "-3" parses and then fails the v >= 0 test. "12a" stops
    // early and out-of-range numbers set ec; all of these give -1.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end == s.data() + s.size() && v >= 0 ? v : -1;
}

} // namespace qvs
