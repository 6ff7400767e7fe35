// The memory kept for keyword search follows the ledger's texts, not the number of saves and searches: bills
// saved back to back, each moving the stock totals of goods all over the ledger, with stock keyword searches
// between them, leave the kept stock totals within twice what one reading of the ledger takes.
#include <gtest/gtest.h>

#include <random>

#include "server/db/stocksearch.h"
#include "test_server_bill_fixture.h"

namespace {

class KeptMemory : public billsrv::BillServer
{
protected:
    static constexpr int kGoods = 8000;

    // One bill of every goods, straight in SQL: a stock total per goods.
    void seedStock()
    {
        const std::string ledger = std::to_string(ledgerA);
        server->exec("INSERT INTO bills (ledger_id, uid, type, bill_no, bill_date, company_name, remark, qty, total, "
                     "maker_id, maker_name, created_at, updated_at, updated_by) VALUES ("
            + ledger + ", 'seed', 'in', 'SEED1', '2024-03-01', '华东商贸', '', 0, 0, 0, 'x', 0, 0, 0)");
        server->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kGoods)
            + ") INSERT INTO bill_lines (bill_id, ledger_id, line_no, goods_id, code, name, spec, unit, qty, price, "
              "amount, data) SELECT (SELECT id FROM bills WHERE uid = 'seed'), "
            + ledger + ", i, 0, printf('K%05d', i), '螺丝' || i, '', '', 100, 1, 100, '{}' FROM n");
    }

    void searchStock()
    {
        auto r = client->call("Xstock.page", { "keyword=螺丝", "page=1", "perpage=40" }, boss);
        ASSERT_EQ(r.ret(), "200") << r.text;
        ASSERT_EQ(r.data().value("total", std::int64_t(-1)), kGoods);
    }
};

TEST_F(KeptMemory, StockTotalsKeptStayWithinTheLedgersSizeThroughSavesAndSearches)
{
    seedStock();
    searchStock();
    const size_t one = qvs::KeptStockStats().liveBytes;
    ASSERT_GT(one, 0u);
    std::mt19937 rnd(36);
    size_t most = 0;
    for (int round = 0; round < 60; ++round) {
        // 20 lines of goods anywhere in the ledger, as a clerk's bill moves them.
        qv::Json lines = qv::Json::array();
        for (int n = 0; n < 20; ++n) {
            const int g = 1 + int(rnd() % kGoods);
            char code[16];
            std::snprintf(code, sizeof code, "K%05d", g);
            lines.push_back(billsrv::Line(code, "螺丝" + std::to_string(g), 1, 2));
        }
        billsrv::BillForm f;
        f.type = round % 2 ? "out" : "in";
        f.items = qv::DumpJson(lines);
        saveOk(f, boss);
        searchStock();
        most = std::max(most, qvs::KeptStockStats().liveBytes);
        if (HasFailure())
            FAIL() << "after round " << round;
    }
    EXPECT_LE(most, 2 * one) << "one reading of the ledger's totals takes " << one << " bytes";
}

} // namespace

