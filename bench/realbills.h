#pragma once
// Bills as the editor sends them, over the catalogue of a ledger bench_scale --generate made (goods "G0000000"
// named by kind, companies "往来单位N"), and a trivial HTTP server: what the load programs of one run share.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <httplib.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/numfmt.h"

namespace loadkit {

inline std::string GoodsCode(unsigned g)
{
    char code[16];
    std::snprintf(code, sizeof code, "G%07u", g);
    return code;
}

inline std::string GoodsName(unsigned g)
{
    static const char* const kinds[]
        = { "螺丝", "螺母", "垫片", "轴承", "电线", "开关", "插座", "灯泡", "水管", "阀门" };
    return std::string(kinds[g % 10]) + "型号" + std::to_string(g);
}

// A save key as the editor makes one: 32 random hexadecimal digits, so that keys land all over the table.
inline std::string ClientSaveKey()
{
    thread_local std::mt19937_64 rng { std::random_device {}() };
    static const char* const hex = "0123456789abcdef";
    std::string key(32, '0');
    for (size_t i = 0; i < key.size(); i += 16) {
        std::uint64_t bits = rng();
        for (size_t j = 0; j < 16; ++j, bits >>= 4)
            key[i + j] = hex[bits & 15];
    }
    return key;
}

// A goods record as the bill editor fills a line from it.
struct CatalogGoods
{
    std::int64_t id = 0;
    std::string code, name, spec, unit;
    double cost = 0, sale = 0;
};

// The goods and companies bills are made of.
struct Catalog
{
    std::vector<CatalogGoods> goods;
    std::vector<std::string> companies;
};

inline Catalog GeneratedCatalog(int bills)
{
    Catalog cat;
    const unsigned goods = unsigned(std::max(10, bills / 2)), companies = unsigned(std::max(10, bills / 40));
    for (unsigned i = 0; i < goods; ++i)
        cat.goods.push_back({ std::int64_t(i) + 1, GoodsCode(i), GoodsName(i), "规格" + std::to_string(i % 7), "个", 5,
            8 });
    for (unsigned i = 0; i < companies; ++i)
        cat.companies.push_back("往来单位" + std::to_string(i));
    return cat;
}

// A bill as the editor sends it (the parameters of its save, in its order): `lines` lines of as many different
// goods picked across the catalogue, each filled from its goods record (id, texts, the price of the bill's side)
// with a random quantity, a random company unless `company` names one, a save key of its own. Empty `billNo`:
// the server numbers it.
inline std::string RealItems(const Catalog& cat, bool purchase, int lines, std::mt19937_64& rng)
{
    std::vector<size_t> picked;
    while (int(picked.size()) < std::min<int>(lines, int(cat.goods.size()))) {
        const size_t g = size_t(rng() % cat.goods.size());
        if (std::find(picked.begin(), picked.end(), g) == picked.end())
            picked.push_back(g);
    }
    qv::Json items = qv::Json::array();
    for (size_t g : picked) {
        const CatalogGoods& row = cat.goods[g];
        const double price = purchase ? row.cost : row.sale;
        // Whole pieces mostly, now and then a half.
        const double qty = double(1 + rng() % 60) + (rng() % 8 == 0 ? 0.5 : 0.0);
        qv::Json l = qv::Json::object();
        l["goods_id"] = double(row.id);
        l["code"] = row.code;
        l["name"] = row.name;
        l["spec"] = row.spec;
        l["unit"] = row.unit;
        l["price"] = price;
        l["qty"] = qty;
        l["amount"] = qv::RoundDec(2, qty * price);
        l["remark"] = "";
        for (const char* k : { "ext1", "ext2", "ext3", "ext4", "ext5" })
            l[k] = "";
        items.push_back(std::move(l));
    }
    return qv::DumpJson(items);
}

struct RealBill
{
    std::string type; // "in" or "out"; empty: either, at random
    std::string billNo, date, company, remark;
    int lines = 20;
};

inline std::vector<std::string> RealBillLines(const Catalog& cat, RealBill b)
{
    thread_local std::mt19937_64 rng { std::random_device {}() };
    if (b.type.empty())
        b.type = rng() % 2 ? "in" : "out";
    if (b.company.empty())
        b.company = cat.companies[size_t(rng() % cat.companies.size())];
    std::vector<std::string> l = { "s=Xbill.save", "bill_uid=", "type=" + b.type, "bill_no=" + b.billNo,
        "bill_date=" + b.date, "company_name=" + b.company, "receiver=", "tel=", "address=", "salesman=",
        "remark=" + b.remark };
    for (int i = 1; i <= 5; ++i)
        l.push_back("ext" + std::to_string(i) + "=");
    l.push_back("items=" + RealItems(cat, b.type == "in" || b.type == "sr", b.lines, rng));
    // As the editor sends it: a key of its own per save, remembered with the bill.
    l.push_back("save_key=" + ClientSaveKey());
    return l;
}

// A server that answers every request with 404 at once and has no database: what any HTTP request costs on this
// machine at the moment, the floor under every latency figure of the same run.
class TrivialServer
{
public:
    explicit TrivialServer(int threads)
    {
        m_server.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
        m_server.set_keep_alive_max_count(1u << 30);
        m_server.Post("/", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TrivialServer()
    {
        m_server.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace loadkit
