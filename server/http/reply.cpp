/*
 * Turns a Reply into its JSON envelope text, either as one string or as head, data and tail
 * pieces; a set dataText is used as is instead of serialising data.
 */
#include "server/http/reply.h"

#include "core/rights.h"

namespace qvs {

Reply NoRight()
{
    return Fail(qv::kNoRightMessage, kRetForbidden);
}

namespace {

std::string Head(const Reply& r)
{
    // For example, ret 403 gives {"ret":403,"data":
    return "{\"ret\":" + std::to_string(r.ret) + ",\"data\":";
}

std::string Tail(const Reply& r)
{
    return ",\"msg\":" + qv::DumpJson(Json(r.msg)) + '}';
}

std::string DataText(const Reply& r)
{
    // A null data is sent as {}.
    return r.data.is_null() ? std::string("{}") : qv::DumpJson(r.data);
}

} // namespace

std::string ReplyText(const Reply& r)
{
    // Written piecewise: "data" may be a multi-MB template, not worth copying into a wrapper object.
    const std::string head = Head(r), tail = Tail(r);
    // Only serialised when there is no dataText to use.
    std::string data = r.dataText ? std::string() : DataText(r);
    const std::string& middle = r.dataText ? *r.dataText : data;
    std::string out;
    out.reserve(head.size() + middle.size() + tail.size());
    out += head;
    out += middle;
    out += tail;
    return out;
}

ReplyPieces ReplyTextPieces(const Reply& r)
{
    ReplyPieces p;
    p.head = Head(r);
    // Shares the stored text's pointer rather than copying it.
    p.data = r.dataText ? r.dataText : std::make_shared<const std::string>(DataText(r));
    p.tail = Tail(r);
    return p;
}

} // namespace qvs
