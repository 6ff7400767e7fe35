// The "更多" menu of every list page, clicked as a user clicks it, against a scripted server: the items and
// their order, the export item writing what the list shows (visible columns in the order shown, cells as
// displayed) under the page's title, and with nothing listed the page's own message and no file dialog.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <sys/stat.h>

#include "app/spreadsheet.h"
#include "app/u_data.h"
#include "client/test_list_fake.h"
#include "client/test_menu_click.h"
#include "controls/listgrid.h"
#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "modules/catalog/u_company.h"
#include "modules/catalog/u_goods.h"
#include "modules/finance/u_debt.h"
#include "modules/finance/u_dz.h"
#include "modules/finance/u_jz.h"
#include "modules/finance/u_jzstat.h"
#include "modules/lists/u_billlist.h"
#include "modules/stock/u_stock.h"
#include "modules/stock/u_stocklog.h"
#include "net/xhttp.h"
#include "support/testdirs.h"

namespace {

using listtest::Ok;
using qv::Json;

// Turns a UTF-8 literal into a QString; every Chinese caption, title and cell below goes through
// it, so the expected values are built the same way as the strings the pages display.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// One page: how it is opened, where its menu is, and what the Part says the menu holds and exports.
struct MenuCase
{
    // Passed to SCOPED_TRACE, so a failure inside the shared loop names the page it came from.
    const char* name;
    // Each test calls this once per case; the returned unique_ptr owns the page, which is
    // destroyed at the end of that loop iteration.
    std::function<std::unique_ptr<QWidget>()> open; // shown, with the main window's type call made
    // Takes the opened page as a plain QWidget and casts it to the page type inside the lambda, so
    // each case must pair its accessors with the type its open() builds.
    std::function<TMybtnPoP*(QWidget*)> menu;
    std::function<QAbstractButton*(QWidget*)> button;
    std::function<TListGrid*(QWidget*)> grid; // null for a list view
    // The captions expected in the menu, in this order; they are compared with the list that
    // ChooseMenuItem returns.
    std::vector<const char*> items;
    // The caption that is clicked; it must be one of the items.
    const char* exportItem;
    const char* title; // the export title the proposed file name starts with
    // The page's columns as (field, title) in their designed order, except that the one listed last is the
    // one the test moves to the front before exporting; it also hides the second. Empty (columns that follow
    // the server's settings): the known cell is looked for in the whole row.
    std::vector<std::pair<const char*, const char*>> columns;
    // Worked example for receivables: moving bill_count to the front gives bill_count,
    // company_name, doc_total, paid_total, debt, bill_date; hiding doc_total leaves debt at index
    // 3. For the reconciliation, which has no grid, nothing moves, so index 2 is the third listed
    // title.
    int cellColumn; // in the written sheet, after the move and the hiding
    const char* cell; // row 1 of that column, as displayed
    // Expected as the only message when the export item is chosen and nothing is listed.
    const char* emptyMessage; // with nothing listed
};

// Builds a factory that gives every page the same fixed size, shows it, and only then makes the
// optional type call. This is the order in which the main window opens a page and tells it its
// type. With no typeCall the page is only shown.
template <class Page> std::function<std::unique_ptr<QWidget>()> Shown(std::function<void(Page&)> typeCall = {})
{
    return [typeCall] {
        auto p = std::make_unique<Page>();
        p->resize(1232, 780);
        p->show();
        if (typeCall)
            typeCall(*p);
        return std::unique_ptr<QWidget>(std::move(p));
    };
}

// Reads a TMybtnPoP* member through a member pointer. The static_cast assumes that the widget
// really is a Page or derives from it, which is why the paged-list cases use TPagedListPage
// members on subclass pages.
template <class Page> std::function<TMybtnPoP*(QWidget*)> MenuOf(TMybtnPoP* Page::*member)
{
    return [member](QWidget* w) { return static_cast<Page*>(w)->*member; };
}

// Same as MenuOf for the "more" button; the TMyspButton* member is returned as a QAbstractButton*,
// the type ChooseMenuItem is given.
template <class Page> std::function<QAbstractButton*(QWidget*)> ButtonOf(TMyspButton* Page::*member)
{
    return [member](QWidget* w) { return static_cast<Page*>(w)->*member; };
}

// Reaches the page's grid through its grid() accessor rather than through a member pointer.
template <class Page> std::function<TListGrid*(QWidget*)> GridOf()
{
    return [](QWidget* w) { return static_cast<Page*>(w)->grid(); };
}

// Makes the log tab current each time it is called, so the stock-log menu, button and grid are
// always reached on the tab that is showing, whichever of the three accessors runs first.
TStockLogTab* LogTab(QWidget* w)
{
    auto* p = static_cast<Tf_stock*>(w);
    p->PageControl1->setCurrentWidget(p->logTab());
    return p->logTab();
}

// A function-local static, built once on first use and shared by both tests. The second test
// relies on front() being the bill list opened as "out".
const std::vector<MenuCase>& Cases()
{
    static const std::vector<MenuCase> cases {
        { "bill list", Shown<Tf_billlist>([](Tf_billlist& p) { p.SetBillListType("out"); }),
            MenuOf<TPagedListPage>(&TPagedListPage::MybtnPoP1), ButtonOf<TPagedListPage>(&TPagedListPage::btn_more),
            GridOf<Tf_billlist>(), { "保存表格布局", "导出Excel", "系统设置", "自定义字段" }, "导出Excel", "销售出库",
            { { "bill_no", "单号" }, { "bill_type_name", "类型" }, { "bill_date", "日期" },
                { "company_name", "往来单位" }, { "qty", "数量" }, { "display_name", "制单人" }, { "remark", "备注" },
                { "ext1", "自定义1" }, { "ext2", "自定义2" }, { "ext3", "自定义3" }, { "ext4", "自定义4" },
                { "ext5", "自定义5" }, { "total", "金额" } },
            0, "1,234.50", "没有数据可以导出" },
        { "goods", Shown<Tf_goods>(), MenuOf<TPagedListPage>(&TPagedListPage::MybtnPoP1),
            ButtonOf<TPagedListPage>(&TPagedListPage::btn_more), GridOf<Tf_goods>(),
            { "保存表格布局", "导出为Excel文件", "从Excel导入数据" }, "导出为Excel文件", "商品资料",
            { { "code", "编码" }, { "name", "名称" }, { "spec", "规格" }, { "unit", "单位" }, { "category", "分类" },
                { "barcode", "条码" }, { "cost_price", "进价" }, { "ext1", "自定义1" }, { "ext2", "自定义2" },
                { "ext3", "自定义3" }, { "ext4", "自定义4" }, { "ext5", "自定义5" }, { "sale_price", "售价" } },
            0, "15.5", "当前没有可导出的数据" },
        { "customers and suppliers", Shown<Tf_company>(), MenuOf<TPagedListPage>(&TPagedListPage::MybtnPoP1),
            ButtonOf<TPagedListPage>(&TPagedListPage::btn_more), GridOf<Tf_company>(),
            { "保存表格布局", "导出为Excel文件", "从Excel导入数据" }, "导出为Excel文件", "往来单位",
            { { "name", "名称" }, { "contact", "联系人" }, { "phone", "电话" }, { "address", "地址" },
                { "remark", "备注" } },
            1, "华东商贸", "当前没有可导出的数据" },
        { "receivables", Shown<Tf_debt>([](Tf_debt& p) { p.SetDebtType("out", U("应收款")); }),
            MenuOf<TPagedListPage>(&TPagedListPage::MybtnPoP1), ButtonOf<TPagedListPage>(&TPagedListPage::btn_more),
            GridOf<Tf_debt>(), { "保存表格布局", "导出Excel" }, "导出Excel", "应收款",
            { { "company_name", "单位名称" }, { "doc_total", "应收" }, { "paid_total", "已收" }, { "debt", "欠款" },
                { "bill_date", "最近单据" }, { "bill_count", "单据数" } },
            3, "1,200.00", "当前没有可导出的数据" },
        { "cash journal", Shown<Tf_jz>(), MenuOf<TPagedListPage>(&TPagedListPage::MybtnPoP1),
            ButtonOf<TPagedListPage>(&TPagedListPage::btn_more), GridOf<Tf_jz>(), { "保存表格布局", "导出Excel" },
            "导出Excel", "收支记账",
            { { "biz_date", "日期" }, { "io_name", "类型" }, { "category", "类别" }, { "amount", "金额" },
                { "company_name", "往来单位" }, { "remark", "备注" }, { "display_name", "制单人" },
                { "pay_name", "收付方式" } },
            0, "微信", "当前没有可导出的数据" },
        { "journal statistics", Shown<Tf_jzstat>(), MenuOf<Tf_jzstat>(&Tf_jzstat::MybtnPoP1),
            ButtonOf<Tf_jzstat>(&Tf_jzstat::btn_more), GridOf<Tf_jzstat>(), { "保存表格布局", "导出统计数据" },
            "导出统计数据", "按往来单位汇总",
            { { "name", "往来单位" }, { "income", "收入" }, { "expense", "支出" }, { "net", "合计" } }, 2, "1,234.50",
            "当前没有可导出的统计数据" },
        { "sales reconciliation", Shown<Tf_dz>([](Tf_dz& p) { p.SetDzType("xs"); }), MenuOf<Tf_dz>(&Tf_dz::MybtnPoP1),
            ButtonOf<Tf_dz>(&Tf_dz::btn_more), nullptr, { "导出单位汇总Excel", "导出对账明细Excel" },
            "导出单位汇总Excel", "销售对账-单位汇总",
            { { "", "单位名称" }, { "", "单据数" }, { "", "订单金额" }, { "", "退货金额" }, { "", "净额" } }, 2,
            "1234.50", "当前没有可导出的数据" },
        { "current stock", Shown<Tf_stock>(), MenuOf<Tf_stock>(&Tf_stock::MybtnPoP1),
            ButtonOf<Tf_stock>(&Tf_stock::btn_more1), GridOf<Tf_stock>(), { "保存表格布局", "导出Excel" }, "导出Excel",
            "当前库存", {}, 0, "1,234.5", "当前没有可导出的数据" },
        { "stock log", Shown<Tf_stock>(), [](QWidget* w) { return LogTab(w)->MybtnPoP2; },
            [](QWidget* w) -> QAbstractButton* { return LogTab(w)->btn_more2; },
            [](QWidget* w) { return LogTab(w)->grid(); }, { "保存表格布局", "导出Excel" }, "导出Excel", "库存流水", {},
            0, "XS1", "当前没有可导出的数据" },
    };
    return cases;
}

// Each test gets a fresh scripted server (api) and a session pointed at it; the pages' requests go
// to that server, and their messages are collected in session.messages.
class SheetMenus : public ::testing::Test
{
protected:
    // Runs before every test. These settings and empty field lists make the grids use their
    // designed columns and show prices with two decimals; for example, 1234.5 becomes "1,234.50".
    void SetUp() override
    {
        sysmain()->PerPage = "20";
        sysmain()->PriceDec = 2;
        // An empty custom-field list, so the bill list keeps its designed columns, including ext1
        // to ext5 with their default titles.
        Reply("Xbill.fieldGet", Ok(Json { { "item", Json::array() } }));
        Reply("Xstock.groupGet", Ok(Json { { "fields", Json::array() } }));
    }
    // Clears the dialog hook even when a test stops early, so no hook is left holding references
    // to a finished test's locals.
    void TearDown() override { qv::SetSheetDialogHook(nullptr); }

    // Sets the canned answer for one action. Later calls for the same action replace it, as the
    // failing bill list below relies on.
    void Reply(const std::string& action, const std::string& text) { api.reply(action, text); }

    // Every list answers with one known row, or with none.
    void Answer(bool rows)
    {
        // Wraps one row as {"items":[row], "total":1}, or as an empty array with total 0 when rows
        // is false. Any extra keys, such as sums or fields, are then merged in with update().
        auto page = [rows](Json row, Json extra = Json::object()) {
            Json data { { "items", rows ? Json::array({ row }) : Json::array() }, { "total", rows ? 1 : 0 } };
            data.update(extra);
            return Ok(data);
        };
        Reply("Xbill.page",
            page(Json { { "bill_uid", "u1" }, { "bill_no", "XS001" }, { "bill_type_name", "销售出库" },
                { "bill_date", "2024-03-05" }, { "company_name", "华东商贸" }, { "qty", 2 }, { "total", 1234.5 },
                { "display_name", "小王" }, { "remark", "加急" } }));
        Reply("Xgoods.page",
            page(Json { { "id", 1 }, { "code", "G1" }, { "name", "螺丝" }, { "spec", "M6" }, { "unit", "个" },
                { "category", "五金" }, { "barcode", "690" }, { "cost_price", "12.5" }, { "sale_price", "15.50" } }));
        Reply("Xjcom.page",
            page(Json { { "id", 1 }, { "name", "华东商贸" }, { "contact", "张三" }, { "phone", "138" },
                { "address", "上海" }, { "remark", "" } }));
        Reply("Xbill.companyDebts",
            page(Json { { "company_name", "华东商贸" }, { "doc_total", 1234.5 }, { "paid_total", 34.5 },
                     { "debt", 1200 }, { "bill_date", "2024-03-05" }, { "bill_count", 3 } },
                Json { { "sum_doc", 1234.5 }, { "sum_paid", 34.5 }, { "sum_debt", 1200 } }));
        Reply("Xjz.page",
            page(Json { { "id", 1 }, { "biz_date", "2024-03-05" }, { "io", "1" }, { "category", "销售收入" },
                { "amount", "1200.5" }, { "pay_method", "wx" }, { "company_name", "华东商贸" }, { "remark", "" },
                { "display_name", "小王" } }));
        // Statistics are answered outside page(), because their rows sit under "companies" rather
        // than "items". The summary stays non-zero even when rows is false, so an empty export is
        // decided by the company list alone.
        Json group { { "company_name", "华东商贸" }, { "income", 1234.5 }, { "expense", 1234.5 }, { "net", 0 } };
        Reply("Xjz.stat",
            Ok(Json { { "summary", { { "income", 1234.5 }, { "expense", 0 }, { "net", 1234.5 }, { "count", 1 } } },
                { "companies", rows ? Json::array({ group }) : Json::array() }, { "cats", Json::array() },
                { "pays", Json::array() } }));
        Reply("Xdz.summary",
            page(Json { { "company_name", "华东商贸" }, { "bill_count", 2 }, { "in_total", 1234.5 }, { "out_total", 0 },
                { "net_total", 1234.5 } }));
        // The empty "fields" array in the stock answer is the server setting the stock columns
        // follow, which is why the two stock cases give no column list.
        Reply("Xstock.page",
            page(Json { { "name", "螺丝" }, { "spec", "M6" }, { "qty", "1234.5" } },
                Json { { "fields", Json::array() } }));
        Reply("Xstock.logs",
            page(Json {
                { "bill_no", "XS1" }, { "type_name", "销售出库" }, { "name", "螺丝" }, { "change_qty", "-3" } }));
    }

    // Every request the page sent has been answered and its answer handled.
    static bool Settle()
    {
        // Three rounds of the same two steps. First wait until no HTTP worker is active, then post
        // a queued call and wait for it to run, so that every handler already queued has run.
        // Repeating catches requests that a handled reply sends in turn. Returns false as soon as
        // either wait times out.
        for (int round = 0; round < 3; ++round) {
            if (!qvt::WaitFor([] { return xhttp::ActiveWorkers() == 0; }))
                return false;
            bool flushed = false;
            // A queued call on the application object runs only after the events that are already
            // waiting, so flushed becomes true only once the reply handlers before it have run.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&flushed] { flushed = true; }, Qt::QueuedConnection);
            if (!qvt::WaitFor([&] { return flushed; }))
                return false;
        }
        return true;
    }

    // Must be declared before session, because members are initialised in declaration order and
    // session is built from api.url().
    listtest::ListApi api;
    listtest::Session session { api.url() };
};

TEST_F(SheetMenus, EveryPageExportsWhatItShowsFromItsMenu)
{
    // The canned answers persist, so one call serves every case in the loop.
    Answer(true);
    // Numbers the output files so each case writes its own path. Odd n writes .xlsx and even n
    // writes .xls, so both formats are written and read back across the cases.
    int n = 0;
    for (const MenuCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Reset before every opening, because the two stock cases open the same page type and send
        // the same actions.
        xhttp::ResetDuplicateGuard();
        std::unique_ptr<QWidget> page = c.open();
        ASSERT_TRUE(Settle());
        // Null for the reconciliation, whose list is a tree view. Its header is then checked as
        // given, with nothing moved or hidden.
        TListGrid* grid = c.grid ? c.grid(page.get()) : nullptr;
        TMybtnPoP* menu = c.menu(page.get());
        QAbstractButton* button = c.button(page.get());
        QStringList header;
        if (!c.columns.empty()) {
            for (const auto& [field, title] : c.columns)
                header << U(title);
            if (grid) {
                // What the user changed on screen is what the file gets: a column moved, another hidden.
                grid->moveColumn(grid->columnOf(c.columns.back().first), 0);
                grid->setColumnVisible(grid->columnOf(c.columns[1].first), false);
                // Mirrors the move on the expected header. After the last title goes to index 0,
                // the second listed title sits at index 2. For the bill list, "金额" comes first and
                // "类型" is removed.
                header.move(header.size() - 1, 0);
                header.removeAt(2);
            }
        }

        std::vector<qv::SheetDialogRequest> asked;
        ++n;
        // Absolute file names such as <dir>/export1.xlsx and <dir>/export2.xls under the session's
        // directory.
        const QString path = session.dir() + QString("/export%1.%2").arg(n).arg(n % 2 ? "xlsx" : "xls");
        // Stands in for the save dialog. It records each request and answers with path as if the
        // user had chosen it. It captures asked and path by reference, so it is cleared right
        // after the click.
        qv::SetSheetDialogHook([&](const qv::SheetDialogRequest& r) {
            asked.push_back(r);
            return path;
        });
        QStringList items;
        for (const char* i : c.items)
            items << U(i);
        session.messages.clear();
        // ChooseMenuItem returns the captions the menu offered, which are compared in order, and
        // clicks the export item.
        EXPECT_EQ(qvt::ChooseMenuItem(menu, button, U(c.exportItem)), items);
        qv::SetSheetDialogHook(nullptr);
        // The page says the file was written, and where.
        EXPECT_EQ(session.messages,
            QStringList {
                U("导出成功，文件已保存到：") + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()) });
        // Exactly one dialog per export; a second prompt, or none at all, fails here.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_TRUE(asked[0].save);
        EXPECT_EQ(asked[0].title, U("表格另存为"));
        EXPECT_TRUE(asked[0].fileName.startsWith(U(c.title))) << asked[0].fileName.toStdString();
        // Only the length of the part after the title is checked, not its content.
        EXPECT_EQ(asked[0].fileName.size(), U(c.title).size() + 14);

        qv::SheetData sheet;
        QString error;
        // Reads the written file back, whichever of the two formats it has; error carries the
        // reason if it cannot be read.
        ASSERT_TRUE(qv::ReadSheetFile(path, sheet, &error)) << error.toStdString();
        if (!header.isEmpty()) {
            QStringList written;
            // Reads row 0 up to the last written column. An extra column, such as the hidden one
            // written anyway, makes the header comparison fail.
            for (int col = 0; col <= sheet.lastColumn(); ++col)
                written << sheet.cell(0, col);
            EXPECT_EQ(written, header);
            EXPECT_EQ(sheet.cell(1, c.cellColumn), U(c.cell));
        } else {
            // Columns that follow the server's settings have no fixed order, so the known cell is
            // only looked for somewhere in row 1.
            QStringList row;
            for (int col = 0; col <= sheet.lastColumn(); ++col)
                row << sheet.cell(1, col);
            EXPECT_TRUE(row.contains(U(c.cell))) << row.join('|').toStdString();
        }
        // Rows are counted from 0, so 1 means the header plus the single listed row and nothing
        // after it.
        EXPECT_EQ(sheet.lastRow(), 1);
        // Made like any other new file of the user's (0644 under the usual umask), not for the owner only.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat st = {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // Compares only the permission bits. With a mask of 022, 0666 & ~022 gives 0644.
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    }
}

TEST_F(SheetMenus, NothingListedGivesThePagesMessageAndNoDialog)
{
    // Every list answers with no rows. The statistics answer keeps a non-zero summary, but its
    // company list is empty.
    Answer(false);
    for (const MenuCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        xhttp::ResetDuplicateGuard();
        std::unique_ptr<QWidget> page = c.open();
        ASSERT_TRUE(Settle());
        // Counts how often the dialog would have opened; the empty name it returns would stand for
        // a cancelled dialog.
        int dialogs = 0;
        qv::SetSheetDialogHook([&](const qv::SheetDialogRequest&) {
            ++dialogs;
            return QString();
        });
        session.messages.clear();
        // The returned captions are not checked here; only the dialog count and the message
        // matter.
        qvt::ChooseMenuItem(c.menu(page.get()), c.button(page.get()), U(c.exportItem));
        qv::SetSheetDialogHook(nullptr);
        EXPECT_EQ(dialogs, 0);
        EXPECT_EQ(session.messages, QStringList { U(c.emptyMessage) });
    }

    // A bill list whose list never came (the request failed) has nothing to export.
    xhttp::ResetDuplicateGuard();
    // Replaces only the bill list's answer with a failure; the other actions keep their empty
    // answers.
    Reply("Xbill.page", qvt::Fail("加载单据失败"));
    std::unique_ptr<QWidget> bills = Cases().front().open();
    ASSERT_TRUE(Settle());
    int dialogs = 0;
    qv::SetSheetDialogHook([&](const qv::SheetDialogRequest&) {
        ++dialogs;
        return QString();
    });
    session.messages.clear();
    // The same export caption that the bill-list case uses.
    qvt::ChooseMenuItem(Cases().front().menu(bills.get()), Cases().front().button(bills.get()), U("导出Excel"));
    qv::SetSheetDialogHook(nullptr);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(session.messages, QStringList { U("没有数据可以导出") });

    // The reconciliation's detail export before any company's bills were loaded.
    xhttp::ResetDuplicateGuard();
    // Puts one row back for every action, which also replaces the failing bill-list answer.
    Answer(true);
    auto dz = std::make_unique<Tf_dz>();
    dz->show();
    // Opens the purchase kind ("cg"), where the case above used "xs". The summary answer is the
    // same for both.
    dz->SetDzType("cg");
    ASSERT_TRUE(Settle());
    // One company is listed but none is selected, so no bills have been asked for when the detail
    // export is chosen.
    ASSERT_EQ(dz->ListView1->topLevelItemCount(), 1);
    session.messages.clear();
    qvt::ChooseMenuItem(dz->MybtnPoP1, dz->btn_more, U("导出对账明细Excel"));
    EXPECT_EQ(session.messages, QStringList { U("请先点击上方单位加载对账明细") });
}

} // namespace
