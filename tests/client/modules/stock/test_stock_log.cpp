// The stock movement log tab against a scripted server: the request with its type, dates and keyword, the
// type reloading at once and the dates not, what survives a showing, the custom-field columns after the
// field settings (also when the log answers first), quantities as shown, an empty result and failures.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include "app/u_data.h"
#include "controls/listgrid.h"
#include "controls/myspbutton.h"
#include "modules/common/pagedlistpage.h"
#include "modules/stock/u_stock.h"
#include "modules/stock/u_stocklog.h"
#include "net/xhttp.h"
#include "client/test_list_fake.h"

namespace {

using listtest::Fail;
using listtest::ListApi;
using listtest::Ok;
using listtest::Request;
using qv::Json;

// Builds a QString from UTF-8 bytes so the Chinese literals compare as text.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// One log row with every displayed field filled, ext1 to ext5 included. change_qty is added only
// when qty is not null, so Move(n, nullptr) yields a row without the key.
Json Move(int n, const Json& qty)
{
    Json row { { "company_name", "华东商贸" }, { "bill_no", "XS" + std::to_string(n) }, { "type_name", "销售出库" },
        { "io_name", "出库" }, { "name", "螺丝" }, { "spec", "M6" }, { "unit", "个" }, { "ext1", "红" },
        { "ext2", "二" }, { "ext3", "三" }, { "ext4", "四" }, { "ext5", "五" }, { "remark", "" },
        { "created_at", "2024-03-05 10:00:00" } };
    if (!qty.is_null())
        row["change_qty"] = qty;
    return row;
}

// visible is left out when null. It can also be a string, a number or a bool, which lets the cases
// check how each form is read.
Json Field(const Json& visible, const char* title)
{
    Json f { { "title", title } };
    if (!visible.is_null())
        f["visible"] = visible;
    return f;
}

class StockLog : public ::testing::Test
{
protected:
    // The log handler reads items and total when each request is answered, so a test can change
    // them between requests. The stock page answer is fixed and empty, and the field settings
    // answer is whatever fieldReply holds.
    void SetUp() override
    {
        sysmain()->QtyDec = 2;
        api.on("Xstock.logs", [this](const Request&) { return Ok(Json { { "items", items }, { "total", total } }); });
        api.reply("Xstock.page", Ok(Json { { "items", Json::array() }, { "total", 0 }, { "fields", Json::array() } }));
        api.on("Xbill.fieldGet", [this](const Request&) { return fieldReply; });
    }

    // The spy is attached before show, so the first load is counted. The wait also needs idle
    // workers, so the field settings request has finished too.
    std::unique_ptr<Tf_stock> Show()
    {
        auto p = std::make_unique<Tf_stock>();
        log = p->logTab();
        loaded = std::make_unique<QSignalSpy>(log->list(), &TPagedList::loaded);
        p->show();
        EXPECT_TRUE(qvt::WaitFor([&] { return loaded->count() == 1 && xhttp::ActiveWorkers() == 0; }));
        return p;
    }
    bool Await(const std::function<void()>& act)
    {
        const int before = int(loaded->count());
        act();
        // Also waits for idle workers, so that no other request, such as the field settings, is
        // still running.
        return qvt::WaitFor([&] { return loaded->count() > before && xhttp::ActiveWorkers() == 0; });
    }
    std::vector<Request> Logs() const { return api.requests("Xstock.logs"); }
    QStringList Titles() const
    {
        QStringList t;
        for (int c = 0; c < log->grid()->columnCount(); ++c)
            t << log->grid()->model()->headerData(c, Qt::Horizontal).toString();
        return t;
    }
    // Only columns whose field starts with "ext" are collected, so the fixed columns do not matter
    // here.
    QStringList ExtTitles() const
    {
        QStringList t;
        for (int c = 0; c < log->grid()->columnCount(); ++c) {
            if (log->grid()->model()->columns()[c].field.startsWith("ext"))
                t << log->grid()->model()->headerData(c, Qt::Horizontal).toString();
        }
        return t;
    }
    QString Cell(int row, const char* field) const
    {
        // columnOf gives -1 for a field that has no column.
        return log->grid()->model()->displayText(row, log->grid()->columnOf(field));
    }

    ListApi api;
    listtest::Session session { api.url() };
    Json items = Json::array({ Move(1, -3), Move(2, 10) });
    int total = 2;
    std::string fieldReply = Ok(Json { { "item", Json::array() } });
    TStockLogTab* log = nullptr;
    std::unique_ptr<QSignalSpy> loaded;
};

TEST_F(StockLog, RequestCarriesTypeDatesAndKeywordAndOnlyTheTypeReloadsAtOnce)
{
    total = 100;
    auto p = Show();
    const QDate today = QDate::currentDate();
    EXPECT_EQ(log->cmb_type->count(), 5);
    EXPECT_EQ(log->cmb_type->currentText(), U("全部类型"));
    ASSERT_EQ(Logs().size(), 1u); // filling the type list sent nothing of its own
    Request r = Logs()[0];
    EXPECT_EQ(r.names(),
        (std::vector<std::string> {
            "s", "type", "sdate", "edate", "keyword", "page", "perpage", "token", "t", "r", "sign" }));
    EXPECT_EQ(r.value("type"), "all");
    EXPECT_EQ(r.value("sdate"), today.addDays(-30).toString("yyyy-MM-dd").toStdString());
    EXPECT_EQ(r.value("edate"), today.toString("yyyy-MM-dd").toStdString());
    // 100 rows at 40 per page make 3 pages.
    EXPECT_EQ(r.value("perpage"), "40");
    EXPECT_EQ(log->lab_page2->text(), "1/3");

    // Moving to page 2 first lets the page "1" below show that a type change starts over.
    ASSERT_TRUE(Await([&] { log->btn_next2Click(); }));
    log->edt_sdate->setDate(QDate(2024, 2, 1));
    log->edt_edate->setDate(QDate(2024, 2, 29));
    log->edt_kw->setText(U(" 螺丝 "));
    QCoreApplication::processEvents();
    // Counted after the date and keyword edits. Exactly one request per type change then proves
    // that those edits sent nothing.
    const size_t before = Logs().size();
    const char* keys[] = { "all", "in", "out", "pr", "sr" };
    // Indexes 2, 4, 3 and 1 select "out", "sr", "pr" and "in", and the tab is left on "in".
    for (int i : { 2, 4, 3, 1 }) {
        ASSERT_TRUE(Await([&] { log->cmb_type->setCurrentIndex(i); }));
        EXPECT_EQ(Logs().back().value("type"), keys[i]);
        EXPECT_EQ(Logs().back().value("page"), "1");
        EXPECT_EQ(Logs().back().value("sdate"), "2024-02-01");
        EXPECT_EQ(Logs().back().value("edate"), "2024-02-29");
        EXPECT_EQ(Logs().back().value("keyword"), "螺丝");
    }
    EXPECT_EQ(Logs().size(), before + 4);

    // Shown again: the type and keyword stay, the dates and the page start afresh.
    ASSERT_TRUE(Await([&] { log->btn_next2Click(); }));
    p->hide();
    ASSERT_TRUE(Await([&] { p->show(); }));
    EXPECT_EQ(Logs().back().value("type"), "in");
    EXPECT_EQ(Logs().back().value("keyword"), "螺丝");
    EXPECT_EQ(Logs().back().value("page"), "1");
    EXPECT_EQ(Logs().back().value("sdate"), today.addDays(-30).toString("yyyy-MM-dd").toStdString());
}

TEST_F(StockLog, FieldSettingsDecideTheCustomColumns)
{
    const struct
    {
        std::string reply;
        QStringList ext;
    } cases[] = {
        { Ok(Json { { "item",
              Json::array(
                  { Field("1", ""), Field("0", ""), Field("1", ""), Field("1", "  颜色  "), Field("1", "") }) } }),
            { U("自定义1"), U("自定义3"), U("颜色"), U("自定义5") } },
        { Ok(Json { { "item", Json::array({ Field(0, "批号"), Field(nullptr, "产地"), Field(false, "") }) } }),
            { U("产地"), U("自定义3"), U("自定义4"), U("自定义5") } },
        { Ok(Json { { "item",
              Json::array(
                  { Field(1, "a"), Field(1, "b"), Field(1, "c"), Field(1, "d"), Field(1, "e"), Field(0, "f") }) } }),
            { "a", "b", "c", "d", "e" } },
        { Ok(Json { { "item", "none" } }), { U("自定义1"), U("自定义2"), U("自定义3"), U("自定义4"), U("自定义5") } },
        { Fail("读取失败"), { U("自定义1"), U("自定义2"), U("自定义3"), U("自定义4"), U("自定义5") } },
    };
    for (const auto& c : cases) {
        fieldReply = c.reply;
        auto p = Show();
        // Waits until the field settings have been asked for and answered, so the columns are
        // final.
        ASSERT_TRUE(qvt::WaitFor([&] { return api.count("Xbill.fieldGet") > 0 && xhttp::ActiveWorkers() == 0; }));
        EXPECT_EQ(ExtTitles(), c.ext) << c.reply;
        EXPECT_EQ(log->LogExtCount(), c.ext.size());
        // The fixed columns stay around the custom ones, whatever the settings.
        EXPECT_EQ(Titles().first(5), (QStringList { U("往来单位"), U("单号"), U("类型"), U("方向"), U("商品") }));
        EXPECT_EQ(Titles().mid(Titles().size() - 3), (QStringList { U("变动数量"), U("备注"), U("时间") }));
        EXPECT_EQ(log->grid()->rowCount(), 2);
        EXPECT_TRUE(session.messages.isEmpty()) << c.reply; // a failed read is silent
    }
    // A hidden field has no column at all, and the numbers shown are noted in order.
    fieldReply = cases[0].reply;
    auto p = Show();
    // The hidden field drops LogExtCount from 5 to 4.
    ASSERT_TRUE(qvt::WaitFor([&] { return log->LogExtCount() == 4 && xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(log->grid()->columnOf("ext2"), -1);
    EXPECT_EQ(std::vector<int>(log->LogExtNumbers().begin(), log->LogExtNumbers().begin() + 4),
        (std::vector<int> { 1, 3, 4, 5 }));
    // The shown ext4 column still shows its value from the row.
    EXPECT_EQ(Cell(0, "ext4"), U("四"));
}

TEST_F(StockLog, RowsThatArriveFirstAreShownAgainUnderTheNewColumns)
{
    // Holding the field settings makes the log rows arrive first, under the five default columns.
    api.hold("Xbill.fieldGet");
    fieldReply = Ok(Json { { "item", Json::array({ Field("0", ""), Field("1", "尺码") }) } });
    auto p = std::make_unique<Tf_stock>();
    log = p->logTab();
    loaded = std::make_unique<QSignalSpy>(log->list(), &TPagedList::loaded);
    p->show();
    ASSERT_TRUE(qvt::WaitFor([&] { return loaded->count() == 1 && api.heldCount() == 1; }));
    EXPECT_EQ(ExtTitles().size(), 5);
    EXPECT_EQ(Cell(1, "bill_no"), "XS2");
    EXPECT_EQ(Cell(0, "ext1"), U("红"));
    // Once released, ext1 is hidden and ext2 is titled "尺码". The rows already received are shown
    // again under the new columns, without a new log request.
    api.release(0);
    ASSERT_TRUE(qvt::WaitFor([&] { return log->LogExtCount() == 4 && xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(ExtTitles(), (QStringList { U("尺码"), U("自定义3"), U("自定义4"), U("自定义5") }));
    ASSERT_EQ(log->grid()->rowCount(), 2);
    EXPECT_EQ(Cell(1, "bill_no"), "XS2");
    EXPECT_EQ(Cell(0, "ext2"), U("二"));
    EXPECT_EQ(Cell(0, "change_qty"), "-3");
}

TEST_F(StockLog, QuantityChangesAsShown)
{
    sysmain()->QtyDec = 3;
    items = Json::array({ Move(1, -3), Move(2, nullptr), Move(3, "2.5"), Move(4, 1234.5678), Move(5, "x") });
    total = 5;
    auto p = Show();
    // With QtyDec 3: -3 shows as "-3"; a missing value and "x" show as "0"; the string "2.5" shows
    // as 2.5; and 1234.5678 shows rounded to three decimals with a thousands separator.
    const QStringList want { "-3", "0", "2.5", "1,234.568", "0" };
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(Cell(r, "change_qty"), want[r]) << r;
    EXPECT_EQ(log->lab_total2->text(), U("共 5 条流水"));
    // Row 2 was built without change_qty, and formatting it for display does not add the key.
    EXPECT_FALSE(log->list()->rows()[1].contains("change_qty")); // the received rows stay as they came
}

TEST_F(StockLog, AnEmptyResultAndAFailedPage)
{
    items = Json::array();
    total = 0;
    auto p = Show();
    EXPECT_EQ(log->lab_total2->text(), U("共 0 条流水"));
    EXPECT_EQ(log->lab_page2->text(), "1/1");
    // An empty result still reads page 1 of 1, with both paging buttons off.
    EXPECT_FALSE(log->btn_prev2->isEnabled());
    EXPECT_FALSE(log->btn_next2->isEnabled());
    EXPECT_EQ(log->grid()->rowCount(), 0);

    items = Json::array({ Move(1, 1) });
    total = 1;
    ASSERT_TRUE(Await([&] { log->btn_search2Click(); }));
    // A failure with no msg shows the tab's own text.
    api.reply("Xstock.logs", qv::DumpJson(Json { { "ret", 404 } }));
    log->btn_search2Click();
    ASSERT_TRUE(qvt::WaitFor([&] { return !session.messages.isEmpty(); }));
    EXPECT_EQ(session.messages, QStringList { U("加载流水失败") });
    // The row and total from the last successful load stay on screen.
    EXPECT_EQ(log->grid()->rowCount(), 1);
    EXPECT_EQ(log->lab_total2->text(), U("共 1 条流水"));
}

} // namespace
