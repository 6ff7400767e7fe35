// "quorvane-server --check-db" and the running-totals schema step on generated ledgers of different sizes.
//
//   build/bench/bench_scale --bills 20000 --generate /tmp/l20k.db
//   build/bench/bench_scale --bills 200000 --generate /tmp/l200k.db
//   build/bench/bench_checkdb_server --ledgers /tmp/l20k.db,/tmp/l200k.db [--sample 100] [--rounds 3]
//
// Each ledger is copied first and its planner statistics dropped (the server never gathers any, so a served
// ledger has none). Per ledger: the whole check (CheckAggregates, as --check-db runs it), the refill of every
// running total from empty tables (RebuildAggregates, what the schema step runs on an existing ledger; rolled
// back), and the per-day bill totals query alone, today's text and the one before it. The one before read every
// line of the ledger for each bill, so it is timed on the first --sample bills and multiplied up to the whole
// ledger.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/loadkit.h"
#include "server/db/aggregates.h"
#include "server/db/db.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The per-day bill totals as --check-db and the schema step computed them before: each bill's lines counted
// by a lookup the planner answered from the (ledger, goods) index.
const char* const kPerDayBefore
    = "SELECT b.ledger_id, b.type, b.bill_date, COUNT(*), SUM((SELECT COUNT(*) FROM bill_lines l WHERE l.bill_id = "
      "b.id AND l.ledger_id = b.ledger_id)), SUM(CAST(ROUND(b.total * 100) AS INTEGER)) FROM bills b %s GROUP BY 1, "
      "2, 3";
// Today's: the same counted through the lines' bill index.
const char* const kPerDayNow
    = "SELECT b.ledger_id, b.type, b.bill_date, COUNT(*), SUM((SELECT COUNT(*) FROM bill_lines WHERE bill_id = b.id "
      "AND +ledger_id = b.ledger_id)), SUM(CAST(ROUND(b.total * 100) AS INTEGER)) FROM bills b %s GROUP BY 1, 2, 3";

std::string Format(const char* sql, const std::string& where)
{
    char buf[1024];
    std::snprintf(buf, sizeof buf, sql, where.c_str());
    return buf;
}

double TimeQuery(qvs::Db& db, const std::string& sql)
{
    const auto t0 = Clock::now();
    qvs::Stmt st = db.prepare(sql);
    while (st.step()) { }
    return Seconds(t0);
}

std::int64_t Value(qvs::Db& db, const std::string& sql)
{
    qvs::Stmt st = db.prepare(sql);
    return st.step() ? st.i64(0) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const loadkit::Args args(argc, argv);
    const int sample = std::max(10, args.integer("--sample", 100));
    std::vector<std::string> ledgers;
    {
        std::stringstream list(args.text("--ledgers", ""));
        for (std::string item; std::getline(list, item, ',');)
            if (!item.empty())
                ledgers.push_back(item);
    }
    if (ledgers.empty()) {
        std::fprintf(stderr, "usage: bench_checkdb_server --ledgers A.db[,B.db...] [--sample BILLS] [--rounds N]\n");
        return 2;
    }
    const std::string dir = (std::filesystem::temp_directory_path() / "qv-bench-checkdb").string();
    std::filesystem::create_directories(dir);

    // Figures of one ledger, the median of --rounds runs (the ledgers take turns, so a busy moment of the machine
    // falls on all of them alike).
    struct Figures
    {
        std::int64_t bills = 0, lines = 0;
        size_t differences = 0;
        std::vector<double> check, refill, now, beforeSample;
    };
    std::vector<Figures> figures(ledgers.size());
    const int rounds = std::max(1, args.integer("--rounds", 1));
    for (int round = 0; round < rounds; ++round) {
        for (size_t k = 0; k < ledgers.size(); ++k) {
            Figures& f = figures[k];
            const std::string copy = dir + "/ledger.db";
            std::filesystem::remove(copy);
            std::filesystem::copy_file(ledgers[k], copy);
            {
                qvs::Db prep(copy);
                prep.exec(
                    "PRAGMA journal_mode=WAL; DROP TABLE IF EXISTS sqlite_stat1; DROP TABLE IF EXISTS sqlite_stat4");
            }
            qvs::Db db(copy); // opened after: no statistics loaded
            f.bills = Value(db, "SELECT count(*) FROM bills");
            f.lines = Value(db, "SELECT count(*) FROM bill_lines");

            auto t0 = Clock::now();
            f.differences += qvs::CheckAggregates(db).size();
            f.check.push_back(Seconds(t0));

            // As the schema step finds an existing ledger: the running totals empty.
            db.exec("SAVEPOINT refill; DELETE FROM agg_bill_day; DELETE FROM agg_company_bills; DELETE FROM "
                    "agg_company_journal; DELETE FROM agg_stock; DELETE FROM agg_catalog");
            t0 = Clock::now();
            qvs::RebuildAggregates(db);
            f.refill.push_back(Seconds(t0));
            db.exec("ROLLBACK TO refill; RELEASE refill");

            f.now.push_back(TimeQuery(db, Format(kPerDayNow, "")));
            const std::int64_t firstId = Value(db, "SELECT min(id) FROM bills");
            f.beforeSample.push_back(
                TimeQuery(db, Format(kPerDayBefore, "WHERE b.id < " + std::to_string(firstId + sample))));
            std::fprintf(stderr, "  round %d: %s done\n", round + 1, ledgers[k].c_str());
        }
    }

    std::printf("Medians of %d round(s); per-day totals before: timed on the first %d bills, multiplied up\n\n"
                "| ledger | bills | lines | --check-db | refill (schema step) | per-day totals now | per-day totals "
                "before | before / now |\n|---|---|---|---|---|---|---|---|\n",
        rounds, sample);
    for (size_t k = 0; k < ledgers.size(); ++k) {
        Figures& f = figures[k];
        const double beforeSample = loadkit::Percentile(f.beforeSample, 0.5);
        const double before = beforeSample * double(f.bills) / double(std::min<std::int64_t>(sample, f.bills));
        const double now = loadkit::Percentile(f.now, 0.5);
        std::printf("| %s | %lld | %lld | %.2f s%s | %.2f s | %.2f s | %.0f s (%.2f s for %d) | %.0f |\n",
            std::filesystem::path(ledgers[k]).filename().c_str(), static_cast<long long>(f.bills),
            static_cast<long long>(f.lines), loadkit::Percentile(f.check, 0.5), f.differences ? " (differences!)" : "",
            loadkit::Percentile(f.refill, 0.5), now, before, beforeSample, sample, now > 0 ? before / now : 0.0);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
