// The write-ahead log is folded into the database file while the server runs: under steady saving, with
// readers that never stop, the log stays bounded, and the database file alone holds every saved bill.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "server/db/db.h"
#include "support/testserver.h"

namespace {

namespace fs = std::filesystem;

// A remark of a hundred characters on every line: each save writes some 60 kB of log.
const std::string kLongRemark = [] {
    std::string r;
    for (int i = 0; i < 10; ++i)
        r += "送货前请先电话联系收货人";
    return r;
}();

std::string TwentyLines(int bill)
{
    std::string items = "[";
    for (int i = 0; i < 20; ++i) {
        if (i)
            items += ",";
        items += "{\"code\":\"G" + std::to_string(bill % 50) + "-" + std::to_string(i) + "\",\"name\":\"货品"
            + std::to_string(i) + "号 规格说明文字较长的一行用于占用空间\",\"qty\":\"" + std::to_string(1 + i % 7)
            + "\",\"price\":\"2.5\",\"remark\":\"第" + std::to_string(bill) + "单的备注" + kLongRemark + "\"}";
    }
    return items + "]";
}

long long FileSize(const std::string& path)
{
    std::error_code ec;
    const auto n = fs::file_size(path, ec);
    return ec ? 0 : static_cast<long long>(n);
}

// Counts in a database file opened by itself (no log beside it).
std::string CountIn(const std::string& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

TEST(Checkpoint, UnderSavesAndEndlessReadsTheLogStaysBoundedAndTheFileHoldsEveryBill)
{
    // The log starts over at a quarter of the server's own size here, so that it passes that size more than
    // twice in a few seconds of saving; the checkpointer's logic is the same.
    constexpr int kRestartPages = qvs::Database::kRestartPages / 4;
    qvt::TestServerOptions options;
    options.configure = [](qvs::ServerConfig& cfg) { cfg.logRestartPages = kRestartPages; };
    qvt::TestServer server(options);
    server.createAdmin("boss01", "secret123");
    const std::string url = server.url();
    const std::string token = qvt::ApiClient(url).login("boss01", "secret123");
    ASSERT_FALSE(token.empty());
    const std::string wal = server.dbPath() + "-wal";

    // Readers that never pause: some snapshot is always open while the bills are saved.
    std::atomic<bool> saving { true };
    std::atomic<long long> reads { 0 };
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (saving) {
                auto r = server.database().read();
                qvs::ReadSnapshot snap(*r);
                qvs::Stmt st = r->prepare("SELECT count(*), total(qty) FROM bill_lines");
                st.step();
                ++reads;
            }
        });

    // Enough bills for the log to pass its restart size more than twice.
    constexpr int kSavers = 8, kPerSaver = 600, kBills = kSavers * kPerSaver;
    std::atomic<long long> largestLog { 0 };
    std::atomic<int> saved { 0 };
    std::vector<std::thread> savers;
    for (int s = 0; s < kSavers; ++s)
        savers.emplace_back([&, s] {
            qvt::ApiClient client(url);
            for (int i = 0; i < kPerSaver; ++i) {
                const int bill = s * kPerSaver + i;
                auto reply = client.call("Xbill.save",
                    { "bill_uid=", "type=out", "bill_no=", "bill_date=2024-03-05", "company_name=华东商贸",
                        "receiver=", "tel=", "address=", "salesman=", "remark=", "ext1=", "ext2=", "ext3=", "ext4=",
                        "ext5=", "items=" + TwentyLines(bill) },
                    token);
                if (reply.ret() == "200")
                    ++saved;
                const long long now = FileSize(wal);
                long long seen = largestLog.load();
                while (now > seen && !largestLog.compare_exchange_weak(seen, now)) { }
            }
        });
    for (std::thread& t : savers)
        t.join();
    saving = false;
    for (std::thread& t : readers)
        t.join();
    ASSERT_EQ(saved.load(), kBills);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(server.queryValue("SELECT count(*) FROM bill_lines"), std::to_string(kBills * 20));

    // Bounded while saving: a restart's worth, not growing with the bills.
    const qvs::Database::WriterTimes written = server.database().writerTimes();
    const long long logWritten = static_cast<long long>(written.logFrames) * (written.pageSize + 24);
    EXPECT_LT(largestLog.load(), logWritten / 2) << "the log was never started over";
    // A file of the server's own has 2 kB pages; the log's size limit is the restart's pages of that size.
    EXPECT_EQ(written.pageSize, 2048);
    const long long restartBytes = static_cast<long long>(kRestartPages) * written.pageSize;
    EXPECT_LT(largestLog.load(), restartBytes * 7 / 4);
    EXPECT_GT(largestLog.load(), restartBytes) << "the log never grew past the size it is cut back to";
    EXPECT_GT(server.database().checkpointCounts().restarts, 0u);

    // Folded in on demand: the database file copied alone has every bill and line.
    const qvs::Database::CheckpointResult r = server.database().checkpoint();
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.restarted);
    EXPECT_EQ(r.copiedPages, r.logPages);
    const std::string copy = server.dir() + "/copy.db";
    fs::copy_file(server.dbPath(), copy);
    EXPECT_EQ(CountIn(copy, "SELECT count(*) FROM bills"), std::to_string(kBills));
    EXPECT_EQ(CountIn(copy, "SELECT count(*) FROM bill_lines"), std::to_string(kBills * 20));
    EXPECT_EQ(CountIn(copy, "PRAGMA integrity_check"), "ok");

    // The next save starts the log over and cuts the file back.
    qvt::ApiClient client(url);
    EXPECT_EQ(client
                  .call("Xbill.save",
                      { "bill_uid=", "type=out", "bill_no=", "bill_date=2024-03-05", "company_name=华东商贸",
                          "receiver=", "tel=", "address=", "salesman=", "remark=", "ext1=", "ext2=", "ext3=", "ext4=",
                          "ext5=", "items=" + TwentyLines(kBills) },
                      token)
                  .ret(),
        "200");
    EXPECT_LE(FileSize(wal), restartBytes);
}

} // namespace
