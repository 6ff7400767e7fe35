// The goods editor against a scripted server: how a listed record and a new one open, the custom-field edits
// and the dialog's growth, the save lines in order (prices, trimming, hidden fields, id and status sent
// back), the checks before sending, and the reply: OK only on success, one save at a time, no closing while
// it is under way, Enter and Esc doing nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "app/u_data.h"
#include "client/test_list_fake.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "modules/catalog/u_goods_edit.h"
#include "net/xhttp.h"
#include "support/testdirs.h"

namespace {

using listtest::ListApi;
using listtest::Ok;
using listtest::Request;
using qv::Json;

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Gives all five custom fields a hidden state and a numbered default title, then shows the listed
// ones, counted from 1. For example, Fields({2, 5}) shows fields 2 and 5 with titles ending in 2
// and 5.
TExtFieldCfgArr Fields(std::initializer_list<int> visible)
{
    TExtFieldCfgArr f;
    for (int i = 0; i < 5; ++i)
        f[size_t(i)] = TExtFieldCfg { false, U("自定义") + QString::number(i + 1) };
    for (int k : visible)
        f[size_t(k - 1)].Visible = true;
    return f;
}

Json Row()
{
    // The cost is a number with four decimals and the sale price a string. ext3 and ext4 are
    // empty, so the tests can see how each kind opens and is sent.
    return Json { { "id", 12 }, { "code", "A1" }, { "name", "螺丝" }, { "spec", "M3" }, { "unit", "个" },
        { "category", "五金" }, { "barcode", "690123" }, { "cost_price", 1.2345 }, { "sale_price", "2.5" },
        { "remark", "常用" }, { "ext1", "红" }, { "ext2", "大" }, { "ext3", "" }, { "ext4", "" }, { "ext5", "铁" },
        { "status", 1 } };
}

class GoodsEdit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sysmain()->PriceDec = 2;
        api.reply("Xgoods.save", Ok(Json { { "id", 12 }, { "code", "A1" } }, "保存成功"));
    }
    // The price decimals are a shared setting, so they are put back to 2 after each test.
    void TearDown() override { sysmain()->PriceDec = 2; }

    std::unique_ptr<Tf_goods_edit> Open(const Json* item, const TExtFieldCfgArr& fields = Fields({}))
    {
        auto d = std::make_unique<Tf_goods_edit>();
        d->Prepare(item, fields);
        d->show();
        return d;
    }
    std::vector<Request> Saves() const { return api.requests("Xgoods.save"); }
    // Saves and waits for the answer.
    bool Save(Tf_goods_edit& d)
    {
        const size_t before = Saves().size();
        const int msgs = int(session.messages.size());
        d.btn_saveClick();
        return qvt::WaitFor(
            [&] { return Saves().size() > before && session.messages.size() > msgs && xhttp::ActiveWorkers() == 0; });
    }
    // Drops token, t, r, sign and save_key, which vary per request. The remaining name=value lines
    // can then be compared exactly, in order.
    static std::vector<std::string> Lines(const Request& r)
    {
        std::vector<std::string> out;
        for (const auto& p : r.params)
            if (p.name != "token" && p.name != "t" && p.name != "r" && p.name != "sign" && p.name != "save_key")
                out.push_back(p.name + "=" + p.value);
        return out;
    }

    ListApi api;
    listtest::Session session { api.url() };
};

TEST_F(GoodsEdit, AListedRecordOpensWithItsValues)
{
    const Json row = Row();
    auto d = Open(&row, Fields({ 1, 3 }));
    EXPECT_EQ(d->windowTitle(), U("编辑商品"));
    EXPECT_EQ(d->RecordId(), 12);
    EXPECT_EQ(d->edt_code->text(), "A1");
    EXPECT_EQ(d->edt_name->text(), U("螺丝"));
    EXPECT_EQ(d->edt_barcode->text(), "690123");
    EXPECT_EQ(d->edt_cost->text(), "1.23"); // with the price decimals
    EXPECT_EQ(d->edt_sale->text(), "2.5");
    EXPECT_EQ(d->edt_remark->text(), U("常用"));
    // ExtEdit takes the field number from 1. It returns null for a hidden field, so fields 2 and 5
    // have no edit here.
    ASSERT_TRUE(d->ExtEdit(1) && d->ExtEdit(3));
    EXPECT_EQ(d->ExtEdit(1)->text(), U("红"));
    EXPECT_EQ(d->ExtEdit(3)->text(), "");
    EXPECT_EQ(d->ExtEdit(2), nullptr);
    EXPECT_EQ(d->ExtEdit(5), nullptr);

    // A new record starts with id 0 and status 1, and with empty name and price boxes.
    auto n = Open(nullptr);
    EXPECT_EQ(n->windowTitle(), U("新增商品"));
    EXPECT_EQ(n->RecordId(), 0);
    EXPECT_EQ(n->RecordStatus(), 1);
    EXPECT_EQ(n->edt_code->placeholderText(), U("留空自动生成"));
    EXPECT_TRUE(n->edt_name->text().isEmpty());
    EXPECT_TRUE(n->edt_cost->text().isEmpty());
}

TEST_F(GoodsEdit, CustomFieldsFillRowsAndTheDialogGrows)
{
    const struct
    {
        std::initializer_list<int> visible;
        int buttonsTop, clientHeight;
    } cases[] = {
        { {}, 330, 438 },
        { { 2, 5 }, 396, 504 },
        { { 1, 2, 3 }, 458, 566 },
        { { 1, 2, 3, 4, 5 }, 520, 628 },
    };
    for (const auto& c : cases) {
        auto d = Open(nullptr, Fields(c.visible));
        EXPECT_EQ(d->btn_save->y(), c.buttonsTop);
        EXPECT_EQ(d->btn_cancel->y(), c.buttonsTop);
        EXPECT_EQ(d->btn_save->geometry(), QRect(16, c.buttonsTop, 256, 50));
        EXPECT_EQ(d->btn_cancel->x(), 358);
        EXPECT_EQ(d->titleBar()->clientArea()->size(), QSize(637, c.clientHeight));
    }
    // Visible fields fill the rows in order, left then right.
    auto d = Open(nullptr, Fields({ 2, 5 }));
    ASSERT_TRUE(d->ExtEdit(2) && d->ExtEdit(5));
    EXPECT_EQ(d->ExtEdit(2)->geometry(), QRect(88, 332, 220, 38));
    EXPECT_EQ(d->ExtEdit(5)->geometry(), QRect(392, 332, 220, 38));
    EXPECT_EQ(d->ExtEdit(2)->maxLength(), 100);
    auto* label = d->findChild<QLabel*>("lab_ext5");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), U("自定义5："));
    EXPECT_EQ(label->x(), 310);
    // A long title keeps its whole text, in a smaller font where it must.
    TExtFieldCfgArr f = Fields({ 1 });
    f[0].Title = U("很长的自定义字段标题");
    d = Open(nullptr, f);
    label = d->findChild<QLabel*>("lab_ext1");
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), U("很长的自定义字段标题："));
    EXPECT_LT(label->font().pixelSize(), 19);
    EXPECT_EQ(label->toolTip(), label->text());
    EXPECT_LT(label->geometry().right(), d->ExtEdit(1)->x());
}

TEST_F(GoodsEdit, SaveSendsTheLinesInOrder)
{
    const Json row = Row();
    // Only fields 2 and 5 are shown. The row's ext1 is not sent, while ext2 goes out with its
    // stored value, untouched.
    auto d = Open(&row, Fields({ 2, 5 }));
    d->edt_name->setText(U("  螺丝钉 "));
    // "12.50" is sent as 12.5, and the name and ext5 go out trimmed.
    d->edt_cost->setText("12.50");
    d->ExtEdit(5)->setText(U(" 钢 "));
    ASSERT_TRUE(Save(*d));
    const Request r = Saves().back();
    EXPECT_EQ(r.names(),
        (std::vector<std::string> { "s", "id", "code", "name", "spec", "unit", "category", "barcode", "cost", "sale",
            "remark", "ext2", "ext5", "status", "save_key", "token", "t", "r", "sign" }));
    EXPECT_EQ(Lines(r),
        (std::vector<std::string> { "s=Xgoods.save", "id=12", "code=A1", "name=螺丝钉", "spec=M3", "unit=个",
            "category=五金", "barcode=690123", "cost=12.5", "sale=2.5", "remark=常用", "ext2=大", "ext5=钢",
            "status=1" }));
    // The token comes from the session the fixture built.
    EXPECT_EQ(r.value("token"), "tok");

    // Prices as numbers with the price decimals, 0 when empty; no custom field, no "ext".
    const struct
    {
        const char* typed;
        const char* sent;
    } prices[] = { { "12.50", "12.5" }, { "3.14159", "3.14" }, { "", "0" }, { "   ", "0" }, { " 8 ", "8" } };
    for (const auto& p : prices) {
        auto n = Open(nullptr);
        n->edt_name->setText(U("螺母"));
        n->edt_cost->setText(p.typed);
        n->edt_sale->setText(p.typed);
        // Every dialog in the loop sends the same name, so the guard is reset before each save.
        xhttp::ResetDuplicateGuard();
        ASSERT_TRUE(Save(*n)) << p.typed;
        const Request s = Saves().back();
        EXPECT_EQ(s.value("cost"), p.sent) << p.typed;
        EXPECT_EQ(s.value("sale"), p.sent) << p.typed;
        EXPECT_EQ(s.value("code"), "");
        EXPECT_EQ(s.value("id"), "0");
        // rfind("ext", 0) == 0 only when a name starts with "ext". With no visible fields, no ext
        // line may appear.
        for (const std::string& name : s.names())
            EXPECT_NE(name.rfind("ext", 0), 0u) << name;
    }
}

TEST_F(GoodsEdit, IdAndStatusGoBackAsReadAndChooseTheRight)
{
    const struct
    {
        Json id, status;
        const char *sentId, *sentStatus, *right;
    } cases[] = {
        { 12, 0, "12", "0", "jc:edit" },
        { "12", "1", "12", "1", "jc:edit" },
        { Json(), Json(), "0", "1", "jc:add" }, // members missing
        { "abc", "x", "0", "1", "jc:add" },
        { 7.5, 2, "0", "2", "jc:add" },
    };
    for (const auto& c : cases) {
        Json row = Row();
        row.erase("id");
        row.erase("status");
        if (!c.id.is_null())
            row["id"] = c.id;
        if (!c.status.is_null())
            row["status"] = c.status;
        // Only the right the save needs: the other one refuses.
        sysmain()->Roles = { "0" };
        sysmain()->Permissions = { std::string(c.right) == "jc:add" ? "jc:edit" : "jc:add" };
        auto d = Open(&row);
        session.messages.clear();
        d->btn_saveClick();
        EXPECT_EQ(session.messages, QStringList { U("无权限操作，请联系账本管理员") }) << c.sentId;
        sysmain()->Permissions = { c.right };
        xhttp::ResetDuplicateGuard();
        ASSERT_TRUE(Save(*d)) << c.sentId;
        EXPECT_EQ(Saves().back().value("id"), c.sentId);
        EXPECT_EQ(Saves().back().value("status"), c.sentStatus);
    }
    EXPECT_EQ(Saves().size(), std::size(cases));
}

TEST_F(GoodsEdit, ANameIsNeededBeforeAnythingIsSent)
{
    auto d = Open(nullptr);
    // An empty name, spaces alone and a lone tab all fail the check. Each time focus returns to
    // the name box from the code box, nothing is sent and the save button stays enabled.
    for (const char* name : { "", "   ", "\t" }) {
        d->edt_name->setText(name);
        d->edt_code->setFocus();
        session.messages.clear();
        d->btn_saveClick();
        EXPECT_EQ(session.messages, QStringList { U("商品名称不能为空") });
        EXPECT_EQ(d->focusWidget(), d->edt_name);
    }
    EXPECT_TRUE(Saves().empty());
    EXPECT_TRUE(d->btn_save->isEnabled());
}

TEST_F(GoodsEdit, AMistypedPriceIsRefusedNamingItsField)
{
    // Not saved as 0 with "保存成功": the field is named, focused, and nothing is sent.
    auto d = Open(nullptr);
    d->edt_name->setText(U("螺母"));
    // Letters mixed in, two points, a unit after the number, full-width digits and a value too
    // large for a double all count as not a number. Each is tried in one price box while the other
    // holds a valid 2.5.
    for (const char* typed : { "2l5", "abc", "1.2.3", "12元", "１２", "1e999" }) {
        for (const bool cost : { true, false }) {
            SCOPED_TRACE(std::string(typed) + (cost ? " cost" : " sale"));
            QLineEdit* bad = cost ? d->edt_cost : d->edt_sale;
            QLineEdit* good = cost ? d->edt_sale : d->edt_cost;
            bad->setText(typed);
            good->setText("2.5");
            d->edt_name->setFocus();
            session.messages.clear();
            // A real mouse click on the button, so the refusal is shown to happen on the button's
            // own click path too.
            QTest::mouseClick(d->btn_save, Qt::LeftButton);
            EXPECT_EQ(session.messages, QStringList { U(cost ? "进价必须是数字" : "售价必须是数字") });
            EXPECT_EQ(d->focusWidget(), bad);
        }
    }
    EXPECT_TRUE(Saves().empty());
    EXPECT_TRUE(d->btn_save->isEnabled());
}

TEST_F(GoodsEdit, TheReplyDecidesWhetherTheDialogCloses)
{
    const struct
    {
        std::string reply;
        QString shown;
        bool closes;
    } cases[] = {
        { Ok(Json { { "id", 1 } }, "已保存"), U("已保存"), true },
        { Ok(Json { { "msg", "数据里的话" } }), U("数据里的话"), true }, { Ok(Json::object()), U("保存成功"), true },
        { R"({"ret":"200"})", U("保存成功"), true }, { listtest::Fail("商品编码已存在"), U("商品编码已存在"), false },
        { R"({"ret":500,"data":{}})", U("保存失败"), false },
        { "not json", U("你的网络可能开小差了，请检查一下网络是否稳定1001"), false }, // the request layer's
    };
    for (const auto& c : cases) {
        api.reply("Xgoods.save", c.reply);
        auto d = Open(nullptr);
        d->edt_name->setText(U("螺母"));
        session.messages.clear();
        xhttp::ResetDuplicateGuard();
        ASSERT_TRUE(Save(*d));
        EXPECT_EQ(session.messages, QStringList { c.shown }) << c.reply;
        EXPECT_EQ(d->result() == QDialog::Accepted, c.closes) << c.reply;
        EXPECT_EQ(d->isVisible(), !c.closes) << c.reply;
        EXPECT_TRUE(d->btn_save->isEnabled());
        // On failure the dialog stays open with the typed name kept. In every case the save button
        // is enabled again.
        if (!c.closes) {
            EXPECT_EQ(d->edt_name->text(), U("螺母"));
        }
    }
}

TEST_F(GoodsEdit, OneSaveAtATimeAndNoClosingMeanwhile)
{
    // The save is held unanswered, so the test can act while it is under way: the button is
    // disabled and SaveInFlight reports true.
    api.hold("Xgoods.save");
    auto d = Open(nullptr);
    d->edt_name->setText(U("螺母"));
    d->btn_saveClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    EXPECT_FALSE(d->btn_save->isEnabled());
    EXPECT_TRUE(d->SaveInFlight());
    // A changed name with a second save, Cancel, close() and Esc are all ignored while the first
    // save is pending. The dialog is still visible even after queued events run.
    d->edt_name->setText(U("螺母2"));
    d->btn_saveClick();
    d->btn_cancel->click();
    d->close();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(d.get(), &esc);
    EXPECT_TRUE(d->isVisible());
    QCoreApplication::processEvents();
    EXPECT_TRUE(d->isVisible());
    // Releasing the reply closes the dialog as accepted, and only the first save ever reached the
    // server.
    api.release(0);
    ASSERT_TRUE(qvt::WaitFor([&] { return !d->isVisible() && xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(Saves().size(), 1u);
}

TEST_F(GoodsEdit, EnterAndEscDoNothingAndCancelSendsNothing)
{
    auto d = Open(nullptr);
    d->edt_name->setText(U("螺母"));
    d->edt_name->setFocus();
    // Return, Enter and Esc sent to the name box neither save nor close the dialog.
    for (int key : { Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape }) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(d->edt_name, &press);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(Saves().empty());
    // Cancel closes the dialog as rejected and sends nothing.
    d->btn_cancel->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_TRUE(Saves().empty());
}

TEST_F(GoodsEdit, ShowGoodsEditorRunsModallyAndTellsWhetherItSaved)
{
    // Runs inside the modal loop that ShowGoodsEditor enters. It fills in a name and saves, so the
    // call returns true.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<Tf_goods_edit*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        d->edt_name->setText(U("螺母"));
        d->btn_save->click();
    });
    EXPECT_TRUE(Tf_goods_edit::ShowGoodsEditor(nullptr, nullptr, Fields({})));
    EXPECT_EQ(Saves().size(), 1u);

    const Json row = Row();
    // Cancelling the listed record returns false without a new save. No modal widget is left open
    // afterwards.
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<Tf_goods_edit*>(QApplication::activeModalWidget()))
            d->btn_cancel->click();
    });
    EXPECT_FALSE(Tf_goods_edit::ShowGoodsEditor(nullptr, &row, Fields({})));
    EXPECT_EQ(Saves().size(), 1u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
