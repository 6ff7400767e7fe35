#include "server/http/serveroptions.h"

namespace qvs {

std::string ServerUsage()
{
    return "usage: quorvane-server [options]\n"
           "  --listen HOST:PORT        address to listen on (default 127.0.0.1:8848)\n"
           "  --db FILE                 SQLite database file (default data/ledger.db)\n"
           "  --static DIR              folder of files served by GET (pictures, update packages)\n"
           "  --tls-cert FILE --tls-key FILE   serve HTTPS with this certificate and key\n"
           "  --create-admin USER PASSWORD      create a ledger administrator and exit\n"
           "  --threads N               request threads (default 32; an open keep-alive connection holds one)\n"
           "  --check-db                recompute the running totals from the rows, report differences (exit 1)\n"
           "  --help                    show this text\n";
}

bool ParseServerOptions(const std::vector<std::string>& args, ServerOptions& out, std::string& error)
{
    auto need = [&](size_t& i, int count) -> bool {
        if (i + count >= args.size()) {
            error = "option " + args[i] + " needs " + (count == 1 ? "a value" : std::to_string(count) + " values");
            return false;
        }
        return true;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--check-db") {
            out.checkDb = true;
        } else if (a == "--listen") {
            if (!need(i, 1))
                return false;
            std::string v = args[++i];
            size_t colon = v.rfind(':');
            if (colon == std::string::npos || colon == 0) {
                error = "--listen expects HOST:PORT, got \"" + v + "\"";
                return false;
            }
            std::string portText = v.substr(colon + 1);
            int port = 0;
            for (char c : portText) {
                if (c < '0' || c > '9' || port > 65535) {
                    port = -1;
                    break;
                }
                port = port * 10 + (c - '0');
            }
            if (portText.empty() || port < 0 || port > 65535) {
                error = "--listen: bad port \"" + portText + "\"";
                return false;
            }
            out.host = v.substr(0, colon);
            out.port = port;
        } else if (a == "--db") {
            if (!need(i, 1))
                return false;
            out.db = args[++i];
        } else if (a == "--static") {
            if (!need(i, 1))
                return false;
            out.staticDir = args[++i];
        } else if (a == "--tls-cert") {
            if (!need(i, 1))
                return false;
            out.tlsCert = args[++i];
        } else if (a == "--tls-key") {
            if (!need(i, 1))
                return false;
            out.tlsKey = args[++i];
        } else if (a == "--create-admin") {
            if (!need(i, 2))
                return false;
            out.createAdminUser = args[++i];
            out.createAdminPassword = args[++i];
        } else if (a == "--threads") {
            if (!need(i, 1))
                return false;
            const std::string& v = args[++i];
            int n = 0;
            for (char c : v) {
                if (c < '0' || c > '9' || n > 10000) {
                    n = -1;
                    break;
                }
                n = n * 10 + (c - '0');
            }
            if (v.empty() || n < 1 || n > 1024) {
                error = "--threads expects a number from 1 to 1024, got \"" + v + "\"";
                return false;
            }
            out.threads = n;
        } else {
            error = "unknown option \"" + a + "\"";
            return false;
        }
    }
    if (out.tlsCert.empty() != out.tlsKey.empty()) {
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    return true;
}

} // namespace qvs
