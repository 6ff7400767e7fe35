// The customers and suppliers page's actions: "s=Xjcom.page", "s=Xjcom.save" and "s=Xjcom.del" with the
// client's lines: a round trip, names unique in a ledger, input checks, keyword and paging, rights of the
// "jc" group, the ledger wall, and bills keeping the name of a deleted company.
#include <functional>

#include "server/actions/companies.h"
#include "test_server_goods_page_fixture.h"

namespace basesrv {
namespace {

using qv::Json;

// Defaults form a valid new company: id 0 makes a save add a row, and each test changes only the
// fields it checks.
struct CompanyForm
{
    std::string id = "0";
    std::string name = "华东商贸";
    std::string contact = "张三";
    std::string phone = "13800000000";
    std::string address = "上海市";
    std::string remark = "老客户";
    std::string status = "1";

    // Turns the form into the key=value lines a save call sends, all seven fields every time.
    std::vector<std::string> lines() const
    {
        return { "id=" + id, "name=" + name, "contact=" + contact, "phone=" + phone, "address=" + address,
            "remark=" + remark, "status=" + status };
    }
};

// Builds on BaseDataServer, reusing its call and page helpers and its tokens for users with
// different rights and for another ledger.
class CompanyServer : public BaseDataServer
{
protected:
    qvt::ApiClient::Result save(const CompanyForm& f, const std::string& token)
    {
        return call("Xjcom.save", f.lines(), token);
    }
    // An empty token means boss; the reply must be 200, and the id read from its data lets later
    // steps edit or delete the row.
    std::string saveOk(const CompanyForm& f, const std::string& token = {})
    {
        qvt::ApiClient::Result r = save(f, token.empty() ? boss : token);
        EXPECT_EQ(r.ret(), "200") << r.text;
        return qv::JsonStr(r.data(), "id");
    }
    // Defaults ask for the first page of 40 rows with no keyword.
    qvt::ApiClient::Result companyPage(
        const std::string& token, const std::string& keyword = "", int pageNo = 1, int perPage = 40)
    {
        return page("Xjcom.page", token, keyword, pageNo, perPage);
    }
};

TEST_F(CompanyServer, SaveAddsPageListsAndAnEditChangesWhatWasSent)
{
    CompanyForm f;
    // The spaces around the name are trimmed on save, and an empty phone is stored as empty, as
    // the page rows below show.
    f.name = "  华东商贸 ";
    f.phone = "";
    qvt::ApiClient::Result r = save(f, keeper);
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(r.msg(), "保存成功");
    const std::string id = qv::JsonStr(r.data(), "id");

    qvt::ApiClient::Result p = companyPage(viewer);
    ASSERT_EQ(p.ret(), "200") << p.text;
    EXPECT_EQ(qv::JsonStr(p.data(), "total"), "1");
    ASSERT_EQ(p.data()["items"].size(), 1u);
    const Json& row = p.data()["items"][0];
    std::vector<std::string> keys;
    for (auto it = row.begin(); it != row.end(); ++it)
        keys.push_back(it.key());
    // Rows carry exactly these keys in this order.
    EXPECT_EQ(keys, (std::vector<std::string> { "id", "name", "contact", "phone", "address", "remark", "status" }));
    EXPECT_EQ(qv::JsonStr(row, "id"), id);
    EXPECT_EQ(qv::JsonStr(row, "name"), "华东商贸");
    EXPECT_EQ(qv::JsonStr(row, "phone"), "");
    EXPECT_EQ(qv::JsonStr(row, "status"), "1");

    f.id = id;
    f.name = "华东商贸有限公司";
    f.contact = "";
    f.status = "0";
    ASSERT_EQ(save(f, keeper).ret(), "200");
    p = companyPage(boss);
    ASSERT_EQ(p.data()["items"].size(), 1u);
    EXPECT_EQ(qv::JsonStr(p.data()["items"][0], "name"), "华东商贸有限公司");
    EXPECT_EQ(qv::JsonStr(p.data()["items"][0], "contact"), "");
    EXPECT_EQ(qv::JsonStr(p.data()["items"][0], "status"), "0");
    // Members left out keep their values.
    ASSERT_EQ(call("Xjcom.save", { "id=" + id, "phone=021-1234" }, boss).ret(), "200");
    p = companyPage(boss);
    EXPECT_EQ(qv::JsonStr(p.data()["items"][0], "phone"), "021-1234");
    EXPECT_EQ(qv::JsonStr(p.data()["items"][0], "address"), "上海市");
    EXPECT_EQ(qv::JsonStr(p.data()["items"][0], "status"), "0");

    r = call("Xjcom.del", { "id=" + id }, boss);
    ASSERT_EQ(r.ret(), "200") << r.text;
    EXPECT_EQ(r.msg(), "删除成功");
    EXPECT_EQ(qv::JsonStr(companyPage(boss).data(), "total"), "0");
    // A second delete of the same id and a save to it both answer not found; the save does not add
    // the row back, so the table stays empty.
    EXPECT_EQ(call("Xjcom.del", { "id=" + id }, boss).msg(), qvs::kMsgCompanyNotFound);
    r = save(f, boss);
    EXPECT_EQ(r.msg(), qvs::kMsgCompanyNotFound);
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM companies"), "0");
}

TEST_F(CompanyServer, NamesAreUniqueInALedger)
{
    const std::string a = saveOk(CompanyForm {});
    CompanyForm b;
    b.name = "华南五金";
    const std::string bId = saveOk(b);
    CompanyForm dup;
    // Spaces around the name do not make it different, since names are trimmed before they are
    // compared.
    dup.name = " 华东商贸 ";
    qvt::ApiClient::Result r = save(dup, boss);
    // A taken name answers 500, unlike the 400 of the input checks.
    EXPECT_EQ(r.ret(), "500");
    EXPECT_EQ(r.msg(), qvs::kMsgCompanyNameTaken);
    b.id = bId;
    b.name = "华东商贸";
    // Renaming an existing company to a taken name is refused as well.
    EXPECT_EQ(save(b, boss).msg(), qvs::kMsgCompanyNameTaken);
    CompanyForm same;
    same.id = a;
    same.remark = "改了备注"; // its own name
    EXPECT_EQ(save(same, boss).ret(), "200");
    EXPECT_EQ(save(CompanyForm {}, other).ret(), "200"); // another ledger
}

TEST_F(CompanyServer, BadInputIsRefusedWithItsMessage)
{
    struct Case
    {
        const char* what;
        std::function<void(CompanyForm&)> change;
        std::string msg;
    };
    const Case cases[] = {
        { "id not a number", [](CompanyForm& f) { f.id = "x1"; }, qvs::kMsgCompanyBadId },
        { "negative id", [](CompanyForm& f) { f.id = "-2"; }, qvs::kMsgCompanyBadId },
        { "empty name", [](CompanyForm& f) { f.name = ""; }, qvs::kMsgCompanyNoName },
        { "blank name", [](CompanyForm& f) { f.name = "   "; }, qvs::kMsgCompanyNoName },
        { "long name", [](CompanyForm& f) { f.name = Repeat("华", 101); }, "单位名称不能超过100个字" },
        { "long contact", [](CompanyForm& f) { f.contact = Repeat("张", 51); }, "联系人不能超过50个字" },
        { "long phone", [](CompanyForm& f) { f.phone = std::string(31, '1'); }, "电话不能超过30个字" },
        { "long address", [](CompanyForm& f) { f.address = Repeat("路", 201); }, "地址不能超过200个字" },
        { "long remark", [](CompanyForm& f) { f.remark = std::string(100 * 1024, 'r'); }, "备注不能超过255个字" },
        { "status text", [](CompanyForm& f) { f.status = "yes"; }, qvs::kMsgCompanyBadStatus },
    };
    // Each case changes one field of a valid form, so its message comes from that field alone;
    // none may leave a row behind.
    for (const Case& c : cases) {
        CompanyForm f;
        c.change(f);
        qvt::ApiClient::Result r = save(f, boss);
        EXPECT_EQ(r.ret(), "400") << c.what << " " << r.text;
        EXPECT_EQ(r.msg(), c.msg) << c.what;
    }
    EXPECT_EQ(server->queryValue("SELECT count(*) FROM companies"), "0");
    CompanyForm f;
    // A hundred characters is allowed: at three bytes per character in UTF-8, the limit counts
    // characters, not bytes.
    f.name = Repeat("华", 100);
    EXPECT_EQ(save(f, boss).ret(), "200");
}

TEST_F(CompanyServer, KeywordAndPaging)
{
    // Saved from C44 down to C00, so name order is the reverse of the order of saving.
    for (int i = 0; i < 45; ++i) {
        CompanyForm f;
        char name[32];
        std::snprintf(name, sizeof name, "C%02d", 44 - i);
        f.name = name;
        f.contact = i == 5 ? "李四" : "";
        f.phone = i == 9 ? "021-5555" : "";
        f.address = "仓库路";
        saveOk(f);
    }
    CompanyForm theirs;
    theirs.name = "C00";
    saveOk(theirs, other);

    // With 45 rows at 20 per page, page 3 holds rows 41 to 45, which in name order are C40 to C44;
    // the other ledger's C00 is not counted.
    qvt::ApiClient::Result p = companyPage(boss, "", 3, 20);
    ASSERT_EQ(p.ret(), "200") << p.text;
    EXPECT_EQ(qv::JsonStr(p.data(), "total"), "45");
    EXPECT_EQ(Column(p, "name"), (std::vector<std::string> { "C40", "C41", "C42", "C43", "C44" }));
    // The lowercase keyword finds the uppercase names, so the match ignores case; the contact was
    // set at i of 5, which is C39, and the phone at i of 9, which is C35.
    struct Case
    {
        const char* keyword;
        std::vector<std::string> names;
    } cases[] = {
        { "c4", { "C40", "C41", "C42", "C43", "C44" } }, { "李四", { "C39" } }, // contact
        { "5555", { "C35" } }, // phone
        { "仓库路", {} }, // the address is not searched
    };
    for (const Case& c : cases) {
        p = companyPage(boss, c.keyword);
        EXPECT_EQ(Column(p, "name"), c.names) << c.keyword;
        EXPECT_EQ(qv::JsonStr(p.data(), "total"), std::to_string(c.names.size())) << c.keyword;
    }
    // A per-page of 0 falls back to 40 rows.
    p = call("Xjcom.page", { "keyword=", "page=1", "perpage=0" }, boss);
    EXPECT_EQ(p.data()["items"].size(), 40u);
}

TEST_F(CompanyServer, RightsAndTheLedgerWall)
{
    const std::string id = saveOk(CompanyForm {});
    CompanyForm edit;
    edit.id = id;
    // Viewer and remover may list and sales may not; viewer may not save, keeper may save but not
    // delete, and only remover deletes.
    EXPECT_EQ(companyPage(viewer).ret(), "200");
    EXPECT_EQ(companyPage(remover).ret(), "200");
    EXPECT_EQ(companyPage(sales).ret(), "403");
    CompanyForm add;
    add.name = "新单位";
    EXPECT_EQ(save(add, viewer).ret(), "403");
    EXPECT_EQ(save(edit, viewer).ret(), "403");
    EXPECT_EQ(save(edit, keeper).ret(), "200");
    EXPECT_EQ(call("Xjcom.del", { "id=" + id }, keeper).ret(), "403");
    // Another ledger neither sees nor changes it.
    EXPECT_EQ(qv::JsonStr(companyPage(other).data(), "total"), "0");
    edit.name = "偷改";
    // Another ledger gets not found rather than 403, and the stored name stays as it was.
    EXPECT_EQ(save(edit, other).msg(), qvs::kMsgCompanyNotFound);
    EXPECT_EQ(call("Xjcom.del", { "id=" + id }, other).msg(), qvs::kMsgCompanyNotFound);
    EXPECT_EQ(server->queryValue("SELECT name FROM companies"), "华东商贸");
    EXPECT_EQ(call("Xjcom.del", { "id=" + id }, remover).ret(), "200");
}

TEST_F(CompanyServer, BillsKeepTheNameOfADeletedCompany)
{
    const std::string id = saveOk(CompanyForm {});
    const Json line = { { "goods_id", 0 }, { "code", "A1" }, { "name", "螺丝" }, { "price", 2 }, { "qty", 3 } };
    // The bill names the company by its text alone, with no company id.
    qvt::ApiClient::Result r = call("Xbill.save",
        { "bill_uid=", "type=out", "bill_no=", "bill_date=2024-03-05", "company_name=华东商贸",
            "receiver=", "tel=", "address=", "salesman=", "remark=", "ext1=", "ext2=", "ext3=", "ext4=", "ext5=",
            "items=" + qv::DumpJson(Json::array({ line })) },
        boss);
    ASSERT_EQ(r.ret(), "200") << r.text;
    ASSERT_EQ(call("Xjcom.del", { "id=" + id }, boss).ret(), "200");
    // After the delete the bill is still found by part of the company name and still shows it in
    // full.
    r = call("Xbill.page", { "type=out", "sdate=", "edate=", "keyword=华东", "page=1", "perpage=20" }, boss);
    ASSERT_EQ(r.data()["items"].size(), 1u) << r.text;
    EXPECT_EQ(qv::JsonStr(r.data()["items"][0], "company_name"), "华东商贸");
}

} // namespace
} // namespace basesrv
