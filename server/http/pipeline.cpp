#include "server/http/pipeline.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "core/rights.h"
#include "core/sign.h"
#include "core/text.h"
#include "server/actions/print.h"
#include "server/db/sessions.h"
#include "server/http/memorybudget.h"

namespace qvs {

namespace {

// The largest legitimate request carries a few dozen pairs; lists travel as one JSON value.
constexpr size_t kMaxParams = 1000;

// Bodies up to this size are not counted in the work budget: the workers bound what they take together.
constexpr size_t kSmallBody = 1u << 20;
// A large request waits this long for room in the work budget, when few others wait already.
constexpr int kWorkWaitMs = 3000;
constexpr int kMaxWorkWaiters = 4;

// What an action builds beyond its parameters, for those whose reply can be far larger than their request:
// a stored print template read, held as a JSON string and written out escaped.
size_t LargeReplyBytes(const std::string& action)
{
    return action == "Xprint.tplGet" ? 4 * kMaxTemplateBytes : 0;
}

// Parses the form body; a failure gives the reply to send.
bool ParseParams(std::string_view body, std::vector<qv::FormParam>& params, Reply& failure)
{
    if (body.empty()) {
        failure = Fail(kMsgEmptyBody, kRetBadRequest);
        return false;
    }
    // Counted before anything is decoded: a body of millions of tiny pairs would otherwise cost far more
    // memory as pairs than as text.
    size_t pairs = 0;
    for (size_t pos = 0; pos <= body.size();) {
        size_t amp = body.find('&', pos);
        size_t end = amp == std::string_view::npos ? body.size() : amp;
        if (end > pos && ++pairs > kMaxParams) {
            failure = Fail(kMsgTooManyParams, kRetBadRequest);
            return false;
        }
        if (amp == std::string_view::npos)
            break;
        pos = amp + 1;
    }
    std::vector<qv::FormParam> raw;
    raw.reserve(pairs);
    if (!qv::ParseFormBody(body, raw)) {
        failure = Fail(kMsgBadEncoding, kRetBadRequest);
        return false;
    }
    std::unordered_set<std::string_view> seen;
    params.clear();
    params.reserve(raw.size());
    for (auto& p : raw) {
        if (!qv::IsValidUtf8(p.name) || !qv::IsValidUtf8(p.value)) {
            failure = Fail(kMsgBadUtf8, kRetBadRequest);
            return false;
        }
        // The client never sends a nameless pair; one in a body means nothing.
        if (p.name.empty())
            continue;
        params.push_back(std::move(p));
    }
    for (const auto& p : params) {
        if (!seen.insert(p.name).second) {
            std::string name = p.name.size() <= 64 ? p.name : std::string("…");
            failure = Fail(kMsgRepeatedParam + name, kRetBadRequest);
            return false;
        }
    }
    return true;
}

bool CheckSignature(const std::vector<qv::FormParam>& params, Reply& failure)
{
    const qv::FormParam* sign = nullptr;
    std::vector<const qv::FormParam*> signedPart;
    signedPart.reserve(params.size());
    for (const auto& p : params) {
        if (p.name == "sign")
            sign = &p;
        else
            signedPart.push_back(&p);
    }
    if (!sign || sign->value.empty()) {
        failure = Fail(kMsgNoSign, kRetForbidden);
        return false;
    }
    // Names are unique here, so any sort gives the order of the client's selection sort (qv::SignParams)
    // without its quadratic time on a body of many pairs.
    std::sort(signedPart.begin(), signedPart.end(),
        [](const qv::FormParam* a, const qv::FormParam* b) { return a->name < b->name; });
    size_t total = 0;
    for (const auto* p : signedPart)
        total += p->value.size();
    std::string joined;
    joined.reserve(total);
    for (const auto* p : signedPart)
        joined += p->value;
    if (!qv::EqualsNoCase(sign->value, qv::Md5Hex(joined))) {
        failure = Fail(kMsgBadSign, kRetForbidden);
        return false;
    }
    return true;
}

bool CheckSession(RequestContext& ctx, Reply& failure)
{
    std::string token = ctx.param("token");
    if (token.empty()) {
        failure = Fail(kMsgNoToken, kRetNeedLogin);
        return false;
    }
    std::int64_t now = NowSeconds();
    std::optional<Session> s;
    {
        Database::Reader r = ctx.db.read();
        s = FindSession(*r, token, now);
    }
    if (!s) {
        failure = Fail(kMsgTokenExpired, kRetNeedLogin);
        return false;
    }
    if (now - s->lastSeen >= kSessionTouchSeconds) {
        Database::Writer w = ctx.db.write();
        TouchSession(*w, s->digest, now);
    }
    ctx.ledgerId = s->user.ledgerId;
    ctx.userId = s->user.id;
    ctx.username = std::move(s->user.username);
    ctx.role = std::move(s->user.role);
    ctx.permissions = std::move(s->user.permissions);
    return true;
}

} // namespace

Reply HandleApiRequest(ServerState& state, const ActionTable& actions, std::string_view body,
    const std::string& clientAddress, BudgetHold* work, bool* signedIn)
{
    std::string action;
    BudgetHold none;
    BudgetHold& held = work ? *work : none;
    try {
        if (body.size() > kSmallBody && !held.take(2 * body.size(), kWorkWaitMs, kMaxWorkWaiters))
            return Fail(kMsgMemoryBusy, kRetServerError);
        Reply failure;
        std::vector<qv::FormParam> params;
        if (!ParseParams(body, params, failure))
            return failure;
        for (const auto& p : params)
            if (p.name == "s")
                action = p.value;
        const ActionHandler* handler = actions.find(action);
        if (!handler)
            return Fail(kMsgUnknownAction, kRetUnknownAction);
        if (!CheckSignature(params, failure))
            return failure;
        RequestContext ctx(state, std::move(params));
        ctx.action = action;
        ctx.clientAddress = clientAddress;
        const bool preLogin = IsPreLoginAction(action);
        if (!preLogin && !CheckSession(ctx, failure))
            return failure;
        if (signedIn && !preLogin)
            *signedIn = true;
        if (!held.take(LargeReplyBytes(action), kWorkWaitMs, kMaxWorkWaiters))
            return Fail(kMsgMemoryBusy, kRetServerError);
        Database::TakeCommitFailure();
        Reply reply = (*handler)(ctx);
        // Its writes were answered only after their group commit: if that failed, they are gone.
        if (Database::TakeCommitFailure())
            return Fail(ctx.db.writesStopped() ? kMsgWritesStopped : kMsgServerError, kRetServerError);
        if (signedIn && action == "Xkuser.login" && reply.ret == kRetOk)
            *signedIn = true;
        return reply;
    } catch (const WritesStopped& e) {
        std::fprintf(stderr, "quorvane-server: action %s refused: %s\n", action.c_str(), e.what());
        return Fail(kMsgWritesStopped, kRetServerError);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvane-server: action %s failed: %s\n", action.c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "quorvane-server: action %s failed\n", action.c_str());
    }
    return Fail(kMsgServerError, kRetServerError);
}

} // namespace qvs
