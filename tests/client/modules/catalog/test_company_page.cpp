// The customers and suppliers page against a scripted server: the page size from the rows-per-page setting
// (worked out again for every request and reply), the columns, opening the editor with the rights for a new
// or the current entry and reloading the same page after a save, and delete with its confirmation.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include "controls/listgrid.h"
#include "controls/myspbutton.h"
#include "modules/catalog/u_company.h"
#include "client/test_list_fake.h"

namespace {

using listtest::ListApi;
using listtest::Ok;
using listtest::Request;
using qv::Json;

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Each entry's name is built from its id, which the delete question quotes.
Json Company(int id)
{
    return Json { { "id", id }, { "name", "单位" + std::to_string(id) }, { "contact", "张三" }, { "phone", "138" },
        { "address", "上海" }, { "remark", "" }, { "status", 1 } };
}

// Overrides the editor hook, so no modal editor opens during these tests. Each call records the
// item it was given, or null Json for a new entry, and returns saves as if the editor had saved or
// been cancelled.
class TestCompany : public Tf_company
{
public:
    using Tf_company::Tf_company;
    std::vector<Json> opened;
    bool saves = true;

protected:
    bool ExecCompanyEditor(const Json* item) override
    {
        opened.push_back(item ? *item : Json());
        return saves;
    }
};

class CompanyPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty rows-per-page setting at start, so the first load uses the default size (40,
        // per the cases below).
        sysmain()->PerPage = "";
        // The page reply is built from items and total when each request arrives. This lets a test
        // change them between loads.
        api.on("Xjcom.page", [this](const Request&) { return Ok(Json { { "items", items }, { "total", total } }); });
        api.reply("Xjcom.del", Ok(Json::object(), "删除成功"));
    }

    // The spy is attached before show() because showing the page starts the first load. The wait
    // needs that load to finish and no worker to be left running.
    std::unique_ptr<TestCompany> Show()
    {
        auto p = std::make_unique<TestCompany>();
        loaded = std::make_unique<QSignalSpy>(p->list(), &TPagedList::loaded);
        p->show();
        EXPECT_TRUE(qvt::WaitFor([&] { return loaded->count() == 1 && xhttp::ActiveWorkers() == 0; }));
        return p;
    }
    // Notes the count of finished loads before acting, then waits for one more load and for the
    // workers to finish.
    bool Await(const std::function<void()>& act)
    {
        const int before = int(loaded->count());
        act();
        return qvt::WaitFor([&] { return loaded->count() > before && xhttp::ActiveWorkers() == 0; });
    }
    std::vector<Request> Pages() const { return api.requests("Xjcom.page"); }

    ListApi api;
    listtest::Session session { api.url() };
    Json items = Json::array({ Company(1), Company(2) });
    int total = 2;
    std::unique_ptr<QSignalSpy> loaded;
};

TEST_F(CompanyPage, PageSizeFollowsTheRowsPerPageSetting)
{
    total = 45;
    auto p = Show();
    EXPECT_EQ(p->windowTitle(), U("往来单位"));
    EXPECT_EQ(p->edt_keyword->placeholderText(), U("名称 / 联系人 / 电话"));
    EXPECT_EQ(Pages()[0].names(),
        (std::vector<std::string> { "s", "keyword", "page", "perpage", "token", "t", "r", "sign" }));
    const struct
    {
        const char* setting;
        const char *sent, *label;
    } cases[] = {
        { "20", "20", "1/3" },
        { " 15 ", "15", "1/3" },
        { "0", "40", "1/2" },
        { "-5", "40", "1/2" },
        { "", "40", "1/2" },
        { "abc", "40", "1/2" },
    };
    for (const auto& c : cases) {
        sysmain()->PerPage = c.setting;
        ASSERT_TRUE(Await([&] { p->btn_searchClick(); })) << c.setting;
        EXPECT_EQ(Pages().back().value("perpage"), c.sent) << c.setting;
        EXPECT_EQ(p->lab_page->text(), c.label) << c.setting;
        EXPECT_EQ(p->lab_total->text(), U("共 45 个单位"));
    }

    // Changed while a request is under way: its reply is counted with the new size.
    sysmain()->PerPage = "20";
    api.hold("Xjcom.page");
    p->btn_searchClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    // The request already left with perpage 20, and the setting changes before its reply. The
    // label reads 1/5, which is ceil(45/10), so the page count is worked out from the setting at
    // reply time. Next stays enabled because page 1 of 5 is not the last.
    sysmain()->PerPage = "10";
    ASSERT_TRUE(Await([&] { api.release(0); }));
    EXPECT_EQ(Pages().back().value("perpage"), "20");
    EXPECT_EQ(p->lab_page->text(), "1/5");
    EXPECT_TRUE(p->btn_next->isEnabled());

    // Shown again: page 1 with the keyword as left.
    api.unhold("Xjcom.page");
    ASSERT_TRUE(Await([&] { p->btn_nextClick(); }));
    p->edt_keyword->setText(U(" 华东 "));
    p->hide();
    ASSERT_TRUE(Await([&] { p->show(); }));
    EXPECT_EQ(Pages().back().value("page"), "1");
    EXPECT_EQ(Pages().back().value("keyword"), "华东");

    QStringList titles;
    for (int c = 0; c < p->grid()->columnCount(); ++c)
        titles << p->grid()->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles.join(","), U("名称,联系人,电话,地址,备注"));
}

TEST_F(CompanyPage, AddAndEditOpenTheEditorAndASaveReloadsTheSamePage)
{
    // With 100 entries and the default size of 40 there are three pages, so Next reaches page 2.
    total = 100;
    auto p = Show();
    ASSERT_TRUE(Await([&] { p->btn_nextClick(); }));
    // Add opens the editor with null. Because the stub reports a save, the page reloads the same
    // page 2.
    ASSERT_TRUE(Await([&] { p->btn_addClick(); }));
    EXPECT_TRUE(p->opened[0].is_null());
    EXPECT_EQ(Pages().back().value("page"), "2");
    // Row 1 holds the entry with id 2. The double click opens the editor with that entry and
    // reloads page 2 after the save.
    p->grid()->setCurrentRow(1);
    ASSERT_TRUE(Await([&] { p->grid_companyDblClick(); }));
    EXPECT_EQ(qv::JsonStr(p->opened[1], "id"), "2");
    EXPECT_EQ(Pages().back().value("page"), "2");
    // When the editor reports no save, nothing is reloaded. processEvents lets any queued reload
    // run before the request count is compared.
    p->saves = false;
    const size_t before = Pages().size();
    p->btn_editClick();
    EXPECT_EQ(p->opened.size(), 3u);
    QCoreApplication::processEvents();
    EXPECT_EQ(Pages().size(), before);
}

TEST_F(CompanyPage, NoCurrentEntryRightsAndDelete)
{
    items = Json::array();
    total = 0;
    auto p = Show();
    // With no rows, a double click shows nothing at all, while edit and delete each show their
    // select-first prompt.
    p->grid_companyDblClick();
    EXPECT_TRUE(session.messages.isEmpty());
    p->btn_editClick();
    p->btn_delClick();
    EXPECT_EQ(session.messages, (QStringList { U("请先选择要修改的单位"), U("请先选择要删除的单位") }));

    items = Json::array({ Company(9) });
    total = 1;
    ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
    // Role "0" with only the view right: add and delete are refused with a message each and the
    // editor is not opened. Edit still opens the editor for the current entry.
    sysmain()->Roles = { "0" };
    sysmain()->Permissions = { "jc:view" };
    session.messages.clear();
    p->btn_addClick();
    p->btn_delClick();
    EXPECT_EQ(session.messages.size(), 2);
    EXPECT_TRUE(p->opened.empty());
    ASSERT_TRUE(Await([&] { p->btn_editClick(); }));
    EXPECT_EQ(p->opened.size(), 1u);

    sysmain()->Permissions = { "jc:del" };
    // Declining the confirmation, which quotes the entry's name, sends no delete.
    session.answer = false;
    p->btn_delClick();
    EXPECT_EQ(session.questions, QStringList { U("确定删除单位“单位9”吗？已发生业务仍保留历史记录。") });
    EXPECT_EQ(api.count("Xjcom.del"), 0u);
    session.answer = true;
    session.messages.clear();
    const size_t pagesBefore = Pages().size();
    // Once confirmed, the delete sends the entry's id and the server's message is shown. The page
    // then reloads once.
    ASSERT_TRUE(Await([&] { p->btn_delClick(); }));
    EXPECT_EQ(api.requests("Xjcom.del")[0].value("id"), "9");
    EXPECT_EQ(session.messages, QStringList { U("删除成功") });
    EXPECT_EQ(Pages().size(), pagesBefore + 1);

    // A failed delete shows the server's message and leaves the delete button enabled.
    api.reply("Xjcom.del", listtest::Fail("单位不存在，可能已被删除"));
    session.messages.clear();
    p->btn_delClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return !session.messages.isEmpty() && xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(session.messages, QStringList { U("单位不存在，可能已被删除") });
    EXPECT_TRUE(p->btn_del->isEnabled());
}

} // namespace
