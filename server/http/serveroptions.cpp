/*
 * Turns the server's command line into ServerOptions and holds its usage text. ParseServerOptions
 * walks the arguments once, with each option taking its values by advancing the shared index and
 * checking each value as it is read. After the loop it checks the options that only make sense
 * together. At the first problem it sets `error` and returns false, leaving `out` partly filled.
 * An option given twice keeps its last value.
 */
#include "server/http/serveroptions.h"

#include "server/actions/wxlogin.h"
#include "core/text.h"

namespace qvs {

std::string ServerUsage()
{
    return "usage: quorvane-server [options]\n"
           "  --listen HOST:PORT        address to listen on (default 127.0.0.1:8848)\n"
           "  --db FILE                 SQLite database file (default data/ledger.db)\n"
           "  --static DIR              folder of files served by GET (pictures, update packages)\n"
           "  --public-url URL          address phones reach this server at, written into QR codes\n"
           "                            (default: the listening address)\n"
           "  --tls-cert FILE --tls-key FILE   serve HTTPS with this certificate and key\n"
           "  --create-admin USER PASSWORD      create a ledger administrator and exit\n"
           "  --offer-update VER URL [MSG]      offer client version VER (package at URL) at sign-in, and exit\n"
           "  --withdraw-update         offer no client update any more, and exit\n"
           "  --make-update-key DIR     make the key pair that signs update packages in DIR, and exit\n"
           "  --smtp URL --smtp-from ADDRESS   mail recovery passwords (smtp://HOST:PORT or smtps://...)\n"
           "  --smtp-auth-file FILE     mail server login: a user line and a password line (else the\n"
           "                            environment's QV_SMTP_USER and QV_SMTP_PASSWORD)\n"
           "  --threads N               workers for whole requests (default 32; open connections hold none)\n"
           "  --behind-proxy            a reverse proxy on this machine forwards every request: the client's\n"
           "                            address is the last one of X-Forwarded-For\n"
           "  --check-db                recompute the running totals from the rows, report differences (exit 1)\n"
           "  --help                    show this text\n";
}

bool ParseServerOptions(const std::vector<std::string>& args, ServerOptions& out, std::string& error)
{
    // True when `count` values follow the option at `i`. For example, with args {"--db"} and i =
    // 0, 0 + 1 >= 1 fails with "option --db needs a value". It does not move `i`; each branch then
    // takes its values with ++i.
    auto need = [&](size_t& i, int count) -> bool {
        if (i + count >= args.size()) {
            error = "option " + args[i] + " needs " + (count == 1 ? "a value" : std::to_string(count) + " values");
            return false;
        }
        return true;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Only a flag: parsing goes on, so a bad option after --help still fails and the checks
        // after the loop still apply.
        if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--check-db") {
            out.checkDb = true;
        } else if (a == "--listen") {
            if (!need(i, 1))
                return false;
            std::string v = args[++i];
            // The last colon splits host from port, so a host holding colons keeps them:
            // "[::1]:8080" gives host "[::1]" and port 8080. A leading colon (empty host) is
            // refused, and the host is not checked further.
            size_t colon = v.rfind(':');
            if (colon == std::string::npos || colon == 0) {
                error = "--listen expects HOST:PORT, got \"" + v + "\"";
                return false;
            }
            std::string portText = v.substr(colon + 1);
            int port = 0;
            for (char c : portText) {
                // The bound is tested before each digit is added, so `port` never exceeds 655359
                // and cannot overflow. With "9999999" the value is 99999 after five digits and the
                // sixth marks it bad. "70000" ends the loop at 70000 and is caught by the range
                // test below.
                if (c < '0' || c > '9' || port > 65535) {
                    port = -1;
                    break;
                }
                port = port * 10 + (c - '0');
            }
            // Refuses "host:" with no digits, any non-digit and anything above 65535; 0 passes.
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
        } else if (a == "--public-url") {
            if (!need(i, 1))
                return false;
            out.publicUrl = args[++i];
            // The reason CheckPublicUrl gives is appended after the quoted address.
            if (std::string problem = CheckPublicUrl(out.publicUrl); !problem.empty()) {
                error = "--public-url \"" + out.publicUrl + "\" " + problem;
                return false;
            }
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
        } else if (a == "--offer-update") {
            if (!need(i, 2))
                return false;
            const std::string& v = args[++i];
            long long ver = 0;
            if (!qv::ParseDigits(v, 999999999, ver) || ver < 1) {
                error = "--offer-update: the version must be a whole number above 0, got \"" + v + "\"";
                return false;
            }
            const std::string& url = args[++i];
            // Besides the scheme, the address must hold no space, tab or line break and be at most
            // 2000 characters.
            if ((url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) || url.size() > 2000
                || url.find_first_of(" \t\r\n") != std::string::npos) {
                error = "--offer-update: the address must start with http:// or https://, got \"" + url + "\"";
                return false;
            }
            out.offerUpdate = true;
            out.offerVersion = ver;
            out.offerUrl = url;
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0)
                out.offerMessage = args[++i];
        } else if (a == "--withdraw-update") {
            out.withdrawUpdate = true;
        } else if (a == "--make-update-key") {
            if (!need(i, 1))
                return false;
            out.makeUpdateKeyDir = args[++i];
        } else if (a == "--smtp" || a == "--smtp-from" || a == "--smtp-auth-file") {
            if (!need(i, 1))
                return false;
            // One branch serves the three mail options by binding a reference to the field the
            // option names.
            std::string& field = a == "--smtp" ? out.smtpUrl : a == "--smtp-from" ? out.smtpFrom : out.smtpAuthFile;
            field = args[++i];
        } else if (a == "--behind-proxy") {
            out.behindProxy = true;
        } else if (a == "--threads") {
            if (!need(i, 1))
                return false;
            const std::string& v = args[++i];
            long long n = 0;
            // ParseDigits caps the value at 1024 and n < 1 refuses 0, which gives the 1 to 1024
            // range.
            if (!qv::ParseDigits(v, 1024, n) || n < 1) {
                error = "--threads expects a number from 1 to 1024, got \"" + v + "\"";
                return false;
            }
            out.threads = static_cast<int>(n);
        } else {
            // Any other argument, including a bare value without an option, stops parsing here.
            error = "unknown option \"" + a + "\"";
            return false;
        }
    }
    // These checks run only after the whole line is read, so the order of the options does not
    // matter.
    if (out.offerUpdate && out.withdrawUpdate) {
        error = "--offer-update and --withdraw-update exclude each other";
        return false;
    }
    if (out.tlsCert.empty() != out.tlsKey.empty()) {
        error = "--tls-cert and --tls-key go together";
        return false;
    }
    // Of URL and sender, only both or neither pass. An auth file without them is also refused,
    // e.g. "--smtp-auth-file f" alone.
    if (out.smtpUrl.empty() != out.smtpFrom.empty() || (out.smtpUrl.empty() && !out.smtpAuthFile.empty())) {
        error = "--smtp and --smtp-from go together (and --smtp-auth-file needs them)";
        return false;
    }
    return true;
}

} // namespace qvs
