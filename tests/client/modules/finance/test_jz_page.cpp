// The cash journal page against a scripted server: what a showing sends, the direction reloading at once and
// the dates not, the sums, the rows as shown, opening the entry dialog for a new or the current entry and
// reloading after a save, and delete with its confirmation, held until its reply.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include "app/u_data.h"
#include "controls/listgrid.h"
#include "controls/myspbutton.h"
#include "modules/finance/u_jz.h"
#include "net/xhttp.h"
#include "support/testdirs.h"
#include "client/test_list_fake.h"

namespace {

using listtest::ListApi;
using listtest::Ok;
using listtest::Request;
using qv::Json;

// Turns a UTF-8 source literal into a QString, so the Chinese texts compare equal to the page's
// labels and messages.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Builds one journal entry as the scripted server sends it. Every entry shares its date, category,
// company, remark and author; only the id, direction, amount and pay method vary. The amount is a
// Json so a case can pass a number, a string or null.
Json Entry(int id, const char* io = "1", const Json& amount = "12.5", const char* pay = "cash")
{
    return Json { { "id", id }, { "biz_date", "2024-03-05" }, { "io", io }, { "category", "房租" },
        { "amount", amount }, { "pay_method", pay }, { "company_name", "房东" }, { "remark", "三月" },
        { "display_name", "小王" } };
}

// Stands in for the entry dialog: nothing modal runs. Each call records the entry it was given and
// reports `saves` as the dialog's outcome, which decides whether the page reloads.
class TestJz : public Tf_jz
{
public:
    using Tf_jz::Tf_jz;
    std::vector<Json> opened; // null for a new entry
    bool saves = true;

protected:
    bool ExecJzEditor(const Json* record) override
    {
        // The entry is kept by value, so it can still be read after the reload that a save starts.
        opened.push_back(record ? *record : Json());
        return saves;
    }
};

class JzPage : public ::testing::Test
{
protected:
    // An empty PerPage makes the page fall back to 40 rows per page. The page handler reads the
    // fixture's members on every request, so a test changes `items`, `total`, `inc` or `exp`
    // before the next load and the next reply carries them.
    void SetUp() override
    {
        sysmain()->PerPage = "";
        api.on("Xjz.page", [this](const Request&) {
            return Ok(Json { { "items", items }, { "total", total }, { "sum", { { "inc", inc }, { "exp", exp } } } });
        });
        // A delete succeeds by default, and its message is what the page shows.
        api.reply("Xjz.del", Ok(Json::object(), "删除成功"));
    }

    // The spy is made before show() because the first load starts when the page is shown. The wait
    // needs exactly one load and an idle network; a failed wait is only an EXPECT, so the page is
    // still returned.
    std::unique_ptr<TestJz> Show()
    {
        auto p = std::make_unique<TestJz>();
        loaded = std::make_unique<QSignalSpy>(p->list(), &TPagedList::loaded);
        p->show();
        EXPECT_TRUE(qvt::WaitFor([&] { return loaded->count() == 1 && xhttp::ActiveWorkers() == 0; }));
        return p;
    }
    // Counts the loads before `act`, then waits for at least one more and for no request in
    // flight. It returns false on timeout, so callers ASSERT on it.
    bool Await(const std::function<void()>& act)
    {
        const int before = int(loaded->count());
        act();
        return qvt::WaitFor([&] { return loaded->count() > before && xhttp::ActiveWorkers() == 0; });
    }
    std::vector<Request> Pages() const { return api.requests("Xjz.page"); }
    // Looks the column up by field name, so the grid's column order does not matter to the checks.
    QString Cell(Tf_jz& p, int row, const char* field)
    {
        return p.grid()->model()->displayText(row, p.grid()->columnOf(field));
    }

    ListApi api;
    listtest::Session session { api.url() };
    // Two entries: the first an income with amount "12.5"; the second an expense with the number
    // 300.
    Json items = Json::array({ Entry(1), Entry(2, "2", 300) });
    int total = 2;
    // Kept as Json so a sums case can give a number, a numeric string, nonsense or null.
    Json inc = 1200.5;
    Json exp = 300;
    std::unique_ptr<QSignalSpy> loaded;
};

TEST_F(JzPage, EveryShowingLoadsPageOneWithTheFilters)
{
    auto p = Show();
    const QDate today = QDate::currentDate();
    EXPECT_EQ(p->windowTitle(), U("收支记账"));
    EXPECT_EQ(p->cmb_io->currentText(), U("全部"));
    EXPECT_EQ(p->dtp_sdate->date(), today.addDays(-30));
    EXPECT_EQ(p->dtp_edate->date(), today);
    // Both pages are fetched again here: the filter values already set are still in the request
    // sent on each showing.
    ASSERT_EQ(Pages().size(), 1u); // setting the filters sent nothing of its own
    const Request r = Pages()[0];
    // The order is checked as well: the filters first, then page and perpage, then token, t, r and
    // sign last.
    EXPECT_EQ(r.names(),
        (std::vector<std::string> {
            "s", "io", "sdate", "edate", "keyword", "page", "perpage", "token", "t", "r", "sign" }));
    EXPECT_EQ(r.value("io"), "0");
    EXPECT_EQ(r.value("sdate"), today.addDays(-30).toString("yyyy-MM-dd").toStdString());
    EXPECT_EQ(r.value("edate"), today.toString("yyyy-MM-dd").toStdString());
    EXPECT_EQ(r.value("page"), "1");
    // "40" comes from the empty PerPage set up for every test.
    EXPECT_EQ(r.value("perpage"), "40");
    EXPECT_EQ(p->lab_total->text(), U("共 2 笔记录"));

    // Shown again after the user changed the filters and paged on: page 1 with the filters kept.
    total = 100;
    // With 100 entries a second page exists, so the next button really moves to page 2 before the
    // page is hidden.
    ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
    ASSERT_TRUE(Await([&] { p->btn_nextClick(); }));
    p->dtp_sdate->setDate(QDate(2024, 1, 1));
    p->edt_keyword->setText(U(" 房租 "));
    sysmain()->PerPage = "25";
    p->hide();
    // Showing the page again starts a fresh load even though it was loaded before. The PerPage of
    // 25 that was set while it was hidden is read at that load.
    ASSERT_TRUE(Await([&] { p->show(); }));
    const Request again = Pages().back();
    EXPECT_EQ(again.value("page"), "1");
    EXPECT_EQ(again.value("sdate"), "2024-01-01");
    EXPECT_EQ(again.value("keyword"), "房租");
    EXPECT_EQ(again.value("perpage"), "25");
    // 100 entries at 25 per page give 4 pages, and the page is back on the first: "1/4".
    EXPECT_EQ(p->lab_page->text(), "1/4");
}

TEST_F(JzPage, TheDirectionReloadsAtOnceAndTheDatesWait)
{
    total = 100;
    auto p = Show();
    ASSERT_TRUE(Await([&] { p->btn_nextClick(); }));
    const size_t before = Pages().size();
    // Both date edits change, and processEvents lets any queued reload run; the request count must
    // stay the same.
    p->dtp_sdate->setDate(QDate(2024, 2, 1));
    p->dtp_edate->setDate(QDate(2024, 2, 29));
    QCoreApplication::processEvents();
    EXPECT_EQ(Pages().size(), before);
    // Index 2 is sent as io "2", so the combo index is the direction value, with 0 meaning all.
    // This load goes back to page 1 and carries the dates set earlier.
    ASSERT_TRUE(Await([&] { p->cmb_io->setCurrentIndex(2); }));
    ASSERT_EQ(Pages().size(), before + 1);
    EXPECT_EQ(Pages().back().value("io"), "2");
    EXPECT_EQ(Pages().back().value("page"), "1");
    EXPECT_EQ(Pages().back().value("sdate"), "2024-02-01");
    EXPECT_EQ(Pages().back().value("edate"), "2024-02-29");
}

TEST_F(JzPage, SumsCoverEveryMatch)
{
    // Each case is the server's "inc" and "exp" and the three labels they should give. Numbers and
    // numeric strings are shown with two decimals, and the balance is income minus expense: 1200.5
    // - 300 = 900.50 and 100 - 250.25 = -150.25. Text that is not a number, and null, read as 0.
    const struct
    {
        Json inc, exp;
        const char *labInc, *labExp, *labBal;
    } cases[] = {
        { 1200.5, 300, "收入 1200.50", "支出 300.00", "结余 900.50" },
        { "100", "250.25", "收入 100.00", "支出 250.25", "结余 -150.25" },
        { "abc", nullptr, "收入 0.00", "支出 0.00", "结余 0.00" },
    };
    auto p = Show();
    for (const auto& c : cases) {
        inc = c.inc;
        exp = c.exp;
        ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
        EXPECT_EQ(p->lab_inc->text(), U(c.labInc));
        EXPECT_EQ(p->lab_exp->text(), U(c.labExp));
        EXPECT_EQ(p->lab_bal->text(), U(c.labBal));
    }
    // No "sum" at all: zeros.
    api.reply("Xjz.page", Ok(Json { { "items", Json::array() }, { "total", 0 } }));
    ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
    EXPECT_EQ(p->lab_bal->text(), U("结余 0.00"));
    EXPECT_EQ(p->lab_total->text(), U("共 0 笔记录"));
}

TEST_F(JzPage, RowsAsShown)
{
    // The third entry then loses amount, pay_method and io, so they are missing, not null. The
    // expected rows show these rules: io "2" is an expense; "3" and a missing io are income; "wx"
    // becomes 微信; an unknown code such as "card" becomes 其他; a missing pay method reads as cash; a
    // missing amount is 0.00.
    items = Json::array({ Entry(1, "2", "1200.5", "wx"), Entry(2, "3", 8, "card"), Entry(3, "1", Json(), "ali") });
    items[2].erase("amount");
    items[2].erase("pay_method");
    items[2].erase("io");
    total = 3;
    auto p = Show();
    ASSERT_EQ(p->grid()->rowCount(), 3);
    const struct
    {
        const char *io, *amount, *pay;
    } rows[] = { { "支出", "1200.50", "微信" }, { "收入", "8.00", "其他" }, { "收入", "0.00", "现金" } };
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(Cell(*p, r, "io_name"), U(rows[r].io)) << r;
        EXPECT_EQ(Cell(*p, r, "amount"), rows[r].amount) << r;
        EXPECT_EQ(Cell(*p, r, "pay_name"), U(rows[r].pay)) << r;
        EXPECT_EQ(Cell(*p, r, "category"), U("房租"));
        EXPECT_EQ(Cell(*p, r, "display_name"), U("小王"));
    }
    QStringList titles;
    for (int c = 0; c < p->grid()->columnCount(); ++c)
        titles << p->grid()->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles.join(","), U("日期,类型,类别,金额,收付方式,往来单位,备注,制单人"));
    // The entries themselves are kept as received.
    EXPECT_EQ(qv::JsonStr(p->list()->rows()[0], "amount"), "1200.5");
    EXPECT_FALSE(p->list()->rows()[0].contains("io_name"));
}

TEST_F(JzPage, AddAndEditOpenTheDialogAndASaveReloadsTheSamePage)
{
    total = 100;
    auto p = Show();
    ASSERT_TRUE(Await([&] { p->btn_nextClick(); }));

    // With `saves` true, adding reloads the page that was shown, page 2, not page 1.
    ASSERT_TRUE(Await([&] { p->btn_addClick(); }));
    ASSERT_EQ(p->opened.size(), 1u);
    EXPECT_TRUE(p->opened[0].is_null());
    EXPECT_EQ(Pages().back().value("page"), "2");

    // Row 1 is the entry with id 2.
    p->grid()->setCurrentRow(1);
    ASSERT_TRUE(Await([&] { p->btn_editClick(); }));
    ASSERT_EQ(p->opened.size(), 2u);
    EXPECT_EQ(qv::JsonStr(p->opened[1], "id"), "2");
    // The row is picked again, since the edit's save has just reloaded the grid.
    p->grid()->setCurrentRow(1);
    ASSERT_TRUE(Await([&] { p->grid_jzDblClick(); }));
    EXPECT_EQ(qv::JsonStr(p->opened[2], "id"), "2");

    // Cancelled: nothing reloads.
    p->saves = false;
    const size_t before = Pages().size();
    // The dialog call is synchronous: it has already been recorded when the click returns, and
    // processEvents then shows no reload was queued.
    p->btn_editClick();
    EXPECT_EQ(p->opened.size(), 4u);
    QCoreApplication::processEvents();
    EXPECT_EQ(Pages().size(), before);
}

TEST_F(JzPage, NoCurrentEntryAndMissingRights)
{
    items = Json::array();
    total = 0;
    auto p = Show();
    // A double-click with no entry says nothing, while edit and delete each ask for a row to be
    // chosen.
    p->grid_jzDblClick();
    EXPECT_TRUE(session.messages.isEmpty());
    p->btn_editClick();
    p->btn_delClick();
    EXPECT_EQ(session.messages, (QStringList { U("请先选择要修改的记录"), U("请先选择要删除的记录") }));
    EXPECT_TRUE(p->opened.empty());

    // Viewing opens an entry (saving it is the dialog's "edit" check); adding and deleting need their rights.
    items = Json::array({ Entry(1) });
    total = 1;
    ASSERT_TRUE(Await([&] { p->btn_searchClick(); }));
    // A role of "0" with only "cw:view": adding and deleting are each refused with a message, and
    // neither opens a dialog nor asks a question.
    sysmain()->Roles = { "0" };
    sysmain()->Permissions = { "cw:view" };
    session.messages.clear();
    p->btn_addClick();
    p->btn_delClick();
    EXPECT_EQ(session.messages.size(), 2);
    EXPECT_EQ(session.messages[0], U("无权限操作，请联系账本管理员"));
    EXPECT_TRUE(p->opened.empty());
    EXPECT_TRUE(session.questions.isEmpty());
    ASSERT_TRUE(Await([&] { p->btn_editClick(); }));
    EXPECT_EQ(p->opened.size(), 1u);
    // With no permissions left, editing opens no dialog.
    sysmain()->Permissions = {};
    p->btn_editClick();
    EXPECT_EQ(p->opened.size(), 1u);
    EXPECT_EQ(api.count("Xjz.del"), 0u);
}

TEST_F(JzPage, DeleteAsksNamesTheEntryAndReloads)
{
    // Entry 7 is an expense of "1200.5". The question names its date, its category and the amount
    // with two decimals.
    items = Json::array({ Entry(7, "2", "1200.5") });
    total = 1;
    auto p = Show();
    session.answer = false;
    p->btn_delClick();
    EXPECT_EQ(session.questions, QStringList { U("确定删除 2024-03-05 的“房租 1200.50 元”吗？") });
    EXPECT_EQ(api.count("Xjz.del"), 0u);

    session.answer = true;
    // Holding keeps the delete reply back, so the in-flight state can be checked.
    api.hold("Xjz.del");
    p->btn_delClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    EXPECT_FALSE(p->btn_del->isEnabled());
    p->btn_delClick(); // a second press while the first is under way sends nothing
    // Two questions: the refused one and the one now in flight. The press while the delete is held
    // was not even asked.
    EXPECT_EQ(session.questions.size(), 2);
    const size_t pagesBefore = Pages().size();
    // Releasing the held reply leads to exactly one reload, with the server's message shown.
    ASSERT_TRUE(Await([&] { api.release(0); }));
    EXPECT_EQ(api.count("Xjz.del"), 1u);
    EXPECT_EQ(api.requests("Xjz.del")[0].names(), (std::vector<std::string> { "s", "id", "token", "t", "r", "sign" }));
    EXPECT_EQ(api.requests("Xjz.del")[0].value("id"), "7");
    EXPECT_EQ(session.messages, QStringList { U("删除成功") });
    EXPECT_EQ(Pages().size(), pagesBefore + 1);
    EXPECT_TRUE(p->btn_del->isEnabled());

    // Refused: the list stays as it was.
    api.unhold("Xjz.del");
    // A 500 with no message shows the page's own 操作失败.
    api.reply("Xjz.del", R"({"ret":500,"data":{}})");
    session.messages.clear();
    p->btn_delClick();
    // No reload follows a refusal, so the wait is for the message, not for a load.
    ASSERT_TRUE(qvt::WaitFor([&] { return !session.messages.isEmpty() && xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(session.messages, QStringList { U("操作失败") });
    EXPECT_EQ(Pages().size(), pagesBefore + 1);
    EXPECT_TRUE(p->btn_del->isEnabled());
}

} // namespace
