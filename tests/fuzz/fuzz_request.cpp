// libFuzzer target: one API request body through the whole server pipeline (form parsing, signature,
// session, every action's parameters), on a fresh database with one signed-in administrator.
//
// The first byte picks the mode: even bytes send the rest as it is (the checks before any action); odd
// bytes read the rest as a form body, add the session token and a valid signature, and send that, so the
// fuzzer reaches the actions themselves.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "core/sign.h"
#include "server/actions/actions.h"
#include "server/db/users.h"
#include "server/http/pipeline.h"

namespace {

struct World
{
    std::string dir;
    std::unique_ptr<qvs::ServerState> state;
    qvs::ActionTable actions;
    std::string token;

    World()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "qvfuzz-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            std::abort();
        dir = templ;
        qvs::InitCrypto();
        state = std::make_unique<qvs::ServerState>(dir + "/ledger.db");
        state->passwordCost = qvs::PasswordCost::Minimal;
        state->db.migrate();
        qvs::RegisterAllActions(actions);
        qvs::CreateAdministrator(state->db, "fuzzboss", "secret123", qvs::PasswordCost::Minimal);
        std::vector<std::string> login { "s=Xkuser.login", "ver=7", "u=fuzzboss", "p=secret123", "t=1" };
        qvs::Reply r = qvs::HandleApiRequest(
            *state, actions, qv::BuildFormBody(login) + "&sign=" + qv::SignLines(login), "192.0.2.1");
        token = qv::JsonStr(r.data, "token");
        if (token.empty())
            std::abort();
    }
    ~World() { std::filesystem::remove_all(dir); }
};

World& TheWorld()
{
    static World w;
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = TheWorld();
    if (size == 0)
        return 0;
    std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0) {
        qvs::HandleApiRequest(*w.state, w.actions, body, "192.0.2.2");
        return 0;
    }
    std::vector<qv::FormParam> params;
    if (!qv::ParseFormBody(body, params) || params.size() > 200)
        return 0;
    std::vector<std::string> lines;
    for (const auto& p : params)
        if (p.name != "sign" && p.name != "token")
            lines.push_back(p.name + "=" + p.value);
    lines.push_back("token=" + w.token);
    std::string signedBody = qv::BuildFormBody(lines) + "&sign=" + qv::SignLines(lines);
    qvs::HandleApiRequest(*w.state, w.actions, signedBody, "192.0.2.3");
    return 0;
}
