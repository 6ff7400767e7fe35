// The bill list's "自定义字段" against a scripted server: the record is read afresh before the dialog (the
// bill editor may have rearranged its grid since the page read it), the dialog's result retitles and hides
// the header columns and is saved whole with a message; without a record there is no dialog and no save.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QPointer>
#include <QTimer>

#include "controls/listgrid.h"
#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "modules/lists/u_billlist.h"
#include "modules/bill/u_fieldset.h"
#include "client/test_list_fake.h"

namespace {

using listtest::Ok;
using listtest::Request;
using qv::Json;

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

Json Record(const char* firstTitle, const Json& order, const Json& width)
{
    Json header = Json::array();
    Json item = Json::array();
    for (int i = 0; i < 5; ++i) {
        header.push_back(Json { { "visible", i < 2 ? 1 : 0 }, { "title", i == 0 ? firstTitle : "" } });
        item.push_back(Json { { "visible", i == 3 ? 0 : 1 }, { "title", i == 0 ? "颜色" : "" } });
    }
    return Json { { "header", header }, { "item", item }, { "item_order", order }, { "item_width", width },
        { "code_visible", 0 } };
}

const Json kIdentity = Json::array({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 });

class FieldsBillList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        api.reply("Xbill.page", listtest::PageReply(1, 3, 3));
        api.reply("Xbill.fieldGet", Ok(Record("旧抬头", kIdentity, Json::array({ 0, 0, 0 }))));
        api.reply("Xbill.fieldSave", Ok(Json::object(), "字段设置已保存"));
        page = std::make_unique<Tf_billlist>();
        QSignalSpy loaded(page->list(), &TPagedList::loaded);
        page->SetBillListType("out");
        ASSERT_TRUE(qvt::WaitFor([&] { return loaded.count() == 1 && Settled(); }));
        ASSERT_TRUE(page->FieldSettingsRead());
    }
    void TearDown() override { page.reset(); }

    QPointer<QTimer> m_poll;

    bool Settled() const
    {
        return api.responded() >= int(api.requests().size()) && xhttp::ActiveWorkers() == 0
            && !(page && page->FieldSaveBusy());
    }
    TMyPopItem* FieldsItem() const
    {
        TMyPopItems* items = page->menu()->Items();
        return items->Item(items->Count() - 1);
    }
    // Works the dialog with `act` once it is shown; gives whether it was.
    std::shared_ptr<bool> AnswerDialog(std::function<void(Tf_fieldset*)> act)
    {
        auto shown = std::make_shared<bool>(false);
        // One answerer at a time: an earlier one still waiting would otherwise race this one for the dialog.
        delete m_poll;
        auto* poll = new QTimer(page.get());
        m_poll = poll;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, shown, act] {
            auto* d = qobject_cast<Tf_fieldset*>(QApplication::activeModalWidget());
            if (!d)
                return;
            *shown = true;
            poll->stop();
            act(d);
        });
        poll->start();
        return shown;
    }
    QString Title(int col) const { return page->grid()->model()->headerData(col, Qt::Horizontal).toString(); }
    Json Sent(size_t i, const char* member)
    {
        Json j;
        EXPECT_TRUE(qv::ParseJson(api.requests("Xbill.fieldSave").at(i).value(member), j)) << member;
        return j;
    }

    listtest::ListApi api;
    listtest::Session session { api.url() };
    std::unique_ptr<Tf_billlist> page;
};

TEST_F(FieldsBillList, TheDialogWorksOnTheRecordAsStoredNowAndItsResultIsSavedWhole)
{
    TMyPopItems* items = page->menu()->Items();
    EXPECT_EQ(items->Item(0)->Caption, U("保存表格布局"));
    EXPECT_EQ(FieldsItem()->Caption, U("自定义字段"));
    const int e1 = page->grid()->columnOf("ext1");
    EXPECT_EQ(Title(e1), U("旧抬头"));

    // Meanwhile the bill editor has stored a new column order and widths, and the title was changed.
    const Json order = Json::array({ 2, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 });
    const Json width = Json::array({ 0, 0, 250, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 77 });
    api.reply("Xbill.fieldGet", Ok(Record("新抬头", order, width)));
    auto shown = AnswerDialog([](Tf_fieldset* d) {
        EXPECT_EQ(d->ed_h[0]->text(), U("新抬头"));
        EXPECT_FALSE(d->cb_h[2]->isChecked());
        EXPECT_FALSE(d->cb_code->isChecked());
        d->ed_h[0]->clear();
        d->cb_h[1]->setChecked(false);
        d->cb_h[2]->setChecked(true);
        d->ed_h[2]->setText(U("日期"));
        QTest::mouseClick(d->btn_ok, Qt::LeftButton);
    });
    FieldsItem()->OnClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return *shown && api.count("Xbill.fieldSave") == 1 && Settled(); }));
    EXPECT_EQ(api.count("Xbill.fieldGet"), 2u);

    // An untitled field shows its default title, as it will once the record is read again.
    EXPECT_EQ(Title(e1), U("自定义1"));
    EXPECT_FALSE(page->grid()->isColumnVisible(e1 + 1));
    EXPECT_TRUE(page->grid()->isColumnVisible(e1 + 2));
    EXPECT_EQ(Title(e1 + 2), U("日期2"));
    EXPECT_TRUE(session.messages.contains(U("字段设置已保存")));

    const Request r = api.requests("Xbill.fieldSave")[0];
    EXPECT_EQ(r.names(),
        (std::vector<std::string> {
            "s", "header", "item", "item_order", "item_width", "code_visible", "token", "t", "r", "sign" }));
    EXPECT_EQ(Sent(0, "item_order"), order) << "the editor's arrangement is kept";
    EXPECT_EQ(Sent(0, "item_width"), width);
    EXPECT_EQ(Sent(0, "header")[0], (Json { { "visible", true }, { "title", "" } }));
    EXPECT_EQ(Sent(0, "header")[2], (Json { { "visible", true }, { "title", "日期2" } }));
    EXPECT_EQ(Sent(0, "item")[0], (Json { { "visible", true }, { "title", "颜色" } }));
    EXPECT_EQ(Sent(0, "item")[3]["visible"], false);
    EXPECT_EQ(r.value("code_visible"), "0");
}

TEST_F(FieldsBillList, WithoutARecordThereIsNoDialogAndNothingIsSaved)
{
    auto shown = AnswerDialog([](Tf_fieldset* d) { QTest::mouseClick(d->btn_cancel, Qt::LeftButton); });
    for (const std::string& reply :
        { listtest::Fail("服务器忙"), std::string(R"({"ret":500})"), Ok(Json::array({ 1 })) }) {
        SCOPED_TRACE(reply);
        session.messages.clear();
        api.reply("Xbill.fieldGet", reply);
        FieldsItem()->OnClick();
        ASSERT_TRUE(qvt::WaitFor([&] { return !session.messages.isEmpty() && Settled(); }));
        EXPECT_EQ(session.messages.size(), 1);
    }
    EXPECT_EQ(session.messages.value(0), U("读取字段设置失败"));
    EXPECT_FALSE(*shown);
    EXPECT_EQ(api.count("Xbill.fieldSave"), 0u);

    // An order that is not a permutation of the 14 columns goes back as 0..13, as every reader takes it.
    api.reply("Xbill.fieldGet",
        Ok(Record("甲", Json::array({ 0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 }), Json::array({ 5000, -3 }))));
    auto ok = AnswerDialog([](Tf_fieldset* d) { QTest::mouseClick(d->btn_ok, Qt::LeftButton); });
    FieldsItem()->OnClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return *ok && api.count("Xbill.fieldSave") == 1 && Settled(); }));
    EXPECT_EQ(Sent(0, "item_order"), kIdentity);
    EXPECT_EQ(Sent(0, "item_width")[0], 4000);
    EXPECT_EQ(Sent(0, "item_width")[1], 0);
}

} // namespace
