// After a start the first keyword search of every list finds the ledger's rows already in memory: the server
// reads them before it listens (the largest ledgers first), so no first search reads a ledger whole. Started
// without waiting, it answers meanwhile, and exactly.
#include <gtest/gtest.h>

#include "server/db/billmatches.h"
#include "server/db/companystore.h"
#include "server/db/goodsstore.h"
#include "server/db/stocksearch.h"
#include "test_server_bill_fixture.h"

namespace {

struct Loads
{
    std::uint64_t bills = 0, goods = 0, stock = 0, companies = 0;
    static Loads Now()
    {
        return { qvs::BillMatchStats().read, qvs::KeptGoodsStats().loaded, qvs::KeptStockStats().loaded,
            qvs::KeptCompanyStats().loaded };
    }
};

class SearchAfterStart : public billsrv::BillServer
{
protected:
    void SetUp() override
    {
        BillServer::SetUp();
        addGoods(ledgerA, "G1", "螺丝钉", "M8", "个");
        addGoods(ledgerA, "G2", "螺母", "M8", "个");
        addGoods(ledgerB, "H1", "垫片", "", "个");
        addCompany(ledgerA, "华东五金", "王经理", "13800000001", "");
        addCompany(ledgerA, "华南建材", "李经理", "13800000002", "");
        addCompany(ledgerB, "西北电器", "", "", "");
        for (const char* type : { "in", "out", "pr", "sr" }) {
            billsrv::BillForm f;
            f.type = type;
            f.items = qv::DumpJson(qv::Json::array({ billsrv::Line("G1", "螺丝钉", 2, 3.5) }));
            saveOk(f, boss);
        }
        billsrv::BillForm f;
        f.items = qv::DumpJson(qv::Json::array({ billsrv::Line("H1", "垫片", 1, 1) }));
        saveOk(f, other);
        server->stop();
    }

    // The same file served again, as after a restart; the old server is gone.
    std::unique_ptr<qvs::ApiServer> restart(int prepareSearchMs)
    {
        qvs::ServerConfig config;
        config.port = 0;
        config.dbPath = server->dbPath();
        config.threads = 8;
        config.prepareSearchMs = prepareSearchMs;
        auto again = std::make_unique<qvs::ApiServer>(config);
        std::string error;
        EXPECT_TRUE(again->start(error)) << error;
        return again;
    }

    // The first search of every list a keyword is typed into, each answering what the rows hold.
    void searchEveryList(qvt::ApiClient& c)
    {
        const std::string token = c.login("boss01", "secret123");
        for (const char* type : { "in", "out", "pr", "sr" }) {
            auto r = c.call("Xbill.page", { "type=" + std::string(type), "keyword=华东", "page=1", "perpage=30" }, token);
            ASSERT_EQ(r.ret(), "200") << r.text;
            EXPECT_EQ(r.data().value("total", -1), 1) << type;
        }
        auto goods = c.call("Xgoods.page", { "keyword=螺", "page=1", "perpage=40" }, token);
        EXPECT_EQ(goods.data().value("total", -1), 2) << goods.text;
        auto pick = c.call("Xgoods.pick", { "keyword=螺丝", "limit=200" }, token);
        EXPECT_EQ(pick.data()["items"].size(), 1u) << pick.text;
        auto stock = c.call("Xstock.page", { "keyword=螺丝", "page=1", "perpage=40" }, token);
        EXPECT_EQ(stock.data().value("total", -1), 1) << stock.text;
        auto companies = c.call("Xjcom.page", { "keyword=华", "page=1", "perpage=40" }, token);
        EXPECT_EQ(companies.data().value("total", -1), 2) << companies.text;
        auto pickCompany = c.call("Xjcom.pick", { "keyword=经理", "limit=200" }, token);
        EXPECT_EQ(pickCompany.data()["items"].size(), 2u) << pickCompany.text;
    }
};

TEST_F(SearchAfterStart, EveryListsRowsAreReadBeforeTheServerListens)
{
    const Loads before = Loads::Now();
    auto again = restart(60000);
    const qvs::SearchPreparation::Progress p = again->searchPreparation()->progress();
    EXPECT_EQ(p.ledgers, 2u);
    EXPECT_EQ(p.done, p.pieces);
    EXPECT_EQ(p.failed, 0u);
    const Loads started = Loads::Now();
    // Both ledgers: four bill types, the goods, the stock totals, the customers and suppliers.
    EXPECT_EQ(started.bills - before.bills, 8u);
    EXPECT_EQ(started.goods - before.goods, 2u);
    EXPECT_EQ(started.stock - before.stock, 2u);
    EXPECT_EQ(started.companies - before.companies, 2u);

    qvt::ApiClient c(again->baseUrl());
    searchEveryList(c);
    const Loads searched = Loads::Now();
    EXPECT_EQ(searched.bills, started.bills) << "a first search read its ledger's bills whole";
    EXPECT_EQ(searched.goods, started.goods) << "a first search read its ledger's goods whole";
    EXPECT_EQ(searched.stock, started.stock) << "a first search read its ledger's stock whole";
    EXPECT_EQ(searched.companies, started.companies) << "a first search read its ledger's companies whole";
}

// Not waited for, the reading goes on while the server answers: searches meanwhile share it and answer exactly.
TEST_F(SearchAfterStart, SearchesWhileTheRowsAreReadAnswerExactly)
{
    auto again = restart(0);
    qvt::ApiClient c(again->baseUrl());
    searchEveryList(c);
    again->stop();
    EXPECT_EQ(again->searchPreparation(), nullptr);
}

} // namespace
