#include "server/http/reply.h"

#include "core/rights.h"

namespace qvs {

Reply NoRight()
{
    return Fail(qv::kNoRightMessage, kRetForbidden);
}

std::string ReplyText(const Reply& r)
{
    // Written piecewise: "data" may be a multi-MB template, not worth copying into a wrapper object.
    std::string out = "{\"ret\":";
    out += std::to_string(r.ret);
    out += ",\"data\":";
    if (r.dataText)
        out += *r.dataText;
    else
        out += r.data.is_null() ? std::string("{}") : qv::DumpJson(r.data);
    out += ",\"msg\":";
    out += qv::DumpJson(Json(r.msg));
    out += '}';
    return out;
}

} // namespace qvs
