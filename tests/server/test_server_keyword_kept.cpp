// A bill list's keyword search kept between requests and brought up to date after each commit gives what a
// plain query over the rows gives now: the same bills in the same order, count and sum, for keywords of one,
// two and more characters (Chinese, ASCII in either case, % _ \ and quotes), after random saves, edits through
// the save and straight in SQL, deletes, in two ledgers, and after the change log lost what a result needs.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "server/db/billmatches.h"
#include "test_server_keyword_fixture.h"

namespace {

const char* const kRemarks[] = { "", "加急", "加急件", "打折50%", "a_b", "x\\y", "AbC货", "普通", "说\"明\"" };
const char* const kCompanies[] = { "华东商贸", "华南贸易", "往来单位12", "往来单位1", "东商行", "ABC公司" };
const char* const kKeywords[] = { "急", "%", "_", "\\", "A", "加急", "5%", "a_", "\\y", "东商", "Ab", "\"明", "加急件",
    "打折50%", "a_b", "x\\y", "华东商贸", "abc", "ABC", "单位12", "不存在的" };
const char* const kTypes[] = { "in", "out", "pr", "sr" };

class KeptKeywordSearch : public kwsrv::KeywordLists
{
protected:
    std::mt19937 rnd { 20261212 };

    template <class T, size_t N> std::string pick(T (&arr)[N]) { return arr[rnd() % N]; }
    std::string date() { return "2024-03-0" + std::to_string(1 + rnd() % 9); }
    std::string items()
    {
        qv::Json lines = qv::Json::array();
        for (unsigned i = 0, n = 1 + rnd() % 3; i < n; ++i)
            lines.push_back(billsrv::Line("G" + std::to_string(i), "商品", 1 + rnd() % 9, (rnd() % 100000) / 100.0));
        return qv::DumpJson(lines);
    }
};

TEST_F(KeptKeywordSearch, EqualsThePlainQueryThroughRandomWrites)
{
    const qvs::BillMatchCounts before = qvs::BillMatchStats();
    std::vector<std::string> uids[2]; // of ledger A, of ledger B
    for (int op = 0; op < 160; ++op) {
        const int l = rnd() % 6 == 0 ? 1 : 0;
        const std::string& token = l ? other : boss;
        const unsigned what = rnd() % 100;
        if (what < 65 || uids[l].empty()) {
            // A new bill, or an edit through the save: number, date, company, remark and total may all move.
            billsrv::BillForm f;
            const bool edit = what >= 40 && !uids[l].empty();
            if (edit)
                f.uid = uids[l][rnd() % uids[l].size()];
            f.type = pick(kTypes);
            f.billNo = rnd() % 4 == 0 ? "No_5%\\" + std::to_string(op) : "";
            f.date = date();
            f.company = pick(kCompanies);
            f.remark = pick(kRemarks);
            f.items = items();
            auto r = save(f, token);
            if (r.ret() == "200" && !edit)
                uids[l].push_back(qv::JsonStr(r.data(), "bill_uid"));
        } else if (what < 80) {
            const size_t i = rnd() % uids[l].size();
            ASSERT_EQ(client->call("Xbill.del", { "bill_uid=" + uids[l][i] }, token).ret(), "200");
            uids[l].erase(uids[l].begin() + long(i));
        } else if (what < 95) {
            // One column straight in SQL, as a repair or an import would.
            const std::string set[]
                = { "remark = '" + pick(kRemarks) + "'", "company_name = '" + pick(kCompanies) + "'",
                      "bill_date = '" + date() + "'", "total = " + std::to_string((rnd() % 100000) / 100.0) };
            server->exec(
                "UPDATE bills SET " + set[rnd() % 4] + " WHERE uid = '" + uids[l][rnd() % uids[l].size()] + "'");
        } else {
            // The log forgets what it held: kept results older than what is left are read again.
            server->exec("DELETE FROM bill_changes WHERE seq < (SELECT MAX(seq) FROM bill_changes)");
        }
        // A few searches after every write, so that kept results are brought up to date from few changes; every
        // search, whole, now and then.
        if (op % 8 == 7) {
            for (const char* keyword : kKeywords)
                for (const char* type : { "in", "out" })
                    for (bool dated : { false, true })
                        compareBills(boss, ledgerA, type, keyword, dated, 1, 1000);
        }
        for (int k = 0; k < 4; ++k)
            compareBills(k == 3 ? other : boss, k == 3 ? ledgerB : ledgerA, pick(kTypes), pick(kKeywords),
                rnd() % 3 == 0, 1 + int(rnd() % 3), 4);
        if (HasFatalFailure() || ::testing::Test::HasFailure())
            FAIL() << "after operation " << op;
    }
    const qvs::BillMatchCounts after = qvs::BillMatchStats();
    // Every way of answering was taken.
    EXPECT_GT(after.patched, before.patched);
    EXPECT_GT(after.kept, before.kept);
    EXPECT_GT(after.read, before.read);
}

// Letters beyond ASCII match in either case ("äbc" finds "ÄBC"): the kept bills take in a new bill as a fresh
// read of the ledger would.
TEST_F(KeptKeywordSearch, LettersBeyondAsciiStayWithTheIndex)
{
    billsrv::BillForm f;
    f.items = items();
    f.remark = "ÄBC货";
    saveOk(f, boss);
    auto count = [&](const char* keyword) {
        return client->call("Xbill.page", { "type=out", std::string("keyword=") + keyword, "page=1" }, boss)
            .data()
            .value("total", -1);
    };
    EXPECT_EQ(count("äbc"), 1);
    f.remark = "xÄbCx";
    saveOk(f, boss);
    EXPECT_EQ(count("äbc"), 2);
    f.remark = "ÄB";
    saveOk(f, boss);
    EXPECT_EQ(count("äbc"), 2);
}

} // namespace
