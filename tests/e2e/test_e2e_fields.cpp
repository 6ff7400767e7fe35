// Custom fields against the real server: the bill editor's column arrangement and its dialog's result are
// stored and laid out by the next editor; the bill list's dialog saves its fields without undoing the
// editor's arrangement; a member without any bill right cannot store the record.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "client/test_bill_fake.h"
#include "controls/listgrid.h"
#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "core/rights.h"
#include "modules/bill/billgridview.h"
#include "modules/bill/u_bill.h"
#include "modules/lists/u_billlist.h"
#include "modules/bill/u_fieldset.h"
#include "support/testserver.h"

using namespace qv::bill;
using qv::Json;

namespace {

// Decodes a UTF-8 literal into a QString, so the Chinese captions and titles compare as the same
// characters.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

class E2EFields : public ::testing::Test
{
protected:
    // Unlike the list tests, this setup sets no page size. Only the token is handed to sysmain()
    // for the client's requests.
    void SetUp() override
    {
        server.createAdmin("boss01", "secret123");
        client = std::make_unique<qvt::ApiClient>(server.url());
        token = client->login("boss01", "secret123");
        ASSERT_FALSE(token.empty());
        session = std::make_unique<billtest::Session>(QString::fromStdString(server.url()));
        sysmain()->Token = QString::fromStdString(token);
    }
    void TearDown() override
    {
        // Editor and list are released before the session they report through.
        ed.reset();
        list.reset();
        session.reset();
    }

    // The record as the server holds it now.
    Json Stored()
    {
        // Reads the field record directly from the server, independent of the client under test.
        // EXPECT, not ASSERT, is used because this returns a value, so a failed call still returns
        // r.data().
        qvt::ApiClient::Result r = client->call("Xbill.fieldGet", {}, token);
        EXPECT_EQ(r.ret(), "200") << r.text;
        return r.data();
    }
    // Idle means no HTTP worker is running and, if an editor exists, it is not busy saving field
    // settings. The `ed` check guards the null case.
    bool Idle() const { return xhttp::ActiveWorkers() == 0 && !(ed && ed->FieldSaveBusy()); }

    // Opens a purchase ("in") editor and waits until its field settings have arrived and nothing
    // is still in flight.
    void OpenEditor()
    {
        ed = std::make_unique<Tf_bill>();
        ed->SetBillType("in");
        ed->show();
        QApplication::setActiveWindow(ed.get());
        ASSERT_TRUE(qvt::WaitFor([&] { return ed->FieldSettings().loaded && Idle(); }));
    }
    void ReleaseOnHeader()
    {
        QHeaderView* h = ed->Grid()->horizontalHeader();
        // A left-button release on the header viewport, at x=20 and mid-height. The tests expect
        // this to make the editor store the current column order and widths.
        QTest::mouseRelease(h->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, h->height() / 2));
        QApplication::processEvents();
    }
    // Works the custom-field dialog with `act` once it is shown modally.
    std::shared_ptr<bool> AnswerDialog(QObject* owner, std::function<void(Tf_fieldset*)> act)
    {
        // The shared flag outlives the timer's lambda, so the caller can check afterwards that the
        // dialog actually appeared.
        auto shown = std::make_shared<bool>(false);
        // Parented to `owner`, the 5 ms timer is destroyed with it. Unlike the list tests' hooks,
        // it does not delete itself.
        auto* poll = new QTimer(owner);
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, shown, act] {
            auto* d = qobject_cast<Tf_fieldset*>(QApplication::activeModalWidget());
            if (!d)
                return;
            *shown = true;
            // Stopped before `act`, so a tick during `act` cannot run it twice.
            poll->stop();
            act(d);
        });
        poll->start();
        return shown;
    }
    static TMyPopItem* ItemOf(TMybtnPoP* pop, const char* caption)
    {
        for (int i = 0; i < pop->Items()->Count(); ++i)
            if (pop->Items()->Item(i)->Caption == U(caption))
                return pop->Items()->Item(i);
        // Returns nullptr when no item has the caption.
        return nullptr;
    }

    qvt::TestServer server;
    std::unique_ptr<qvt::ApiClient> client;
    std::string token;
    std::unique_ptr<billtest::Session> session;
    std::unique_ptr<Tf_bill> ed;
    std::unique_ptr<Tf_billlist> list;
};

TEST_F(E2EFields, TheEditorsArrangementAndFieldsAreStoredAndLaidOutNextTime)
{
    OpenEditor();
    EXPECT_TRUE(ed->findChild<QWidget*>("pnl_ext")->isVisible()) << "the five default header fields";
    QHeaderView* h = ed->Grid()->horizontalHeader();
    // Moves the remark column to visual position 2.
    h->moveSection(h->visualIndex(ColRemark), 2);
    ed->Grid()->setColumnWidth(ColName, 260);
    ReleaseOnHeader();
    // item_order lists column ids by visual position, so entry 2 must become ColRemark once the
    // header release has been stored.
    ASSERT_TRUE(qvt::WaitFor([&] { return Stored()["item_order"][2] == ColRemark && Idle(); }));
    EXPECT_EQ(Stored()["item_width"][ColName], 260);
    EXPECT_TRUE(session->messages.isEmpty());

    auto shown = AnswerDialog(ed.get(), [](Tf_fieldset* d) {
        // Unticks header fields 2 to 5, keeping the first, which gets a new title. The first line
        // field is retitled, and the fifth line field and the code column are hidden.
        for (int i = 1; i < 5; ++i)
            d->cb_h[i]->setChecked(false);
        d->ed_h[0]->setText(U("车号"));
        d->ed_i[0]->setText(U("颜色"));
        d->cb_i[4]->setChecked(false);
        d->cb_code->setChecked(false);
        QTest::mouseClick(d->btn_ok, Qt::LeftButton);
    });
    ItemOf(ed->findChild<TMybtnPoP*>("pop_set"), "自定义字段")->OnClick();
    // The flag is already true here because the modal dialog ran inside OnClick.
    ASSERT_TRUE(*shown);
    ASSERT_TRUE(qvt::WaitFor([&] { return session->messages.contains(U("字段设置已保存")) && Idle(); }));
    // Destroying the editor makes the next one read everything back from the server.
    ed.reset();

    OpenEditor();
    TBillGridView* g = ed->Grid();
    EXPECT_EQ(g->columnIdAt(2), ColRemark);
    EXPECT_EQ(g->columnWidth(ColName), 260);
    EXPECT_TRUE(g->isColumnHidden(ColCode));
    // ColExt1 + 4 is the fifth line field, which the dialog hid.
    EXPECT_TRUE(g->isColumnHidden(ColExt1 + 4));
    EXPECT_EQ(g->horizontalHeaderItem(ColExt1)->text(), U("颜色"));
    EXPECT_TRUE(ed->findChild<QWidget*>("pnl_ext")->isVisible());
    EXPECT_EQ(ed->findChild<QLabel*>("lab_ext1")->text(), U("车号"));
    // cb_h[1] governs the second header field, so edt_ext2 is hidden.
    EXPECT_FALSE(ed->findChild<QLineEdit*>("edt_ext2")->isVisible());
    // A reopened editor changes nothing by itself.
    EXPECT_FALSE(ed->LayoutTimer()->isActive());
}

TEST_F(E2EFields, TheListsDialogKeepsTheEditorsArrangement)
{
    list = std::make_unique<Tf_billlist>();
    QSignalSpy loaded(list->list(), &TPagedList::loaded);
    list->SetBillListType("out");
    // Waits for the first page of bills and for the list's own read of the field settings.
    ASSERT_TRUE(qvt::WaitFor([&] { return loaded.count() == 1 && list->FieldSettingsRead() && Idle(); }));

    // With the list open, the editor rearranges its grid.
    OpenEditor();
    QHeaderView* h = ed->Grid()->horizontalHeader();
    // Moves the quantity column to visual position 1 while the list is still open.
    h->moveSection(h->visualIndex(ColQty), 1);
    ReleaseOnHeader();
    ASSERT_TRUE(qvt::WaitFor([&] { return Stored()["item_order"][1] == ColQty && Idle(); }));
    ed.reset();
    // The arrangement is captured after the editor is gone, so nothing else writes it afterwards.
    const Json arranged = Stored()["item_order"];

    auto shown = AnswerDialog(list.get(), [](Tf_fieldset* d) {
        d->ed_h[1]->setText(U("合同号"));
        d->cb_h[3]->setChecked(false);
        QTest::mouseClick(d->btn_ok, Qt::LeftButton);
    });
    ItemOf(list->menu(), "自定义字段")->OnClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return *shown && session->messages.contains(U("字段设置已保存")) && Idle(); }));
    const Json d = Stored();
    EXPECT_EQ(d["header"][1], (Json { { "visible", 1 }, { "title", "合同号" } }));
    EXPECT_EQ(d["header"][3]["visible"], 0);
    // The list read its field settings before the editor rearranged the grid, yet its save keeps
    // the editor's newer item order.
    EXPECT_EQ(d["item_order"], arranged);
    const int e1 = list->grid()->columnOf("ext1");
    // In the list grid, header field i sits at column ext1 + (i - 1), so e1 + 1 is the second
    // field.
    EXPECT_EQ(list->grid()->model()->headerData(e1 + 1, Qt::Horizontal).toString(), U("合同号"));
    EXPECT_FALSE(list->grid()->isColumnVisible(e1 + 3));
}

TEST_F(E2EFields, AMemberWithoutBillRightsCannotStoreTheRecord)
{
    // This member holds only a finance view right, with no bill right.
    server.createMember("boss01", "cash01", "secret123", { "cw:view" });
    const std::string cash = client->login("cash01", "secret123");
    ASSERT_FALSE(cash.empty());
    sysmain()->Token = QString::fromStdString(cash);
    // The local roles and permissions match the member's, so the client sees the same rights the
    // server applies.
    sysmain()->Roles = { "0" };
    sysmain()->Permissions = { "cw:view" };
    OpenEditor();
    auto shown = AnswerDialog(ed.get(), [](Tf_fieldset* d) {
        d->cb_code->setChecked(false);
        QTest::mouseClick(d->btn_ok, Qt::LeftButton);
    });
    ItemOf(ed->findChild<TMybtnPoP*>("pop_set"), "自定义字段")->OnClick();
    ASSERT_TRUE(*shown);
    ASSERT_TRUE(qvt::WaitFor([&] { return !session->messages.isEmpty() && Idle(); }));
    EXPECT_EQ(session->messages.value(0), QString::fromUtf8(qv::kNoRightMessage));
    // The dialog unticked the code column, but the stored record still shows it, so the refused
    // save changed nothing.
    EXPECT_EQ(Stored()["code_visible"], 1);
}

} // namespace
