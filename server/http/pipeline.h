#pragma once
// One API request from its body to its reply, independent of the transport.
#include <string>
#include <string_view>

#include "server/http/actiontable.h"

namespace qvs {

class BudgetHold;

// Checks, in this order: the body parses (form encoding, UTF-8, no repeated name); "s=" names a known
// action; "sign=" is the signature of the other parameters; "token=" is a live session unless the action is
// one of the six made before sign-in. Then runs the handler. Never throws: a fault becomes an envelope.
// `clientAddress` is what the per-address limits count (sign-in, sign-up, recovery). A large request takes
// into `work` (when given) what it builds: twice a body of more than 1 MB (its decoded parameters and a copy),
// a print template's largest reply; when that does not fit, even after a short wait, the answer is
// "服务器繁忙，请稍后再试" and nothing runs. The caller lets `work` go once it has written the reply out.
// `signedIn` (when given) is set when the request came with a live session or signed a user in.
Reply HandleApiRequest(ServerState& state, const ActionTable& actions, std::string_view body,
    const std::string& clientAddress = {}, BudgetHold* work = nullptr, bool* signedIn = nullptr);

} // namespace qvs
