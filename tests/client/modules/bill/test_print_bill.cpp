// Printing from the bill editor against a scripted server: the menu and its rights, the template request of
// the bill type, the preview on the bill's print data, save-and-print followed by a new bill, the designer's
// template stored back, every failure in a message, and one print action at a time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "modules/bill/billgridview.h"
#include "modules/bill/u_bill.h"
#include "server/actions/print.h"
#include "templates/template_interface.h"
#include "templates/template_preview_form.h"
#include "templates/template_print_component.h"
#include "client/test_bill_fake.h"

using namespace billtest;
using qv::Json;

namespace {

// Captions, titles and messages in these tests are UTF-8 literals, so they are turned into QString
// before being compared with widget texts or recorded messages.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Answers every print preview that opens: notes what it shows, then closes it.
class PreviewWatcher
{
public:
    // The preview is modal, so the test cannot reach it from its own code once it opens. A timer
    // ticking every 5 ms while events are processed finds it as the active modal widget and
    // handles it there.
    PreviewWatcher()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* p = qobject_cast<TFormPreview*>(QApplication::activeModalWidget());
            // m_last keeps one preview from being counted on every tick while it is still up. As a
            // QPointer it turns null once that preview is destroyed, so a later preview at the
            // same address still counts.
            if (!p || p == m_last)
                return;
            m_last = p;
            ++shown;
            // The page count is taken while the preview is still open.
            pages = p->PageCount();
            if (closeWithEsc) {
                QTest::keyClick(p, Qt::Key_Escape);
                // If Esc hid the preview, the tick is done. Otherwise the miss is counted and
                // close() still ends the dialog, so the test does not stay stuck on a modal
                // window.
                if (!p->isVisible())
                    return;
                ++stayedAfterEsc;
            }
            p->close();
        });
        m_timer.start();
    }
    // shown counts the distinct previews opened; pages holds the page count of the latest one.
    int shown = 0;
    int pages = 0;
    bool closeWithEsc = false; // closed with the Esc key, as a user would
    int stayedAfterEsc = 0;

private:
    QTimer m_timer;
    QPointer<TFormPreview> m_last;
};

// Wraps template text as the data of a successful reply, the shape that the template get and reset
// actions answer with.
std::string TemplateReply(const std::string& text)
{
    return Ok(Json { { "template", text } });
}

class BillPrint : public ::testing::Test
{
protected:
    // Sets up the default scripted server. Field settings fail with 404, so none come from the
    // server unless a test replies otherwise. Each Xbill.newNo gives the next number, NO1 then
    // NO2. Template get and reset both return the base template for the requested tpl_key, and the
    // company's debt is 0.
    void SetUp() override
    {
        // A designer left over from another test would enable the design item, and the first test
        // expects that item disabled.
        TTemplateManager::SetDesigner(nullptr); // each test installs the designer it needs
        api.reply("Xbill.fieldGet", Fail("未知的接口", 404));
        api.on("Xbill.newNo", [this](const Request&) {
            return Ok(Json { { "bill_no", "NO" + std::to_string(++numbers) } });
        });
        api.reply("Xbill.save", Ok(Json { { "bill_uid", "UID1" }, { "bill_no", "NO1" } }, "保存成功"));
        api.on(
            "Xprint.tplGet", [](const Request& r) { return TemplateReply(qvs::BaseTemplateText(r.value("tpl_key"))); });
        api.on("Xprint.tplReset",
            [](const Request& r) { return TemplateReply(qvs::BaseTemplateText(r.value("tpl_key"))); });
        api.reply("Xprint.tplSave", Ok(Json::object(), "保存成功"));
        api.reply("Xbill.debt", Ok(Json { { "debt", 0 } }));
        // Tests that do not sign in again run under these roles, and with them reset and design go
        // ahead.
        SignIn({ "99" });
    }
    // One test installs a designer lambda that captures its own locals by reference, so the
    // designer is cleared here. The editor goes before the session it was opened under.
    void TearDown() override
    {
        ed.reset();
        session.reset();
        TTemplateManager::SetDesigner(nullptr);
    }

    void SignIn(std::vector<std::string> roles)
    {
        // A new session replaces the old one, so the editor opened under the old session is
        // dropped first.
        ed.reset();
        session.reset();
        session = std::make_unique<Session>(api.url(), std::move(roles), std::vector<std::string> { "*" });
        // Questions are answered as the test says.
        qv::SetMessageHook([this](qv::MsgKind kind, const QString& text) {
            session->messages << text;
            return kind == qv::MsgKind::Question ? answerYes : true;
        });
    }

    void Open(const QString& type)
    {
        // Any editor already open is replaced.
        ed = std::make_unique<Tf_bill>();
        ed->SetBillType(type);
        ed->show();
        // The editor is made the active window so key clicks and focus reach it.
        QApplication::setActiveWindow(ed.get());
        // Opening asks the server for a bill number; waiting for a non-empty number makes sure
        // that reply has been handled.
        ASSERT_TRUE(qvt::WaitFor([&] { return !Edit("edt_billno")->text().isEmpty(); }));
    }
    QLineEdit* Edit(const char* name) const { return ed->findChild<QLineEdit*>(name); }
    // Returns null when no item has that caption, and Choose calls through the result, so Choose
    // must only be given captions the menu has.
    TMyPopItem* Item(const char* caption) const
    {
        TMyPopItems* items = ed->findChild<TMybtnPoP*>("pop_set")->Items();
        for (int i = 0; i < items->Count(); ++i)
            if (items->Item(i)->Caption == U(caption))
                return items->Item(i);
        return nullptr;
    }
    void Choose(const char* caption) { Item(caption)->OnClick(); }
    void FillBill()
    {
        Edit("edt_company")->setText(U("华东五金"));
        QTest::keyClick(Edit("edt_company"), Qt::Key_Return); // its debt asked for: printed as known
        ASSERT_TRUE(qvt::WaitFor([&] { return ed->ShownDebt().has_value(); }));
        // The spaces around the number let the print data show its trimming: the preview expects
        // 021-555.
        Edit("edt_tel")->setText(U(" 021-555 "));
        // Each call returns the row the goods went to. Applying the same goods twice to row 2
        // keeps them on row 2.
        ASSERT_EQ(ed->ApplyGoodsToRow(Goods(7, "A001", "螺栓", 2.5, 4), 1), 1);
        ASSERT_EQ(ed->ApplyGoodsToRow(Goods(8, "B002", "垫圈", 1, 1.5), 2), 2);
        ASSERT_EQ(ed->ApplyGoodsToRow(Goods(8, "B002", "垫圈", 1, 1.5), 2), 2); // quantity 2
    }
    bool WaitMessage(const QString& text)
    {
        return qvt::WaitFor([&] { return session->messages.contains(text); });
    }
    // Waits until every request sent so far is answered and handled.
    void Settle()
    {
        // The wait ends once every request sent has been answered and no print action is busy.
        // processEvents then runs whatever the last reply queued.
        ASSERT_TRUE(qvt::WaitFor([&] { return api.responded() >= int(api.requests().size()) && !ed->PrintBusy(); }));
        QApplication::processEvents();
    }

    FakeApi api;
    std::unique_ptr<Session> session;
    std::unique_ptr<Tf_bill> ed;
    bool answerYes = true;
    int numbers = 0;
};

TEST_F(BillPrint, TheSettingsMenuOffersThePrintItemsInOrder)
{
    Open("out");
    TMyPopItems* items = ed->findChild<TMybtnPoP*>("pop_set")->Items();
    // The editor opened on an "out" bill has four items, in this order.
    ASSERT_EQ(items->Count(), 4);
    const char* captions[] = { "自定义字段", "自定义打印模板", "恢复默认模板", "打印预览" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(items->Item(i)->Caption, U(captions[i]));
    EXPECT_FALSE(items->Item(1)->Enabled) << "no designer installed";
    EXPECT_TRUE(items->Item(2)->Enabled);
    EXPECT_TRUE(items->Item(3)->Enabled);
    EXPECT_TRUE(ed->findChild<TMyspButton*>("btn_set")->isEnabled());

    // With a designer installed and the editor opened again, the design item is enabled.
    TTemplateManager::SetDesigner([](TTemplate&, QString&, QWidget*) { return false; });
    Open("out");
    EXPECT_TRUE(Item("自定义打印模板")->Enabled);
}

TEST_F(BillPrint, PreviewShowsTheBillThroughItsTypesTemplate)
{
    Open("in");
    FillBill();
    PreviewWatcher watcher;
    Choose("打印预览");
    ASSERT_TRUE(qvt::WaitFor([&] { return watcher.shown == 1; }));
    Settle();
    ASSERT_EQ(api.count("Xprint.tplGet"), 1u);
    const Request r = api.requests("Xprint.tplGet")[0];
    std::vector<std::string> names = r.names();
    // The parameters and their order are fixed, with tpl_key between s and token.
    EXPECT_EQ(names, (std::vector<std::string> { "s", "tpl_key", "token", "t", "r", "sign" }));
    EXPECT_EQ(r.value("tpl_key"), "in");
    EXPECT_EQ(watcher.pages, 1);
    // The template printed is exactly the base template for the "in" type that the scripted server
    // returned.
    EXPECT_EQ(ed->TemplatePrinter()->TemplateJSON, QString::fromStdString(qvs::BaseTemplateText("in")));

    Json data;
    ASSERT_TRUE(qv::ParseJson(ed->TemplatePrinter()->DataJSON.toStdString(), data));
    const Json& main = data["main"];
    EXPECT_EQ(main["往来单位"], "华东五金");
    EXPECT_EQ(main["电话"], "021-555");
    // NO1 is the first number the scripted Xbill.newNo gave out.
    EXPECT_EQ(main["单据编号"], "NO1");
    EXPECT_EQ(main["制单人"], "小王");
    EXPECT_EQ(main["本单合计"], "4.50"); // purchase: cost prices 2.5 + 2 x 1
    EXPECT_EQ(main["收付款"], "本单付款");
    EXPECT_EQ(main["本单收款"], "0.00") << "the paid amount keeps its key for every type";
    // The server's debt is 0, so the cumulative debt is 0 + 4.50 = 4.50.
    EXPECT_EQ(main["累计欠款"], "4.50");
    EXPECT_EQ(main["自定义1"], "") << "custom fields present whether shown or not";
    ASSERT_EQ(data["sub"].size(), 2u);
    EXPECT_EQ(data["sub"][1]["商品编码"], "B002");
    // The second line holds the goods applied twice, so its quantity is 2 and its row number 2.
    EXPECT_EQ(data["sub"][1]["数量"], "2");
    EXPECT_EQ(data["sub"][1]["序号"], "2");
    EXPECT_EQ(ed->Lines().size(), 2u) << "the bill stays after a preview";
    EXPECT_TRUE(session->messages.isEmpty()) << session->messages.join('|').toStdString();
}

TEST_F(BillPrint, ThePrintDataFollowsTheGridLayoutAndCustomTitles)
{
    // Quantity moved to the front, the first custom line field hidden but titled, a header field shown under
    // a title of its own and another one titled like a fixed key.
    Json order = Json::array({ 5, 0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13 });
    // In the header settings the first custom field is titled 车牌号 and the second 电话, the same as a
    // fixed key; the other three are hidden.
    Json header = Json::array(
        { Json { { "visible", "1" }, { "title", "车牌号" } }, Json { { "visible", "1" }, { "title", "电话" } },
            Json { { "visible", "0" } }, Json { { "visible", "0" } }, Json { { "visible", "0" } } });
    // In the line settings the first custom column is hidden but titled 批号. The other four are
    // visible and untitled, so they keep their default names.
    Json item = Json::array({ Json { { "visible", "0" }, { "title", "批号" } }, Json { { "visible", "1" } },
        Json { { "visible", "1" } }, Json { { "visible", "1" } }, Json { { "visible", "1" } } });
    // item_order lists column ids in visual order. Id 5 comes first, and that is why 数量 leads the
    // keys below.
    api.reply("Xbill.fieldGet", Ok(Json { { "header", header }, { "item", item }, { "item_order", order } }));
    Open("out");
    // Waiting for the settings before filling the bill makes their layout apply to the print data.
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->FieldSettings().loaded; }));
    FillBill();
    Edit("edt_ext1")->setText(U(" 沪A12345 "));
    Edit("edt_ext2")->setText(U("139"));

    Json data;
    ASSERT_TRUE(qv::ParseJson(ed->BuildPrintData().toStdString(), data));
    std::vector<std::string> keys;
    for (auto it = data["sub"][0].begin(); it != data["sub"][0].end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
        (std::vector<std::string> { "数量", "序号", "商品编码", "商品名称", "规格", "单位", "单价", "金额", "备注",
            "批号", "自定义2", "自定义3", "自定义4", "自定义5" }));
    // 车牌号 holds the trimmed text of the first custom header field.
    EXPECT_EQ(data["main"]["车牌号"], "沪A12345");
    EXPECT_EQ(data["main"]["电话"], "021-555");
    EXPECT_EQ(data["main"]["电话2"], "139") << "a custom title repeating a key loses nothing";
    // For the "out" type the money line is 本单收款, where the "in" type printed 本单付款.
    EXPECT_EQ(data["main"]["收付款"], "本单收款");
}

TEST_F(BillPrint, ResetAndDesignAreForTheAdministrator)
{
    // These roles are refused reset and design, each with the administrator message.
    SignIn({ "0" });
    Open("in");
    Choose("恢复默认模板");
    TTemplateManager::SetDesigner([](TTemplate&, QString&, QWidget*) { return true; });
    Choose("自定义打印模板");
    const QString admin = U("【该功能仅限管理员操作】，请联系您的账本管理员。");
    EXPECT_EQ(session->messages, (QStringList { admin, admin })) << "no confirmation for a member";
    PreviewWatcher watcher;
    Edit("edt_company")->setText(U("华东五金"));
    Choose("打印预览"); // needs no right
    ASSERT_TRUE(qvt::WaitFor([&] { return watcher.shown == 1; }));
    Settle();
    // The refused reset sent nothing, and the only template request is the preview's.
    EXPECT_EQ(api.count("Xprint.tplReset"), 0u);
    EXPECT_EQ(api.count("Xprint.tplGet"), 1u);
}

TEST_F(BillPrint, ResetAsksFirstAndReportsTheBaseTemplate)
{
    Open("in");
    // Answered no, the question is the only message and nothing is sent; the later count of one
    // reset shows this.
    answerYes = false;
    Choose("恢复默认模板");
    const QString question = U("确定将“采购入库单”模板恢复为初始模板吗？初始化模板后可以重新设计模板。");
    EXPECT_EQ(session->messages, QStringList { question });
    answerYes = true;
    Choose("恢复默认模板");
    ASSERT_TRUE(WaitMessage(U("采购入库单 打印模板已恢复为基础模板")));
    Settle();
    ASSERT_EQ(api.count("Xprint.tplReset"), 1u);
    // Reset sends the same parameters, in the same order, as the template request.
    EXPECT_EQ(api.requests("Xprint.tplReset")[0].names(),
        (std::vector<std::string> { "s", "tpl_key", "token", "t", "r", "sign" }));
    EXPECT_EQ(api.requests("Xprint.tplReset")[0].value("tpl_key"), "in");

    // A reset the server answers with an empty template ends with the empty-template message.
    session->messages.clear();
    // The reset reply now carries an empty template.
    api.reply("Xprint.tplReset", TemplateReply(""));
    Choose("恢复默认模板");
    ASSERT_TRUE(WaitMessage(U("打印模板为空，请点“恢复模板”重置")));
    EXPECT_FALSE(session->messages.contains(U("采购入库单 打印模板已恢复为基础模板")));
}

TEST_F(BillPrint, TheDesignedTemplateIsStoredAsTheDesignerWroteIt)
{
    QString designedFrom;
    bool save = true;
    // The designer records the name of the template it was handed. It writes a result with a
    // trailing space and an escaped character, and reports saved or not from the save flag read at
    // each call.
    TTemplateManager::SetDesigner([&](TTemplate& t, QString& result, QWidget*) {
        designedFrom = t.Name;
        result = U("{ \"name\" : \"我的销售单\\u4e2d\", \"items\" : [] } ");
        return save;
    });
    Open("out");
    FillBill();
    Choose("自定义打印模板");
    ASSERT_TRUE(WaitMessage(U("销售出库单 打印模板已保存")));
    Settle();
    // The template handed to the designer is named after the "out" bill type.
    EXPECT_EQ(designedFrom, U("销售出库单"));
    ASSERT_EQ(api.count("Xprint.tplSave"), 1u);
    const Request s = api.requests("Xprint.tplSave")[0];
    EXPECT_EQ(s.names(), (std::vector<std::string> { "s", "tpl_key", "template", "token", "t", "r", "sign" }));
    EXPECT_EQ(s.value("tpl_key"), "out");
    EXPECT_EQ(s.value("template"), "{ \"name\" : \"我的销售单\\u4e2d\", \"items\" : [] } ") << "untrimmed, unchanged";

    // A failed store shows the server's message, or its own.
    for (const auto& [reply, message] :
        { std::pair { Fail("模板太大"), "模板太大" }, std::pair { Fail(""), "保存打印模板失败" } }) {
        session->messages.clear();
        api.reply("Xprint.tplSave", reply);
        Choose("自定义打印模板");
        EXPECT_TRUE(WaitMessage(U(message))) << message;
        // Each pass settles before the next choice, since a print action chosen while another is
        // busy is dropped.
        Settle();
    }
    // Closed without saving: nothing is stored.
    save = false;
    Choose("自定义打印模板");
    Settle();
    // There are three stores in all: the first one and the two failures. Closing the designer
    // without saving added none.
    EXPECT_EQ(api.count("Xprint.tplSave"), 3u);
}

TEST_F(BillPrint, EveryLoadFailureEndsInItsMessageAndOpensNothing)
{
    Open("sr");
    FillBill();
    // The cases are a failure with and without a message, success with no data, data as an array,
    // and text that is not JSON. Then come four successes whose template is blank, missing, null
    // or an object, each treated as empty.
    const struct
    {
        std::string reply;
        const char* message;
    } cases[] = {
        { Fail("模板服务暂停"), "模板服务暂停" },
        { Fail(""), "加载打印模板失败" },
        { "{\"ret\":200,\"msg\":\"\"}", "加载打印模板失败" },
        { "{\"ret\":200,\"data\":[],\"msg\":\"\"}", "加载打印模板失败" },
        { "{\"ret\":200,\"data\":{\"template\":}", "加载打印模板失败" },
        { TemplateReply("   "), "打印模板为空，请点“恢复模板”重置" },
        { Ok(Json::object()), "打印模板为空，请点“恢复模板”重置" },
        { Ok(Json { { "template", nullptr } }), "打印模板为空，请点“恢复模板”重置" },
        { Ok(Json { { "template", Json::object({ { "items", Json::array() } }) } }),
            "打印模板为空，请点“恢复模板”重置" },
    };
    PreviewWatcher watcher;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        session->messages.clear();
        api.reply("Xprint.tplGet", c.reply);
        Choose("打印预览");
        EXPECT_TRUE(WaitMessage(U(c.message)));
        Settle();
        // Exactly one message per case, so no failure is reported twice.
        EXPECT_EQ(session->messages.size(), 1);
    }
    // No case opened a preview.
    EXPECT_EQ(watcher.shown, 0);

    // A template is there but no company: the template is loaded first, then the message.
    session->messages.clear();
    api.reply("Xprint.tplGet", TemplateReply("{\"items\":[]}"));
    Edit("edt_company")->clear();
    Choose("打印预览");
    EXPECT_TRUE(WaitMessage(U("请先选择往来单位")));
    Settle();
    EXPECT_EQ(watcher.shown, 0);
}

TEST_F(BillPrint, SaveAndPrintPreviewsTheSavedBillThenStartsANewOne)
{
    Open("out");
    FillBill();
    PreviewWatcher watcher;
    // btn_print1 saves the bill, previews it, then starts a new bill.
    QTest::mouseClick(ed->findChild<TMyspButton*>("btn_print1"), Qt::LeftButton);
    ASSERT_TRUE(qvt::WaitFor([&] { return watcher.shown == 1; }));
    ASSERT_TRUE(qvt::WaitFor([&] { return ed->Lines().empty() && Edit("edt_billno")->text() == "NO2"; }));
    Settle();
    const std::vector<std::string> actions = api.actions();
    ASSERT_EQ(actions.size(), 6u); // the field settings, the first number and the company's debt, then:
    // The template is requested only after the save is answered, and the new number only after
    // that.
    EXPECT_EQ(std::vector<std::string>(actions.begin() + 3, actions.end()),
        (std::vector<std::string> { "Xbill.save", "Xprint.tplGet", "Xbill.newNo" }));
    // The new bill carries no uid of the saved one.
    EXPECT_TRUE(ed->BillUid().isEmpty());
    EXPECT_FALSE(session->messages.contains(U("保存成功"))) << "the preview takes the place of the message";
    Json data;
    ASSERT_TRUE(qv::ParseJson(ed->TemplatePrinter()->DataJSON.toStdString(), data));
    EXPECT_EQ(data["main"]["单据编号"], "NO1") << "the saved bill was previewed";
    EXPECT_EQ(data["sub"].size(), 2u);
}

// Esc closes the preview, and the keyboard goes on where typing does: the grid cell of the bill previewed,
// the company box of the new bill that follows "保存并打印". Keys typed then land there.
TEST_F(BillPrint, EscClosesThePreviewAndTypingGoesOnInTheBill)
{
    // Sends key presses that carry only text, with key code 0, straight to the focus widget. It
    // returns that widget's object name so the test can see where typing went.
    auto typeIntoFocus = [](const QString& text) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus)
            return QString("(nothing has the focus)");
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(focus, &press);
        }
        return focus->objectName();
    };
    PreviewWatcher watcher;
    // Closing with Esc also checks that the preview reacts to the key.
    watcher.closeWithEsc = true;

    Open("out");
    FillBill();
    QTest::mouseClick(ed->findChild<TMyspButton*>("btn_print1"), Qt::LeftButton);
    ASSERT_TRUE(qvt::WaitFor([&] { return watcher.shown == 1 && ed->Lines().empty(); }));
    Settle();
    EXPECT_EQ(watcher.stayedAfterEsc, 0) << "Esc closes the preview";
    // The editor is made active again before typing, so the focus widget is looked up in it.
    QApplication::setActiveWindow(ed.get());
    QApplication::processEvents();
    EXPECT_EQ(typeIntoFocus(U("宏达")), "edt_company");
    EXPECT_EQ(Edit("edt_company")->text(), U("宏达"));

    FillBill();
    // Row 3 is the empty row after the two lines, and typing after the preview must land in its
    // cell editor.
    ed->GoToRowStart(3);
    Choose("打印预览");
    ASSERT_TRUE(qvt::WaitFor([&] { return watcher.shown == 2; }));
    Settle();
    EXPECT_EQ(watcher.stayedAfterEsc, 0);
    QApplication::setActiveWindow(ed.get());
    QApplication::processEvents();
    typeIntoFocus(U("垫"));
    ASSERT_NE(ed->Grid()->cellEditor(), nullptr);
    EXPECT_EQ(ed->Grid()->cellEditor()->text(), U("垫"));
    EXPECT_EQ(ed->CurrentRow(), 3);
}

TEST_F(BillPrint, AFailedTemplateAfterSaveAndPrintKeepsTheSavedBill)
{
    // Every template request fails in this test.
    api.reply("Xprint.tplGet", Fail("加载失败了"));
    Open("out");
    FillBill();
    QTest::mouseClick(ed->findChild<TMyspButton*>("btn_print1"), Qt::LeftButton);
    ASSERT_TRUE(WaitMessage(U("加载失败了")));
    Settle();
    // The save was answered, so the editor keeps the saved uid and its lines, and no new bill is
    // started.
    EXPECT_EQ(ed->BillUid(), QStringLiteral("UID1"));
    EXPECT_EQ(ed->Lines().size(), 2u);
    QTest::mouseClick(ed->findChild<TMyspButton*>("btn_save_top"), Qt::LeftButton);
    ASSERT_TRUE(qvt::WaitFor([&] { return api.count("Xbill.save") == 2; }));
    EXPECT_EQ(api.requests("Xbill.save")[1].value("bill_uid"), "UID1") << "a further save updates the same bill";
}

TEST_F(BillPrint, OnePrintActionAtATime)
{
    Open("out");
    FillBill();
    // Template requests are held unanswered until released, which keeps the first preview busy.
    api.hold("Xprint.tplGet");
    auto* print1 = ed->findChild<TMyspButton*>("btn_print1");
    Choose("打印预览");
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    EXPECT_TRUE(ed->PrintBusy());
    EXPECT_FALSE(print1->isEnabled());
    // While the preview is busy, a second preview, a reset and a save that prints are all dropped.
    Choose("打印预览");
    Choose("恢复默认模板");
    ed->SaveBill(true);
    // Twenty passes of event processing give any dropped action the chance to send its request.
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    // heldCount counts every request ever held. It stays at 1 here and rises to 2 and 3 below,
    // even after releases.
    EXPECT_EQ(api.heldCount(), 1u);
    EXPECT_EQ(api.count("Xprint.tplReset"), 0u);
    EXPECT_EQ(api.count("Xbill.save"), 0u);
    EXPECT_TRUE(session->messages.isEmpty()) << "ignored, not asked";

    PreviewWatcher watcher;
    // Releases the first held request, the preview's template.
    api.release(0);
    ASSERT_TRUE(qvt::WaitFor([&] { return watcher.shown == 1; }));
    Settle();
    EXPECT_TRUE(print1->isEnabled());
    EXPECT_EQ(watcher.shown, 1);

    // While a save that prints is on its way, the menu's print actions wait their turn too.
    api.hold("Xbill.save");
    QTest::mouseClick(print1, Qt::LeftButton);
    // The held save counts as the second held request.
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 2; }));
    Choose("打印预览");
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    // The menu preview chosen during the save sent nothing.
    EXPECT_EQ(api.count("Xprint.tplGet"), 1u);
    api.release(1);
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 3; })) << "the template request after the save";
    api.release(2);
    ASSERT_TRUE(qvt::WaitFor([&] { return watcher.shown == 2; }));
    Settle();
    // There are two template requests in all: the first preview's and the one after the save. The
    // dropped menu preview was not queued for later.
    EXPECT_EQ(api.count("Xprint.tplGet"), 2u);
}

} // namespace
