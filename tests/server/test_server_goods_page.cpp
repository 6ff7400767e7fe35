// The goods page's actions: "s=Xgoods.page", "s=Xgoods.save" and "s=Xgoods.del" with the client's lines: a
// round trip, members the editor leaves out kept, codes made and kept unique, input checks, keyword and
// paging, rights of the "jc" group, the ledger wall, and bills after a goods is deleted.
#include <functional>

#include "server/actions/goods.h"
#include "test_server_goods_page_fixture.h"

namespace basesrv {
namespace {

using qv::Json;

// The editor's lines for a record; tests change what they need.
struct GoodsForm
{
    // "0" asks for a new record; any other id edits that record.
    std::string id = "0";
    // Empty by default, so the server makes the code.
    std::string code;
    std::string name = "螺丝";
    std::string spec = "M3";
    std::string unit = "个";
    std::string category = "五金";
    std::string barcode = "6901234567890";
    std::string cost = "1.5";
    std::string sale = "2";
    std::string remark = "常用";
    // Kept as whole "key=value" lines so a test can leave a line out entirely. An omitted ext line
    // leaves the stored value as it is, while a line such as "ext3=" empties it.
    std::vector<std::string> ext = { "ext1=红", "ext2=大", "ext3=", "ext4=", "ext5=铁" };
    std::string status = "1";

    // The ext lines go between remark and status. Members are sent under the names cost and sale,
    // while the page answers with cost_price and sale_price.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> l = { "id=" + id, "code=" + code, "name=" + name, "spec=" + spec, "unit=" + unit,
            "category=" + category, "barcode=" + barcode, "cost=" + cost, "sale=" + sale, "remark=" + remark };
        l.insert(l.end(), ext.begin(), ext.end());
        l.push_back("status=" + status);
        return l;
    }
};

// Built on BaseDataServer, which supplies call, page, server and the tokens boss, keeper, viewer,
// remover, sales and other used below.
class GoodsServer : public BaseDataServer
{
protected:
    qvt::ApiClient::Result save(const GoodsForm& f, const std::string& token)
    {
        return call("Xgoods.save", f.lines(), token);
    }
    // An empty token means boss. Returns the saved record's id as text, or whatever JsonStr gives
    // for it after a failed save.
    std::string saveOk(const GoodsForm& f, const std::string& token = {})
    {
        qvt::ApiClient::Result r = save(f, token.empty() ? boss : token);
        EXPECT_EQ(r.ret(), "200") << r.text;
        return qv::JsonStr(r.data(), "id");
    }
    qvt::ApiClient::Result goodsPage(
        const std::string& token, const std::string& keyword = "", int pageNo = 1, int perPage = 40)
    {
        return page("Xgoods.page", token, keyword, pageNo, perPage);
    }
    // Expects exactly one row on the first page of 40. Returns an empty object when there is none,
    // so callers never index into an empty array.
    Json only(const std::string& token = {})
    {
        qvt::ApiClient::Result r = goodsPage(token.empty() ? boss : token);
        EXPECT_EQ(r.data()["items"].size(), 1u) << r.text;
        return r.data()["items"].empty() ? Json::object() : r.data()["items"][0];
    }
};

TEST_F(GoodsServer, SaveAddsPageListsAndAnEditChangesWhatWasSent)
{
    GoodsForm f;
    // The padded name is listed trimmed.
    f.name = "  螺丝  ";
    // Listed as the number 3.1416: the price comes back rounded to four decimals.
    f.cost = "3.14159";
    qvt::ApiClient::Result r = save(f, keeper);
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(r.msg(), "保存成功");
    const std::string id = qv::JsonStr(r.data(), "id");
    // The first made code in a fresh ledger.
    EXPECT_EQ(qv::JsonStr(r.data(), "code"), "SP000001"); // an empty code is made by the server

    // A viewer may list.
    qvt::ApiClient::Result p = goodsPage(viewer);
    ASSERT_EQ(p.ret(), "200") << p.text;
    EXPECT_EQ(qv::JsonStr(p.data(), "total"), "1");
    ASSERT_EQ(p.data()["items"].size(), 1u);
    const Json& row = p.data()["items"][0];
    std::vector<std::string> keys;
    for (auto it = row.begin(); it != row.end(); ++it)
        keys.push_back(it.key());
    // The row's members in this exact order.
    EXPECT_EQ(keys,
        (std::vector<std::string> { "id", "code", "name", "spec", "unit", "category", "barcode", "cost_price",
            "sale_price", "remark", "ext1", "ext2", "ext3", "ext4", "ext5", "status" }));
    EXPECT_EQ(qv::JsonStr(row, "id"), id);
    EXPECT_EQ(qv::JsonStr(row, "name"), "螺丝");
    EXPECT_EQ(qv::JsonStr(row, "barcode"), "6901234567890");
    EXPECT_TRUE(row["cost_price"].is_number());
    EXPECT_EQ(qv::JsonStr(row, "cost_price"), "3.1416");
    EXPECT_EQ(qv::JsonStr(row, "sale_price"), "2");
    EXPECT_EQ(qv::JsonStr(row, "ext5"), "铁");
    EXPECT_EQ(qv::JsonStr(row, "status"), "1");

    // The edit sends the record back with its id and status 0; the code typed replaces the made one.
    f.id = id;
    f.name = "螺母";
    f.code = "LM-1";
    // An empty cost is stored as 0.
    f.cost = "";
    f.sale = "0";
    f.status = "0";
    // Present but empty lines clear ext1, ext3, ext4 and ext5; only ext2 keeps a value.
    f.ext = { "ext1=", "ext2=小", "ext3=", "ext4=", "ext5=" };
    r = save(f, keeper);
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(qv::JsonStr(r.data(), "id"), id);
    EXPECT_EQ(qv::JsonStr(r.data(), "code"), "LM-1");
    const Json changed = only();
    EXPECT_EQ(qv::JsonStr(changed, "name"), "螺母");
    EXPECT_EQ(qv::JsonStr(changed, "code"), "LM-1");
    EXPECT_EQ(qv::JsonStr(changed, "cost_price"), "0");
    EXPECT_EQ(qv::JsonStr(changed, "ext1"), "");
    EXPECT_EQ(qv::JsonStr(changed, "ext2"), "小");
    EXPECT_EQ(qv::JsonStr(changed, "status"), "0");

    r = call("Xgoods.del", { "id=" + id }, boss);
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(r.msg(), "删除成功");
    EXPECT_EQ(qv::JsonStr(goodsPage(boss).data(), "total"), "0");
    // Deleted: a second delete and an edit find nothing, and the edit adds nothing either.
    EXPECT_EQ(call("Xgoods.del", { "id=" + id }, boss).msg(), qvs::kMsgGoodsNotFound);
    // Saving with the deleted id is refused. The count of 0 shows it did not add the record as a
    // new one either.
    r = save(f, boss);
    EXPECT_NE(r.ret(), "200");
    EXPECT_EQ(r.msg(), qvs::kMsgGoodsNotFound);
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM goods"), "0");
}

TEST_F(GoodsServer, AnEditKeepsTheMembersItLeavesOut)
{
    GoodsForm f;
    f.ext = { "ext1=红", "ext2=大", "ext3=三", "ext4=四", "ext5=铁" };
    const std::string id = saveOk(f);
    // The editor sends no line for a hidden custom field: only ext2 and ext5 are shown now.
    f.id = id;
    // Only ext2 and ext5 are sent: ext2 changes, ext5 is emptied, and ext1, ext3 and ext4 keep
    // their values.
    f.ext = { "ext2=中", "ext5=" };
    saveOk(f);
    Json row = only();
    EXPECT_EQ(qv::JsonStr(row, "ext1"), "红");
    EXPECT_EQ(qv::JsonStr(row, "ext2"), "中");
    EXPECT_EQ(qv::JsonStr(row, "ext3"), "三");
    EXPECT_EQ(qv::JsonStr(row, "ext4"), "四");
    EXPECT_EQ(qv::JsonStr(row, "ext5"), "");
    // A request with the name alone changes the name alone.
    ASSERT_EQ(call("Xgoods.save", { "id=" + id, "name=螺栓" }, boss).ret(), "200");
    row = only();
    EXPECT_EQ(qv::JsonStr(row, "name"), "螺栓");
    EXPECT_EQ(qv::JsonStr(row, "spec"), "M3");
    EXPECT_EQ(qv::JsonStr(row, "cost_price"), "1.5");
    EXPECT_EQ(qv::JsonStr(row, "ext1"), "红");
    EXPECT_EQ(qv::JsonStr(row, "status"), "1");
}

TEST_F(GoodsServer, CodesAreMadeAndKeptUniqueInTheLedger)
{
    GoodsForm f;
    // The typed SP000002 takes that number, so the made codes skip it: the next two are SP000001
    // and SP000003.
    f.code = "SP000002"; // typed by a user: the counter steps over it
    const std::string typed = saveOk(f);
    f.code = "";
    qvt::ApiClient::Result a = save(f, boss);
    qvt::ApiClient::Result b = save(f, boss);
    EXPECT_EQ(qv::JsonStr(a.data(), "code"), "SP000001");
    EXPECT_EQ(qv::JsonStr(b.data(), "code"), "SP000003");

    // Differs from SP000001 only in letter case and is refused; the test expects ret 500 here, not
    // the 400 of the input checks.
    f.code = "sp000001"; // codes compare without letter case
    qvt::ApiClient::Result r = save(f, boss);
    EXPECT_EQ(r.ret(), "500");
    EXPECT_EQ(r.msg(), qvs::kMsgGoodsCodeTaken);
    // An edit to another record's code is refused in the same way.
    f.id = typed;
    r = save(f, boss);
    EXPECT_EQ(r.msg(), qvs::kMsgGoodsCodeTaken);
    f.code = "SP000002"; // its own code
    EXPECT_EQ(save(f, boss).ret(), "200");
    // Emptied on an edit: a new code is made.
    f.code = "  ";
    r = save(f, boss);
    EXPECT_EQ(qv::JsonStr(r.data(), "code"), "SP000004");
    // Another ledger has codes of its own.
    f.id = "0";
    f.code = "SP000001";
    EXPECT_EQ(save(f, other).ret(), "200");
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM goods"), "4");
}

TEST_F(GoodsServer, BadInputIsRefusedWithItsMessage)
{
    struct Case
    {
        const char* what;
        std::function<void(GoodsForm&)> change;
        std::string msg;
    };
    // Each case changes one member of an otherwise valid form.
    const Case cases[] = {
        { "id not a number", [](GoodsForm& f) { f.id = "abc"; }, qvs::kMsgGoodsBadId },
        { "negative id", [](GoodsForm& f) { f.id = "-1"; }, qvs::kMsgGoodsBadId },
        { "fractional id", [](GoodsForm& f) { f.id = "1.5"; }, qvs::kMsgGoodsBadId },
        { "empty name", [](GoodsForm& f) { f.name = ""; }, qvs::kMsgGoodsNoName },
        { "blank name", [](GoodsForm& f) { f.name = " \t "; }, qvs::kMsgGoodsNoName },
        { "long name", [](GoodsForm& f) { f.name = Repeat("螺", 101); }, "商品名称不能超过100个字" },
        { "long code", [](GoodsForm& f) { f.code = std::string(51, 'C'); }, "商品编码不能超过50个字" },
        { "long unit", [](GoodsForm& f) { f.unit = Repeat("个", 21); }, "单位不能超过20个字" },
        { "long barcode", [](GoodsForm& f) { f.barcode = std::string(51, '6'); }, "条码不能超过50个字" },
        { "long remark", [](GoodsForm& f) { f.remark = std::string(100 * 1024, 'r'); }, "备注不能超过255个字" },
        { "long ext3", [](GoodsForm& f) { f.ext[2] = "ext3=" + std::string(101, 'x'); }, "自定义字段3不能超过100个字" },
        { "cost text", [](GoodsForm& f) { f.cost = "abc"; }, "进价无效" },
        { "cost exponent", [](GoodsForm& f) { f.cost = "1e3"; }, "进价无效" },
        { "cost infinity", [](GoodsForm& f) { f.cost = "inf"; }, "进价无效" },
        { "negative cost", [](GoodsForm& f) { f.cost = "-0.5"; }, "进价不能小于 0" },
        { "huge sale", [](GoodsForm& f) { f.sale = "100000000000"; }, "售价过大" },
        { "sale with comma", [](GoodsForm& f) { f.sale = "1,5"; }, "售价无效" },
        { "status 2", [](GoodsForm& f) { f.status = "2"; }, qvs::kMsgGoodsBadStatus },
    };
    // Refused both for a new record and for a change to a stored one, which stays as it was.
    const std::string stored = saveOk(GoodsForm {});
    // Every case runs twice: as a new record with id 0, and as an edit of the stored record.
    for (const std::string& id : { std::string("0"), stored }) {
        for (const Case& c : cases) {
            GoodsForm f;
            f.id = id;
            c.change(f);
            // An id case replaces the id, so in the second pass it would repeat the first-pass
            // request; it is skipped.
            if (f.id != id && id != "0")
                continue; // the id cases once
            qvt::ApiClient::Result r = save(f, boss);
            EXPECT_EQ(r.ret(), "400") << c.what << " " << r.text;
            EXPECT_EQ(r.msg(), c.msg) << c.what;
        }
    }
    // One row and the unchanged name show that no refused add was stored and no refused edit was
    // applied.
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM goods"), "1");
    EXPECT_EQ(qv::JsonStr(only(), "name"), "螺丝");
    // Limits count characters, not bytes.
    GoodsForm f;
    // At the limits: 100 "螺" (300 bytes in UTF-8) and 50 ASCII characters are accepted, which is
    // why limits count characters. A leading plus sign on a price is accepted.
    f.name = Repeat("螺", 100);
    f.code = std::string(50, 'C');
    f.cost = "+12.50";
    EXPECT_EQ(save(f, boss).ret(), "200");
}

TEST_F(GoodsServer, KeywordAndPaging)
{
    for (int i = 0; i < 45; ++i) {
        GoodsForm f;
        char code[16];
        // Codes run from G44 down to G00 in the order saved; the page lists them by code.
        std::snprintf(code, sizeof code, "G%02d", 44 - i); // saved in reverse: the page sorts by code
        f.code = code;
        // i = 3 has code G41 and a name containing '%'.
        f.name = i == 3 ? "百分比%商品" : "商品" + std::to_string(i);
        // i = 7 has code G37 and the only barcode.
        f.barcode = i == 7 ? "BAR-777" : "";
        saveOk(f);
    }
    GoodsForm theirs;
    theirs.code = "G00";
    theirs.name = "别的账本";
    saveOk(theirs, other);

    // Page 3 of 20 over 45 rows holds rows 41 to 45, i.e. G40 to G44.
    qvt::ApiClient::Result p = goodsPage(boss, "", 3, 20);
    ASSERT_EQ(p.ret(), "200") << p.text;
    EXPECT_EQ(qv::JsonStr(p.data(), "total"), "45");
    EXPECT_EQ(Column(p, "code"), (std::vector<std::string> { "G40", "G41", "G42", "G43", "G44" }));
    EXPECT_EQ(qv::JsonStr(p.data(), "page"), "3");
    EXPECT_EQ(qv::JsonStr(p.data(), "perpage"), "20");
    // Past the end: no rows, the total still counted.
    p = goodsPage(boss, "", 4, 20);
    EXPECT_TRUE(p.data()["items"].empty());
    EXPECT_EQ(qv::JsonStr(p.data(), "total"), "45");

    struct Case
    {
        const char* keyword;
        std::vector<std::string> codes;
    } cases[] = {
        { "G0", { "G00", "G01", "G02", "G03", "G04", "G05", "G06", "G07", "G08", "G09" } },
        { "g44", { "G44" } }, // letter case of ASCII ignored
        { "商品4", { "G00", "G01", "G02", "G03", "G04", "G40" } }, // 商品4 and 商品40..商品44
        { "bar-777", { "G37" } }, // barcode
        { "%", { "G41" } }, // LIKE's wildcards match themselves
        { "_", {} },
        { "别的账本", {} },
    };
    for (const Case& c : cases) {
        p = goodsPage(boss, c.keyword);
        EXPECT_EQ(Column(p, "code"), c.codes) << c.keyword;
        EXPECT_EQ(qv::JsonStr(p.data(), "total"), std::to_string(c.codes.size())) << c.keyword;
    }
    // A 101-character keyword still gets a normal answer, with total 0.
    EXPECT_EQ(qv::JsonStr(goodsPage(boss, Repeat("长", 101)).data(), "total"), "0");

    // A perpage of 0, a negative one or text falls back to 40, and a page of 0 or below to 1. A
    // perpage of 5000 is answered as 1000 and returns all 45 rows.
    const struct
    {
        std::string page, perpage;
        size_t rows;
        std::string echoedPage, echoedPerPage;
    } sizes[] = {
        { "1", "0", 40, "1", "40" },
        { "1", "-5", 40, "1", "40" },
        { "1", "abc", 40, "1", "40" },
        { "0", "10", 10, "1", "10" },
        { "-3", "10", 10, "1", "10" },
        { "1", "5000", 45, "1", "1000" },
    };
    for (const auto& s : sizes) {
        // Sent as raw lines so page and perpage can be text that is not a number.
        p = call("Xgoods.page", { "keyword=", "page=" + s.page, "perpage=" + s.perpage }, boss);
        EXPECT_EQ(p.data()["items"].size(), s.rows) << s.page << "/" << s.perpage;
        EXPECT_EQ(qv::JsonStr(p.data(), "page"), s.echoedPage);
        EXPECT_EQ(qv::JsonStr(p.data(), "perpage"), s.echoedPerPage);
    }
}

TEST_F(GoodsServer, RightsOfTheBaseDataGroup)
{
    const std::string id = saveOk(GoodsForm {});
    GoodsForm edit;
    edit.id = id;
    const struct
    {
        const char* who;
        std::string token;
        bool page, add, change, del;
    } cases[] = {
        { "viewer", viewer, true, false, false, false },
        { "keeper", keeper, true, true, true, false },
        { "remover", remover, true, false, false, true }, // any right of the group opens the list
        { "sales clerk", sales, false, false, false, false },
    };
    // Each role tries to list, add, edit and delete.
    for (const auto& c : cases) {
        auto expect = [&](const qvt::ApiClient::Result& r, bool allowed, const char* what) {
            if (allowed) {
                EXPECT_EQ(r.ret(), "200") << c.who << " " << what << " " << r.text;
            } else {
                EXPECT_EQ(r.ret(), "403") << c.who << " " << what;
                EXPECT_EQ(r.msg(), "无权限操作，请联系账本管理员") << c.who << " " << what;
            }
        };
        expect(goodsPage(c.token), c.page, "page");
        GoodsForm add;
        // A distinct code per role, so the allowed adds do not collide on code.
        add.code = std::string("R-") + c.who;
        expect(save(add, c.token), c.add, "add");
        expect(save(edit, c.token), c.change, "edit");
        // Only roles without the right try to delete, so the record survives until remover deletes
        // it below.
        if (!c.del)
            expect(call("Xgoods.del", { "id=" + id }, c.token), false, "delete");
    }
    EXPECT_EQ(call("Xgoods.del", { "id=" + id }, remover).ret(), "200");
    // Without a token nothing is answered at all.
    EXPECT_EQ(call("Xgoods.page", { "keyword=" }, "").ret(), "401");
}

TEST_F(GoodsServer, AnotherLedgerNeitherSeesNorChangesTheGoods)
{
    const std::string id = saveOk(GoodsForm {});
    EXPECT_EQ(qv::JsonStr(goodsPage(other).data(), "total"), "0");
    GoodsForm f;
    f.id = id;
    f.name = "偷改";
    qvt::ApiClient::Result r = save(f, other);
    // The other ledger's edit and delete get the not-found message, the same as for a missing id,
    // not a 403.
    EXPECT_EQ(r.msg(), qvs::kMsgGoodsNotFound);
    r = call("Xgoods.del", { "id=" + id }, other);
    EXPECT_EQ(r.msg(), qvs::kMsgGoodsNotFound);
    EXPECT_EQ(qv::JsonStr(only(), "name"), "螺丝");
    // On delete, id 0 and a non-numeric id both answer not found, not the bad-id message that save
    // gives.
    EXPECT_EQ(call("Xgoods.del", { "id=0" }, boss).msg(), qvs::kMsgGoodsNotFound);
    EXPECT_EQ(call("Xgoods.del", { "id=abc" }, boss).msg(), qvs::kMsgGoodsNotFound);
}

TEST_F(GoodsServer, BillsKeepTheirLinesWhenTheirGoodsIsDeleted)
{
    GoodsForm f;
    f.code = "A1";
    const std::string id = saveOk(f);
    // A bill line linked to the goods through goods_id and carrying its own copy of code, name and
    // spec.
    const Json line = { { "goods_id", std::stoll(id) }, { "code", "A1" }, { "name", "螺丝" }, { "spec", "M3" },
        { "unit", "个" }, { "price", 2 }, { "qty", 3 }, { "amount", 6 }, { "remark", "" } };
    // An empty bill_uid makes a new bill; the server returns its uid.
    std::vector<std::string> bill = { "bill_uid=", "type=out", "bill_no=", "bill_date=2024-03-05",
        "company_name=华东商贸", "receiver=", "tel=", "address=", "salesman=", "remark=", "ext1=", "ext2=", "ext3=",
        "ext4=", "ext5=", "items=" + qv::DumpJson(Json::array({ line })) };
    qvt::ApiClient::Result r = call("Xbill.save", bill, boss);
    ASSERT_EQ(r.ret(), "200") << r.text;
    const std::string uid = qv::JsonStr(r.data(), "bill_uid");

    ASSERT_EQ(call("Xgoods.del", { "id=" + id }, boss).ret(), "200");
    // The deleted record had the highest id, which SQLite would give again: the new goods must not inherit the
    // old one's lines.
    f.code = "B2";
    f.name = "别的商品";
    const std::string added = saveOk(f);
    // The new record's id is above the deleted one, although the deleted one had the highest id.
    EXPECT_GT(std::stoll(added), std::stoll(id));

    r = call("Xbill.detail", { "bill_uid=" + uid }, boss);
    ASSERT_EQ(r.ret(), "200") << r.text;
    const Json& items = r.data()["items"];
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(qv::JsonStr(items[0], "name"), "螺丝");
    EXPECT_EQ(qv::JsonStr(items[0], "code"), "A1");
    EXPECT_EQ(qv::JsonStr(items[0], "qty"), "3");
    // After the delete the line keeps its name, code and quantity, but goods_id reads 0.
    EXPECT_EQ(qv::JsonStr(items[0], "goods_id"), "0");
    // Saved again with the old id as a stale editor would send it, the line stays unlinked; the new record's own
    // lines keep their link.
    bill[0] = "bill_uid=" + uid;
    ASSERT_EQ(call("Xbill.save", bill, boss).ret(), "200");
    Json linked = line;
    linked["goods_id"] = std::stoll(added);
    // Two lines: the stale one and one linked to the new record. Only the second keeps its link.
    bill.back() = "items=" + qv::DumpJson(Json::array({ line, linked }));
    ASSERT_EQ(call("Xbill.save", bill, boss).ret(), "200");
    r = call("Xbill.detail", { "bill_uid=" + uid }, boss);
    ASSERT_EQ(r.data()["items"].size(), 2u);
    EXPECT_EQ(qv::JsonStr(r.data()["items"][0], "goods_id"), "0");
    EXPECT_EQ(qv::JsonStr(r.data()["items"][1], "goods_id"), added);
}

} // namespace
} // namespace basesrv
