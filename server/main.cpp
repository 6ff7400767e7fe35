/*
 * Runs the server program: it parses the options, then either does one operator task and exits or
 * serves until SIGINT or SIGTERM. Usage problems exit 2 and failures exit 1. The update key is
 * made before any database is opened, and the malloc setting and signal mask are set before the
 * ApiServer exists. The database tasks use the constructed ApiServer's database before start().
 * While serving, the main thread waits for a stop signal and hands free heap pages back every
 * kTrimSeconds.
 */
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <malloc.h>
#include <pthread.h>
#include <string>
#include <vector>

#include "core/text.h"
#include "server/actions/recoverymail.h"
#include "server/actions/wxlogin.h"
#include "server/db/aggregates.h"
#include "server/db/references.h"
#include "server/db/db.h"
#include "server/db/passwords.h"
#include "server/db/updateoffer.h"
#include "server/db/users.h"
#include "server/http/apiserver.h"
#include "server/http/serveroptions.h"

namespace {

int CreateAdmin(qvs::ApiServer& server, const qvs::ServerOptions& opt)
{
    std::string user = qv::TrimCtl(opt.createAdminUser);
    std::string password = qv::TrimCtl(opt.createAdminPassword);
    // The name is checked before the password, so only the first problem is reported, with exit
    // code 2.
    std::string problem = qvs::CheckNewUserName(user);
    if (problem.empty())
        problem = qvs::CheckNewPassword(password);
    if (!problem.empty()) {
        std::fprintf(stderr, "quorvane-server: --create-admin: %s\n", problem.c_str());
        return 2;
    }
    // An existing user is not an error: the command exits 0 without changing it, so running it
    // again changes nothing.
    if (qvs::CreateAdministrator(server.database(), user, password) == qvs::CreateResult::Exists) {
        std::printf("user \"%s\" already exists; nothing changed\n", user.c_str());
        return 0;
    }
    std::printf("ledger administrator \"%s\" created\n", user.c_str());
    return 0;
}

int MakeKey(const std::string& dir)
{
    std::string pub, error;
    // Made exits 0, an existing key exits 2, and any other result exits 1 with MakeUpdateKey's
    // message.
    switch (qvs::MakeUpdateKey(dir, pub, error)) {
    case qvs::KeyResult::Made:
        std::printf("update key pair made in %s (%s private, %s public: %s)\n", dir.c_str(), qvs::kUpdateKeyFile,
            qvs::kUpdatePubFile, pub.c_str());
        return 0;
    case qvs::KeyResult::Exists:
        std::fprintf(
            stderr, "quorvane-server: --make-update-key: %s already holds a key; nothing changed\n", dir.c_str());
        return 2;
    default:
        std::fprintf(stderr, "quorvane-server: --make-update-key: %s\n", error.c_str());
        return 1;
    }
}

int SetOffer(qvs::ApiServer& server, const qvs::ServerOptions& opt)
{
    // Withdrawing saves a default-constructed UpdateOffer in place of the one on offer.
    qvs::UpdateOffer offer;
    if (opt.offerUpdate)
        offer = { opt.offerVersion, opt.offerUrl, opt.offerMessage };
    qvs::SaveUpdateOffer(server.database(), offer);
    if (opt.offerUpdate)
        std::printf("client version %lld offered at %s\n", opt.offerVersion, opt.offerUrl.c_str());
    else
        std::printf("no client update offered any more\n");
    return 0;
}

// Every running total recomputed from the rows, and every row's owner looked up; a difference or a row
// without its owner means a write path that bypassed the server's rules (or another program's).
int CheckDb(qvs::ApiServer& server)
{
    // Opens a connection of its own on the same file. If a check throws, COMMIT is skipped and the
    // exception reaches main's handler, which exits 1.
    qvs::Db db(server.database().path());
    // Both checks read one snapshot.
    db.exec("BEGIN");
    const std::vector<qvs::AggregateDifference> diffs = qvs::CheckAggregates(db);
    const std::vector<qvs::BrokenReference> broken = qvs::CheckReferences(db);
    db.exec("COMMIT");
    for (const qvs::AggregateDifference& d : diffs)
        std::printf("%s: %s %s\n", d.table.c_str(),
            d.stored ? "stored, not in the rows:" : "in the rows, not stored:", d.row.c_str());
    for (const qvs::BrokenReference& b : broken)
        std::printf("%s: row %s: %s %s %s\n", b.table.c_str(), b.row.c_str(), b.column.c_str(), b.value.c_str(),
            b.fault.c_str());
    if (diffs.empty() && broken.empty()) {
        std::printf("check-db: every running total equals its rows and every row's owner exists\n");
        return 0;
    }
    if (!diffs.empty())
        std::printf("check-db: %zu difference(s)\n", diffs.size());
    if (!broken.empty())
        std::printf("check-db: %zu row(s) without their owner\n", broken.size());
    return 1;
}

// Every worker thread allocates from a malloc arena of its own, and SQLite's pooled reader connections move
// between threads, so what one request frees lands in another thread's arena, which keeps it: the process
// grows for as long as it serves. Large blocks (sort buffers, long replies) always come from mmap and go back
// when freed (left to itself, malloc raises that threshold to the largest block freed so far, and such
// blocks then stay too); and the whole free pages of every arena go back to the system at a steady pace.
constexpr size_t kMmapThreshold = 128 * 1024;
// Also the timeout of the signal wait in main, so trimming runs after each wait that ends without
// a signal.
constexpr long kTrimSeconds = 10;

} // namespace

int main(int argc, char** argv)
{
    // argv[0] is skipped; only the options reach the parser.
    std::vector<std::string> args(argv + 1, argv + argc);
    qvs::ServerOptions opt;
    std::string error;
    if (!qvs::ParseServerOptions(args, opt, error)) {
        std::fprintf(stderr, "quorvane-server: %s\n%s", error.c_str(), qvs::ServerUsage().c_str());
        return 2;
    }
    if (opt.help) {
        std::fputs(qvs::ServerUsage().c_str(), stdout);
        return 0;
    }
    // Handled before the static, TLS and mail checks and before any database is opened, so it
    // needs none of them.
    if (!opt.makeUpdateKeyDir.empty())
        return MakeKey(opt.makeUpdateKeyDir);
    std::error_code ec;
    if (!opt.staticDir.empty() && !std::filesystem::is_directory(opt.staticDir, ec)) {
        std::fprintf(stderr, "quorvane-server: --static: \"%s\" is not a folder\n", opt.staticDir.c_str());
        return 2;
    }
    if (!opt.tlsCert.empty()) {
        for (const std::string& f : { opt.tlsCert, opt.tlsKey }) {
            if (!std::filesystem::is_regular_file(f, ec)) {
                std::fprintf(stderr, "quorvane-server: TLS file \"%s\" not found\n", f.c_str());
                return 2;
            }
        }
    }

    if (!opt.smtpUrl.empty()) {
        qvs::SmtpSettings smtp;
        if (!qvs::PrepareSmtpSettings(opt.smtpUrl, opt.smtpFrom, opt.smtpAuthFile, smtp, error)) {
            std::fprintf(stderr, "quorvane-server: %s\n", error.c_str());
            return 2;
        }
        qvs::SetRecoveryMail(smtp);
    }

    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMmapThreshold));

    // Signals are taken by sigwait on this thread; every thread started later inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a connection the peer has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    qvs::ServerConfig config;
    config.host = opt.host;
    config.port = opt.port;
    config.dbPath = opt.db;
    config.staticDir = opt.staticDir;
    config.publicUrl = opt.publicUrl;
    config.tlsCert = opt.tlsCert;
    config.tlsKey = opt.tlsKey;
    config.threads = opt.threads;
    config.behindProxy = opt.behindProxy;

    // Refuses a missing file before the ApiServer opens the path, so --check-db reports only on an
    // existing database.
    if (opt.checkDb && !std::filesystem::is_regular_file(opt.db, ec)) {
        std::fprintf(stderr, "quorvane-server: --check-db: database \"%s\" not found\n", opt.db.c_str());
        return 2;
    }

    std::unique_ptr<qvs::ApiServer> server;
    try {
        server = std::make_unique<qvs::ApiServer>(config);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvane-server: cannot open the database \"%s\": %s\n", opt.db.c_str(), e.what());
        return 1;
    }

    // Only one task runs: --check-db comes before --create-admin, which comes before the update
    // offer, and each returns. So "--check-db --create-admin a b" only checks.
    if (opt.checkDb) {
        try {
            return CheckDb(*server);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quorvane-server: --check-db failed: %s\n", e.what());
            return 1;
        }
    }

    if (!opt.createAdminUser.empty()) {
        try {
            return CreateAdmin(*server, opt);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quorvane-server: --create-admin failed: %s\n", e.what());
            return 1;
        }
    }

    if (opt.offerUpdate || opt.withdrawUpdate) {
        try {
            return SetOffer(*server, opt);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quorvane-server: cannot change the update offer: %s\n", e.what());
            return 1;
        }
    }

    if (!server->start(error)) {
        std::fprintf(stderr, "quorvane-server: %s\n", error.c_str());
        return opt.tlsCert.empty() ? 1 : 2;
    }
    std::printf("quorvane-server: serving %s (database %s)\n", server->baseUrl().c_str(), opt.db.c_str());
    const std::string& publicUrl = server->state().publicUrl;
    // A loopback address in QR codes reaches only this computer, so the hint names --public-url
    // with the port from server->port().
    if (qvs::IsLoopbackUrl(publicUrl))
        std::printf("quorvane-server: QR codes carry %s, which phones cannot reach (a loopback address); start "
                    "with --public-url http://<this computer's LAN address>:%d for QR sign-in from a phone\n",
            publicUrl.c_str(), server->port());
    else
        std::printf("quorvane-server: QR codes carry %s\n", publicUrl.c_str());
    // Flushed so the lines appear at once even when stdout goes to a file or pipe and is
    // block-buffered.
    std::fflush(stdout);

    int sig = 0;
    const timespec trimEvery { kTrimSeconds, 0 };
    // sigtimedwait returns a signal number above 0 for SIGINT or SIGTERM, and −1 on the timeout or
    // an interruption. Each such wake trims the heap, so trimming runs about every 10 seconds
    // until a stop signal arrives.
    while ((sig = sigtimedwait(&stopSignals, nullptr, &trimEvery)) <= 0)
        malloc_trim(0);
    // Only two signals are in the set, so anything other than SIGINT is SIGTERM.
    std::printf("quorvane-server: stopping (%s)\n", sig == SIGINT ? "SIGINT" : "SIGTERM");
    std::fflush(stdout);
    server->stop();
    server.reset(); // closes the database cleanly
    return 0;
}
