// "s=Xbill.save", "s=Xbill.detail", "s=Xbill.newNo": the round trip of every line member, amounts worked out
// again, numbering, the rules of an existing bill, rights, bad input, auto_goods and the ledger wall.
#include "test_server_bill_fixture.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "core/rights.h"
#include "server/actions/bills.h"
#include "server/db/billstore.h"

namespace billsrv {
namespace {

using qv::Json;

TEST_F(BillServer, SaveThenDetailGivesBackEveryMemberWithAmountsWorkedOutAgain)
{
    // qty and price are overwritten below, in forms the server must turn into numbers.
    Json l1 = Line("A001", "螺丝", 0, 0);
    l1["qty"] = "2.5"; // the editor reads numbers from text too
    l1["price"] = 4;
    l1["amount"] = 999; // never trusted
    l1["goods_name"] = "旧名称";
    // A nested member the server does not know, which must round-trip unchanged.
    l1["batch"] = Json { { "lot", "L1" }, { "expiry", "2025-01-01" } };
    l1["ext3"] = "红色";
    // 1 × 1.005 gives an amount of 1.01 after rounding to two decimals.
    Json l2 = Line("", "垫片", 1, 1.005);
    // Spaces around a line's remark are kept, unlike the bill's company, which comes back trimmed.
    l2["remark"] = "  行备注 ";
    BillForm f;
    f.company = "  华东商贸 ";
    // ext[1] is stored as the bill's ext2.
    f.ext[1] = "抬头2";
    f.items = qv::DumpJson(Json::array({ l1, l2 }));
    qvt::ApiClient::Result r = save(f, boss);
    // The save answers 200 with the saved message, the new uid and the number it assigned.
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(r.msg(), qvs::kMsgBillSaved);
    std::string uid = qv::JsonStr(r.data(), "bill_uid");
    EXPECT_EQ(uid.size(), 32u);
    EXPECT_EQ(qv::JsonStr(r.data(), "bill_no"), "XSCK202403050001"); // the bill's date when no number is given

    qvt::ApiClient::Result d = detail(uid, boss);
    ASSERT_EQ(d.ret(), "200") << d.text;
    const Json& bill = d.data()["bill"];
    EXPECT_EQ(bill["bill_uid"], uid);
    EXPECT_EQ(bill["type"], "out");
    EXPECT_EQ(bill["bill_no"], "XSCK202403050001");
    EXPECT_EQ(bill["bill_date"], "2024-03-05");
    EXPECT_EQ(bill["company_name"], "华东商贸");
    // Receiver, tel, address, salesman and remark are never set by this test, so they come from
    // the form helper's defaults.
    EXPECT_EQ(bill["receiver"], "张三");
    EXPECT_EQ(bill["tel"], "13800000000");
    EXPECT_EQ(bill["address"], "上海市");
    EXPECT_EQ(bill["salesman"], "李四");
    EXPECT_EQ(bill["remark"], "备注");
    EXPECT_EQ(bill["ext2"], "抬头2");
    EXPECT_EQ(bill["ext1"], "");
    // The bill's qty is the sum of its lines: 2.5 + 1 = 3.5.
    EXPECT_EQ(qv::JsonStr(bill, "qty"), "3.5");
    EXPECT_EQ(qv::JsonStr(bill, "total"), "11.01"); // 10 + round2(1.005)
    EXPECT_EQ(bill["display_name"], "boss01");

    const Json& items = d.data()["items"];
    ASSERT_TRUE(items.is_array());
    ASSERT_EQ(items.size(), 2u);
    // The line comes back as sent except where the server rewrote it. The qty text becomes 2.5,
    // price becomes a float, the amount is recalculated as 2.5 × 4 = 10, and goods_id is 0 because
    // no goods record is linked.
    Json want1 = l1;
    want1["goods_id"] = 0;
    want1["qty"] = 2.5;
    want1["price"] = 4.0;
    want1["amount"] = 10.0;
    EXPECT_EQ(items[0], want1);
    EXPECT_EQ(qv::JsonStr(items[1], "amount"), "1.01");
    EXPECT_EQ(items[1]["remark"], "  行备注 "); // a line is kept as sent
    // Member order as sent, so the editor's rewritten members stay where it put them.
    std::vector<std::string> keys;
    // Walks the members in stored order, which relies on qv::Json keeping insertion order.
    for (auto it = items[0].begin(); it != items[0].end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys.front(), "goods_id");
    EXPECT_EQ(keys.back(), "batch");
    EXPECT_EQ(r.text.find("\\u"), std::string::npos);
}

// Lines are written several to a statement: every count keeps every line, in the order sent.
TEST_F(BillServer, EveryLineComesBackInOrderWhateverTheCount)
{
    // Each count is saved as a fresh bill, from a single line up to 64 lines.
    for (int count : { 1, 7, 20, 63, 64 }) {
        Json items = Json::array();
        for (int i = 0; i < count; ++i)
            items.push_back(Line("L" + std::to_string(i), "商品" + std::to_string(i), i + 1, 2));
        BillForm f;
        f.items = qv::DumpJson(items);
        const std::string uid = saveOk(f, boss);
        qvt::ApiClient::Result d = detail(uid, boss);
        ASSERT_EQ(d.ret(), "200") << d.text;
        const Json& back = d.data()["items"];
        ASSERT_EQ(back.size(), size_t(count));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(back[size_t(i)]["code"], "L" + std::to_string(i)) << count << " lines, line " << i;
        // The total is 2 × (1 + … + count) = count × (count + 1), e.g. 56 for 7 lines.
        EXPECT_EQ(d.data()["bill"]["total"], double(count * (count + 1)));
    }
}

TEST_F(BillServer, NewNumbersFollowTypeDateAndTheHighestNumberOfTheDay)
{
    // Today's date as eight digits, yyyymmdd, which is how the substr calls below read it.
    const std::string today = Today();
    struct Case
    {
        const char* type;
        const char* prefix;
    } cases[] = { { "in", "CGRK" }, { "pr", "CGTH" }, { "out", "XSCK" }, { "sr", "XSTH" } };
    for (const Case& c : cases) {
        qvt::ApiClient::Result r = newNo(c.type, boss);
        ASSERT_EQ(r.ret(), "200") << r.text;
        // Each type starts its own sequence, so each first request gets 0001.
        EXPECT_EQ(qv::JsonStr(r.data(), "bill_no"), c.prefix + today + "0001") << c.type;
    }
    // A number handed out is reserved: asking again gives the next one.
    EXPECT_EQ(qv::JsonStr(newNo("out", boss).data(), "bill_no"), "XSCK" + today + "0002");

    // A bill saved without a number is numbered past the reserved ones too.
    BillForm f;
    // The bill is dated today, so its automatic number shares the stem the reserved numbers used.
    f.date = today.substr(0, 4) + "-" + today.substr(4, 2) + "-" + today.substr(6, 2);
    f.items = qv::DumpJson(Json::array({ Line("A1", "螺丝", 1, 1) }));
    // 0001 and 0002 were handed out as reservations, so the save takes 0003.
    EXPECT_EQ(qv::JsonStr(save(f, boss).data(), "bill_no"), "XSCK" + today + "0003");
    EXPECT_EQ(qv::JsonStr(newNo("out", boss).data(), "bill_no"), "XSCK" + today + "0004");
    // A number typed by the user moves the sequence on; other types and ledgers keep their own.
    f.billNo = "XSCK" + today + "0010";
    saveOk(f, boss);
    // The typed 0010 is the day's highest number, so the next offer is 0011.
    EXPECT_EQ(qv::JsonStr(newNo("out", boss).data(), "bill_no"), "XSCK" + today + "0011");
    // sr already reserved 0001 above and goes on at 0002, whatever the sales numbers are.
    EXPECT_EQ(qv::JsonStr(newNo("sr", boss).data(), "bill_no"), "XSTH" + today + "0002");
    // The other ledger's sequence is untouched by boss01's numbers.
    EXPECT_EQ(qv::JsonStr(newNo("out", other).data(), "bill_no"), "XSCK" + today + "0001");
    f.billNo = "";
    qvt::ApiClient::Result r = save(f, boss);
    // The previous call reserved 0011, so this save takes 0012.
    EXPECT_EQ(qv::JsonStr(r.data(), "bill_no"), "XSCK" + today + "0012");

    EXPECT_EQ(newNo("xx", boss).msg(), qvs::kMsgBadBillType);
}

TEST_F(BillServer, TypedNumbersCannotJamTheAutomaticOnes)
{
    const std::string today = Today();
    const std::string stem = "XSCK" + today;
    BillForm f;
    f.date = today.substr(0, 4) + "-" + today.substr(4, 2) + "-" + today.substr(6, 2);
    f.items = qv::DumpJson(Json::array({ Line("A1", "螺丝", 1, 1) }));
    // Typed numbers that are no step of the sequence: passed over.
    for (const std::string& typed : { stem + "00099", stem + "12ab", stem + "7", stem + "-0500" }) {
        f.billNo = typed;
        saveOk(f, boss);
    }
    EXPECT_EQ(qv::JsonStr(newNo("out", boss).data(), "bill_no"), stem + "0001");
    // Nine digits once made every later automatic number of the day fail.
    f.billNo = stem + "999999999";
    // 999999999 is a valid step, so the next number is one above it, and the sequence outgrows
    // four digits.
    saveOk(f, boss);
    // Each number offered is reserved, so the next bill saved without a number is one further on.
    struct Step
    {
        std::string typed;
        std::string savedAs;
        std::string offeredNext;
    } steps[] = {
        { "", stem + "1000000000", stem + "1000000001" },
        { "", stem + "1000000002", stem + "1000000003" },
        { stem + std::string(30, '9'), stem + std::string(30, '9'), stem + "1" + std::string(30, '0') },
        { "", stem + "1" + std::string(29, '0') + "1", stem + "1" + std::string(29, '0') + "2" },
    };
    // Traced: the first save takes 999999999 + 1 = 1000000000, and the offer reserves 1000000001.
    // Thirty nines typed by hand lead to an offer of 10^30, past the 64-bit range, and the next
    // save takes 10^30 + 1, so the arithmetic holds on numbers of any length.
    for (const Step& s : steps) {
        f.billNo = s.typed;
        qvt::ApiClient::Result r = save(f, boss);
        ASSERT_EQ(r.ret(), "200") << r.text;
        EXPECT_EQ(qv::JsonStr(r.data(), "bill_no"), s.savedAs);
        EXPECT_EQ(qv::JsonStr(newNo("out", boss).data(), "bill_no"), s.offeredNext);
    }
}

TEST_F(BillServer, TwoEditorsOpenedTogetherGetNumbersOfTheirOwnAndBothSave)
{
    const std::string today = Today();
    BillForm f;
    f.date = today.substr(0, 4) + "-" + today.substr(4, 2) + "-" + today.substr(6, 2);
    f.items = qv::DumpJson(Json::array({ Line("A1", "螺丝", 1, 1) }));
    // Two editors each ask for a number before either one saves, and the reservations keep the two
    // apart.
    const std::string first = qv::JsonStr(newNo("out", boss).data(), "bill_no");
    const std::string second = qv::JsonStr(newNo("out", clerk).data(), "bill_no");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    // The later one is saved first; a bill saved meanwhile without a number takes neither.
    f.billNo = second;
    // The clerk saves the later number first; the order of saving does not matter.
    saveOk(f, clerk);
    f.billNo = "";
    // A save without a number skips both reserved numbers.
    const std::string automatic = qv::JsonStr(save(f, boss).data(), "bill_no");
    EXPECT_NE(automatic, first);
    EXPECT_NE(automatic, second);
    f.billNo = first;
    saveOk(f, boss);
    // Three bills with three different numbers in ledgerA.
    EXPECT_EQ(
        server->queryValue("SELECT count(DISTINCT bill_no) FROM bills WHERE ledger_id = " + std::to_string(ledgerA)),
        "3");

    // A number typed over another bill's is refused with what to do.
    f.billNo = second;
    // Typing a number another bill holds is refused with 500. The message tells the user to clear
    // the field so that the system assigns a number.
    qvt::ApiClient::Result r = save(f, boss);
    EXPECT_EQ(r.ret(), "500");
    EXPECT_EQ(r.msg(), "单据编号已存在，请清空单据编号后保存，系统将自动编号");
}

TEST_F(BillServer, TwentyClerksAskingAtOnceGetTwentyNumbers)
{
    constexpr int kClerks = 20;
    std::vector<std::string> numbers(kClerks);
    std::vector<std::thread> clerks;
    for (int i = 0; i < kClerks; ++i)
        clerks.emplace_back([&, i] {
            qvt::ApiClient own(server->url());
            numbers[size_t(i)]
                = qv::JsonStr(own.call("Xbill.newNo", { "type=out" }, i % 2 ? clerk : boss).data(), "bill_no");
        });
    for (std::thread& t : clerks)
        t.join();
    // Twenty distinct, non-empty numbers: no two concurrent requests got the same reservation.
    // None failed either, since a failed call yields an empty string.
    const std::set<std::string> distinct(numbers.begin(), numbers.end());
    EXPECT_EQ(distinct.size(), size_t(kClerks));
    EXPECT_EQ(distinct.count(""), 0u);
}

TEST_F(BillServer, ANumberHandedOutStaysReservedAcrossARestart)
{
    const std::string today = Today();
    EXPECT_EQ(qv::JsonStr(newNo("pr", boss).data(), "bill_no"), "CGTH" + today + "0001");
    EXPECT_EQ(qv::JsonStr(newNo("pr", boss).data(), "bill_no"), "CGTH" + today + "0002");
    // Reservations survive a restart, so the third request still gets 0003, not 0001.
    server->restart();
    // The client is rebuilt against the url the restarted server reports.
    client = std::make_unique<qvt::ApiClient>(server->url());
    EXPECT_EQ(qv::JsonStr(newNo("pr", boss).data(), "bill_no"), "CGTH" + today + "0003");
}

TEST_F(BillServer, ANumberHeldByAnotherBillIsRefusedAndNothingIsStored)
{
    BillForm f;
    f.billNo = "NO-1";
    f.items = qv::DumpJson(Json::array({ Line("A1", "螺丝", 1, 1) }));
    std::string first = saveOk(f, boss);

    // auto_goods would add a goods record: the refusal must take it back too.
    BillForm g = f;
    g.type = "in";
    g.autoGoods = true;
    g.items = qv::DumpJson(Json::array({ Line("NEW-1", "新商品", 1, 1) }));
    qvt::ApiClient::Result r = save(g, boss);
    EXPECT_EQ(r.ret(), "500");
    EXPECT_EQ(r.msg(), qvs::kMsgBillNoTaken);
    // One bill and no goods: the refusal undid the goods record that auto_goods would have added.
    EXPECT_EQ(count("bills"), "1");
    EXPECT_EQ(count("goods"), "0");

    // The bill keeps its own number on edit; another ledger may use the same number.
    f.uid = first;
    f.remark = "改过";
    EXPECT_EQ(save(f, boss).ret(), "200");
    // other's session cannot edit boss01's bill, because the uid is not found in its ledger.
    EXPECT_EQ(save(f, other).msg(), qvs::kMsgBillNotFound);
    f.uid = "";
    // As a new bill in the other ledger, NO-1 is accepted, since numbers are unique per ledger.
    EXPECT_EQ(save(f, other).ret(), "200");
    // Renumbering onto another bill's number is refused as well.
    f.billNo = "NO-2";
    std::string second = saveOk(f, boss);
    f.uid = second;
    f.billNo = "NO-1";
    EXPECT_EQ(save(f, boss).msg(), qvs::kMsgBillNoTaken);
    // The refused renumbering left the stored number at NO-2.
    EXPECT_EQ(server->queryValue("SELECT bill_no FROM bills WHERE uid = '" + second + "'"), "NO-2");
}

TEST_F(BillServer, AnEditKeepsTypeMakerAndCreationTimeAndReplacesTheLines)
{
    BillForm f;
    f.items = qv::DumpJson(Json::array({ Line("A1", "螺丝", 1, 1), Line("A2", "垫片", 2, 2) }));
    std::string uid = saveOk(f, boss);
    // An odd creation time lets the test see that an edit does not rewrite it.
    server->exec("UPDATE bills SET created_at = 1000 WHERE uid = '" + uid + "'");

    f.uid = uid;
    f.type = "sr"; // the stored type rules
    f.company = "新单位";
    f.items = qv::DumpJson(Json::array({ Line("B1", "螺母", 3, 1.5) }));
    // The bill is edited by the clerk, not by its maker.
    qvt::ApiClient::Result r = save(f, clerk);
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(qv::JsonStr(r.data(), "bill_uid"), uid);

    qvt::ApiClient::Result d = detail(uid, clerk);
    ASSERT_EQ(d.ret(), "200") << d.text;
    // type stays out despite the form's sr, and the maker shown is still boss01.
    EXPECT_EQ(d.data()["bill"]["type"], "out");
    EXPECT_EQ(d.data()["bill"]["display_name"], "boss01");
    EXPECT_EQ(d.data()["bill"]["company_name"], "新单位");
    // The one new line gives 3 × 1.5 = 4.5.
    EXPECT_EQ(qv::JsonStr(d.data()["bill"], "total"), "4.5");
    ASSERT_EQ(d.data()["items"].size(), 1u);
    EXPECT_EQ(d.data()["items"][0]["code"], "B1");
    EXPECT_EQ(server->queryValue("SELECT created_at FROM bills WHERE uid = '" + uid + "'"), "1000");
    // The two old lines are gone, and only the replacement remains.
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM bill_lines"), "1");
    // updated_by records the clerk who made the edit.
    EXPECT_EQ(
        server->queryValue("SELECT updated_by = (SELECT id FROM users WHERE username = 'clerk01') FROM bills"), "1");
    // The maker's display name is the nickname when there is one.
    f.uid = "";
    f.type = "out";
    std::string byClerk = saveOk(f, clerk);
    // Read by boss01, the bill the clerk made shows 小王 as its maker.
    EXPECT_EQ(detail(byClerk, boss).data()["bill"]["display_name"], "小王");
}

TEST_F(BillServer, RightsFollowTheGroupOfTheTypeAndAddOrEdit)
{
    BillForm sale;
    sale.items = qv::DumpJson(Json::array({ Line("A1", "螺丝", 1, 1) }));
    BillForm purchase = sale;
    purchase.type = "in";
    std::string saleUid = saveOk(sale, boss);
    std::string purchaseUid = saveOk(purchase, boss);

    struct Case
    {
        const char* what;
        std::function<qvt::ApiClient::Result()> call;
        bool allowed;
    } cases[] = {
        { "no rights: new sale", [&] { return save(sale, nobody); }, false },
        { "no rights: detail", [&] { return detail(saleUid, nobody); }, false },
        { "no rights: new number", [&] { return newNo("out", nobody); }, false },
        { "add only: new sale", [&] { return save(sale, adder); }, true },
        { "add only: new number", [&] { return newNo("out", adder); }, true },
        { "add only: edit",
            [&] {
                // The add right covers new bills and new numbers, but neither editing nor reading
                // an existing bill.
                BillForm e = sale;
                e.uid = saleUid;
                return save(e, adder);
            },
            false },
        { "add only: detail", [&] { return detail(saleUid, adder); }, false },
        { "sales clerk: new purchase", [&] { return save(purchase, clerk); }, false },
        { "sales clerk: purchase detail", [&] { return detail(purchaseUid, clerk); }, false },
        { "sales clerk: purchase number", [&] { return newNo("in", clerk); }, false },
        { "sales clerk: purchase edited as a sale",
            [&] {
                // Rights are checked against the stored type in. Sending out therefore does not
                // let a sales clerk edit a purchase.
                BillForm e = purchase;
                e.uid = purchaseUid;
                e.type = "out";
                return save(e, clerk);
            },
            false },
        { "sales clerk: edit sale",
            [&] {
                BillForm e = sale;
                e.uid = saleUid;
                return save(e, clerk);
            },
            true },
    };
    // Allowed calls answer 200. Refused ones answer 403 with the common no-right message.
    for (const Case& c : cases) {
        qvt::ApiClient::Result r = c.call();
        if (c.allowed) {
            EXPECT_EQ(r.ret(), "200") << c.what << ": " << r.text;
        } else {
            EXPECT_EQ(r.ret(), "403") << c.what << ": " << r.text;
            EXPECT_EQ(r.msg(), qv::kNoRightMessage) << c.what;
        }
    }
    // The refused edit left the purchase's type unchanged.
    EXPECT_EQ(server->queryValue("SELECT type FROM bills WHERE uid = '" + purchaseUid + "'"), "in");
}

TEST_F(BillServer, BadInputIsRefusedWithItsMessageAndStoresNothing)
{
    std::string foreignUid;
    {
        BillForm f;
        f.items = qv::DumpJson(Json::array({ Line("A1", "螺丝", 1, 1) }));
        // A bill in the other ledger, used below to check that a save cannot reach across ledgers.
        foreignUid = saveOk(f, other);
    }
    Json many = Json::array();
    // 1001 lines, enough to be refused as too many.
    for (int i = 0; i < 1001; ++i)
        many.push_back(Line("C" + std::to_string(i), "商品", 1, 1));
    // Builds items from one valid line changed by change, so each case breaks a single member. For
    // example, qty 0.00001 rounds to 0 at four decimals and is refused as not above 0.
    auto withLine = [](const std::function<void(Json&)>& change) {
        Json l = Line("A1", "螺丝", 1, 1);
        change(l);
        return qv::DumpJson(Json::array({ l }));
    };
    struct Case
    {
        const char* what;
        std::function<void(BillForm&)> change;
        std::string msg;
    } cases[] = {
        { "items not JSON", [](BillForm& f) { f.items = "[{\"name\":"; }, qvs::kMsgBadItems },
        { "items an object", [](BillForm& f) { f.items = "{\"name\":\"螺丝\",\"qty\":1}"; }, qvs::kMsgBadItems },
        { "no items", [](BillForm& f) { f.items = "[]"; }, qvs::kMsgNoItems },
        { "1001 lines", [&](BillForm& f) { f.items = qv::DumpJson(many); }, qvs::kMsgTooManyItems },
        { "line not an object", [](BillForm& f) { f.items = "[\"螺丝\"]"; }, "第 1 行格式错误" },
        { "member nested 100000 deep",
            [](BillForm& f) {
                // Nesting 100000 levels deep is refused with the bad-items message.
                f.items
                    = R"([{"name":"螺丝","qty":1,"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}]";
            },
            qvs::kMsgBadItems },
        { "qty abc", [&](BillForm& f) { f.items = withLine([](Json& l) { l["qty"] = "abc"; }); }, "第 1 行数量无效" },
        { "qty -1", [&](BillForm& f) { f.items = withLine([](Json& l) { l["qty"] = -1; }); }, "第 1 行数量必须大于 0" },
        { "qty 0", [&](BillForm& f) { f.items = withLine([](Json& l) { l["qty"] = 0; }); }, "第 1 行数量必须大于 0" },
        { "qty rounds to 0", [&](BillForm& f) { f.items = withLine([](Json& l) { l["qty"] = 0.00001; }); },
            "第 1 行数量必须大于 0" },
        { "qty missing", [&](BillForm& f) { f.items = withLine([](Json& l) { l.erase("qty"); }); },
            "第 1 行数量必须大于 0" },
        { "qty true", [&](BillForm& f) { f.items = withLine([](Json& l) { l["qty"] = true; }); }, "第 1 行数量无效" },
        { "qty hex text", [&](BillForm& f) { f.items = withLine([](Json& l) { l["qty"] = "0x10"; }); },
            "第 1 行数量无效" },
        { "qty inf text", [&](BillForm& f) { f.items = withLine([](Json& l) { l["qty"] = "inf"; }); },
            "第 1 行数量无效" },
        { "qty huge", [&](BillForm& f) { f.items = withLine([](Json& l) { l["qty"] = 1e300; }); }, "第 1 行数量过大" },
        { "price -1", [&](BillForm& f) { f.items = withLine([](Json& l) { l["price"] = -1; }); },
            "第 1 行单价不能小于 0" },
        { "price text", [&](BillForm& f) { f.items = withLine([](Json& l) { l["price"] = "12元"; }); },
            "第 1 行单价无效" },
        { "amount beyond the cap",
            [&](BillForm& f) {
                // 1e6 × 1e6 = 1e12, which is refused as too large an amount.
                f.items = withLine([](Json& l) {
                    l["qty"] = 1e6;
                    l["price"] = 1e6;
                });
            },
            "第 1 行金额过大" },
        { "no name or code on line 2",
            [&](BillForm& f) {
                f.items = qv::DumpJson(Json::array({ Line("A1", "螺丝", 1, 1), Line(" ", "", 1, 1) }));
            },
            "第 2 行请填写商品名称或编码" },
        { "name of 101 characters",
            [&](BillForm& f) {
                std::string name;
                for (int i = 0; i < 101; ++i)
                    name += "名";
                f.items = withLine([&](Json& l) { l["name"] = name; });
            },
            "第 1 行名称不能超过100个字" },
        { "line of 10 kB", [&](BillForm& f) { f.items = withLine([](Json& l) { l["x"] = std::string(10000, 'x'); }); },
            "第 1 行内容过长" },
        { "remark of 100 kB", [](BillForm& f) { f.remark = std::string(100 * 1024, 'r'); }, "备注不能超过500个字" },
        { "type unknown", [](BillForm& f) { f.type = "OUT"; }, qvs::kMsgBadBillType },
        { "date not a day", [](BillForm& f) { f.date = "2023-02-29"; }, qvs::kMsgBadBillDate },
        { "date with time", [](BillForm& f) { f.date = "2024-03-05 10:00:00"; }, qvs::kMsgBadBillDate },
        { "no company", [](BillForm& f) { f.company = "   "; }, qvs::kMsgNoCompany },
        { "another ledger's uid", [&](BillForm& f) { f.uid = foreignUid; }, qvs::kMsgBillNotFound },
        { "unknown uid", [](BillForm& f) { f.uid = "0123456789abcdef0123456789abcdef"; }, qvs::kMsgBillNotFound },
    };
    for (const Case& c : cases) {
        // Each case starts from a valid one-line form and changes one thing.
        BillForm f;
        f.items = qv::DumpJson(Json::array({ Line("A1", "螺丝", 1, 1) }));
        c.change(f);
        qvt::ApiClient::Result r = save(f, boss);
        // Refusals may come with different ret codes, so only the message is compared exactly.
        EXPECT_NE(r.ret(), "200") << c.what;
        EXPECT_EQ(r.msg(), c.msg) << c.what << ": " << r.text.substr(0, 200);
    }
    // No case stored a bill in ledgerA, and the only line left belongs to the other ledger's bill.
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM bills WHERE ledger_id = " + std::to_string(ledgerA)), "0");
    EXPECT_EQ(count("bill_lines"), "1");
    // The other ledger's bill is untouched.
    EXPECT_EQ(server->queryValue("SELECT company_name FROM bills WHERE uid = '" + foreignUid + "'"), "华东商贸");

    // A leap day and a price of 0 pass.
    BillForm ok;
    // 2024-02-29 is a real day, unlike the 2023-02-29 refused above, and a price of 0 is allowed.
    ok.date = "2024-02-29";
    ok.items = qv::DumpJson(Json::array({ Line("A1", "螺丝", 1, 0) }));
    EXPECT_EQ(save(ok, boss).ret(), "200");
}

TEST_F(BillServer, AnotherLedgersBillAndGoodsAreInvisible)
{
    BillForm f;
    f.items = qv::DumpJson(Json::array({ Line("A1", "螺丝", 1, 1) }));
    std::string uidA = saveOk(f, boss);
    // Another ledger's bill reads as not found, and so does an empty uid.
    qvt::ApiClient::Result d = detail(uidA, other);
    EXPECT_EQ(d.ret(), "500");
    EXPECT_EQ(d.msg(), qvs::kMsgBillNotFound);
    EXPECT_EQ(detail("", boss).msg(), qvs::kMsgBillNotFound);

    // A line pointing at another ledger's goods loses the link; one of its own ledger keeps it.
    std::int64_t goodsA = addGoods(ledgerA, "A1", "螺丝");
    std::int64_t goodsB = addGoods(ledgerB, "B1", "螺母");
    Json l1 = Line("B1", "螺母", 1, 1);
    // goods_id sent as a number here and as text on the next line are both read.
    l1["goods_id"] = static_cast<double>(goodsB);
    Json l2 = Line("A1", "螺丝", 1, 1);
    l2["goods_id"] = std::to_string(goodsA);
    f.items = qv::DumpJson(Json::array({ l1, l2 }));
    std::string uid = saveOk(f, boss);
    const Json items = detail(uid, boss).data()["items"];
    // The link to ledgerB's goods drops to 0, both in the reply and in the stored lines.
    EXPECT_EQ(items[0]["goods_id"], 0);
    EXPECT_EQ(items[1]["goods_id"], goodsA);
    EXPECT_EQ(server->queryValue("SELECT group_concat(goods_id) FROM bill_lines WHERE bill_id = "
                                 "(SELECT id FROM bills WHERE uid = '"
                  + uid + "')"),
        "0," + std::to_string(goodsA));
}

TEST_F(BillServer, AutoGoodsAddsMissingGoodsOnceOnPurchaseInOnly)
{
    std::int64_t known = addGoods(ledgerA, "K001", "已有商品");
    addGoods(ledgerB, "N001", "别的账本"); // another ledger's code is no match

    // Six lines, in order: a new code; the same code in another letter case; a new name with spec
    // and unit; the same again; the same name with another unit; and an existing code typed in
    // lower case under a different name.
    Json byCode = Line("N001", "新商品", 2, 3.5);
    byCode["unit"] = "箱";
    byCode["ext2"] = "蓝色";
    Json sameCodeOtherCase = Line("n001", "新商品", 1, 3.5);
    Json byName = Line("", "螺丝", 5, 0.2);
    byName["spec"] = "M3";
    byName["unit"] = "个";
    Json sameName = byName;
    Json otherUnit = byName;
    otherUnit["unit"] = "盒";
    Json existing = Line("k001", "随便写的名字", 1, 9);

    BillForm f;
    f.type = "in";
    f.autoGoods = true;
    f.items = qv::DumpJson(Json::array({ byCode, sameCodeOtherCase, byName, sameName, otherUnit, existing }));
    std::string uid = saveOk(f, boss);
    auto ledgerGoods
        = [&] { return server->queryValue("SELECT count(*) FROM goods WHERE ledger_id = " + std::to_string(ledgerA)); };
    EXPECT_EQ(ledgerGoods(), "4"); // K001, N001, 螺丝 M3 个, 螺丝 M3 盒

    Json items = detail(uid, boss).data()["items"];
    ASSERT_EQ(items.size(), 6u);
    std::int64_t n001 = items[0]["goods_id"].get<std::int64_t>();
    EXPECT_NE(n001, 0);
    // n001 matched N001, so codes are compared without regard to case.
    EXPECT_EQ(items[1]["goods_id"], n001);
    EXPECT_NE(items[2]["goods_id"], 0);
    EXPECT_EQ(items[3]["goods_id"], items[2]["goods_id"]);
    EXPECT_NE(items[4]["goods_id"], items[2]["goods_id"]);
    // k001 found K001 by code, and the line's name played no part.
    EXPECT_EQ(items[5]["goods_id"], known);
    // The new goods takes code, name, unit and ext2 from the line, and the line's price 3.5 as
    // cost_price.
    auto row = server->query("SELECT code, name, unit, cost_price, ext2 FROM goods WHERE id = " + std::to_string(n001));
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0], (std::vector<std::string> { "N001", "新商品", "箱", "3.5", "蓝色" }));
    // A goods added without a code gets one of the server's.
    EXPECT_EQ(server->queryValue("SELECT code FROM goods WHERE name = '螺丝' AND unit = '个'"), "SP000001");
    EXPECT_EQ(server->queryValue("SELECT code FROM goods WHERE name = '螺丝' AND unit = '盒'"), "SP000002");

    // Saving the same lines again finds them all.
    f.uid = uid;
    EXPECT_EQ(save(f, boss).ret(), "200");
    f.uid = "";
    EXPECT_EQ(save(f, boss).ret(), "200");
    EXPECT_EQ(ledgerGoods(), "4");

    // Without the flag, or on another type, nothing is added and new lines stay unlinked.
    BillForm plain;
    plain.type = "in";
    plain.items = qv::DumpJson(Json::array({ Line("Z1", "别的", 1, 1) }));
    std::string plainUid = saveOk(plain, boss);
    // Type pr with the flag set adds nothing either; only type in adds goods.
    plain.type = "pr";
    plain.autoGoods = true;
    saveOk(plain, boss);
    EXPECT_EQ(ledgerGoods(), "4");
    EXPECT_EQ(detail(plainUid, boss).data()["items"][0]["goods_id"], 0);
}

TEST(BillChecks, DatesAndLineNumbers)
{
    // Dates must be yyyy-mm-dd with zero padding and a real day. 2100 is no leap year, 2000 is,
    // and 1899-12-31 is refused.
    struct DateCase
    {
        const char* text;
        bool ok;
    } dates[] = { { "2024-03-05", true }, { "2024-02-29", true }, { "2100-02-29", false }, { "2000-02-29", true },
        { "2024-13-01", false }, { "2024-04-31", false }, { "2024-3-5", false }, { "20240305", false },
        { "1899-12-31", false }, { "2024-03-0a", false }, { "", false } };
    for (const DateCase& c : dates)
        EXPECT_EQ(qvs::IsBillDate(c.text), c.ok) << c.text;

    // Quantities and prices are rounded to 4 decimals before the amount is taken from them.
    std::vector<qvs::BillLine> lines;
    // An empty string means the items passed, and lines receives each parsed line.
    ASSERT_EQ(qvs::CheckBillItems(R"([{"name":"a","qty":"1.00005","price":0.33335,"goods_id":"7"},
                                      {"code":"b","qty":3,"price":"0.1","goods_id":2.5}])",
                  lines),
        "");
    ASSERT_EQ(lines.size(), 2u);
    // Traced: qty 1.00005 rounds to 1.0001 and price 0.33335 to 0.3334. The amount 1.0001 × 0.3334
    // ≈ 0.3334 then rounds to 0.33. goods_id "7" reads as 7, while 2.5 is no whole number and
    // becomes 0.
    EXPECT_EQ(lines[0].qty, 1.0001);
    EXPECT_EQ(lines[0].price, 0.3334);
    EXPECT_EQ(lines[0].amount, 0.33);
    EXPECT_EQ(lines[0].goodsId, 7);
    EXPECT_EQ(lines[1].amount, 0.3);
    EXPECT_EQ(lines[1].goodsId, 0);
    // data keeps the members in the order sent, with qty as a float, goods_id replaced and amount
    // appended at the end.
    EXPECT_EQ(qv::DumpJson(lines[1].data), R"({"code":"b","qty":3.0,"price":0.1,"goods_id":0,"amount":0.3})");
}

// New uids are 32 hex digits, never the same twice, and one made later sorts after one made earlier (the uid
// index then grows at one end).
TEST(BillUid, NewUidsAreDistinctAndSortInTheOrderTheyWereMade)
{
    std::vector<std::string> uids;
    std::set<std::string> seen;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 500; ++i) {
            // 500 uids per round, with a 3 ms pause between rounds.
            uids.push_back(qvs::NewBillUid());
            ASSERT_EQ(uids.back().size(), 32u);
            // Only lowercase hex digits.
            ASSERT_EQ(uids.back().find_first_not_of("0123456789abcdef"), std::string::npos) << uids.back();
            ASSERT_TRUE(seen.insert(uids.back()).second) << uids.back();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    // Within a millisecond the order is random; across the pauses it follows the time.
    EXPECT_LT(uids[499], uids[500]);
    EXPECT_LT(uids[999], uids[1000]);
    EXPECT_LT(*std::max_element(uids.begin(), uids.begin() + 500), *std::min_element(uids.begin() + 1000, uids.end()));
}

} // namespace
} // namespace billsrv
