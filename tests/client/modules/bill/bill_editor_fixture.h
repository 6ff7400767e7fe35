#pragma once
// The bill editor shown against the scripted API server, with pickers answered by the test, and the keys and
// clicks a user would give it. Shared by the bill editor's widget tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <deque>
#include <memory>

#include "client/test_bill_fake.h"
#include "controls/myspbutton.h"
#include "modules/bill/billgridview.h"
#include "modules/bill/u_bill.h"

namespace billtest {

using qv::Json;

inline QString U(const char* s)
{
    return QString::fromUtf8(s);
}

class TestBill : public Tf_bill
{
public:
    std::deque<Json> goods; // answers of the goods picker, in turn; empty: cancelled
    std::deque<Json> companies; // answers of the company picker
    int goodsPicks = 0;

    std::unique_ptr<Json> PickGoods() override
    {
        ++goodsPicks;
        if (goods.empty())
            return nullptr;
        auto g = std::make_unique<Json>(goods.front());
        goods.pop_front();
        return g;
    }
    std::unique_ptr<Json> PickCompany() override
    {
        if (companies.empty())
            return nullptr;
        auto c = std::make_unique<Json>(companies.front());
        companies.pop_front();
        return c;
    }

    template <class T = QLineEdit> T* get(const char* name) const { return findChild<T*>(name); }
};

class BillEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        api.reply("Xbill.fieldGet", Fail("未知的接口", 404));
        api.reply("Xbill.newNo", Ok(Json { { "bill_no", "XS001" } }));
        api.reply("Xgoods.pick", GoodsReply({}));
        api.reply("Xbill.save", Ok(Json { { "bill_uid", "NEWUID" }, { "bill_no", "XS001" } }));
        StartSession();
    }
    void TearDown() override
    {
        ed.reset();
        session.reset();
    }
    void StartSession(std::vector<std::string> roles = { "99" }, std::vector<std::string> perms = { "*" })
    {
        ed.reset();
        session.reset();
        session = std::make_unique<Session>(api.url(), std::move(roles), std::move(perms));
    }

    // A new bill of `type` (or the bill `uid`), shown and, for a new bill, with its number in.
    void Open(const QString& type = "out", const QString& uid = QString())
    {
        ed = std::make_unique<TestBill>();
        if (uid.isEmpty())
            ed->SetBillType(type);
        else
            ed->SetBillToOpen(uid, type);
        ed->show();
        QApplication::setActiveWindow(ed.get());
        if (uid.isEmpty()) {
            ASSERT_TRUE(qvt::WaitFor([&] { return !ed->get("edt_billno")->text().isEmpty(); }));
        }
    }

    // Makes the editor the active window, and waits until the window system has said so too: keys sent to
    // "whatever has the focus" go to the focus window, and an activation still on its way would move it later.
    void Activate()
    {
        ed->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return ed->isActiveWindow() && QGuiApplication::focusWindow() == ed->windowHandle(); }));
        QApplication::processEvents();
    }

    TBillGridView* grid() const { return ed->Grid(); }
    QWidget* keyTarget() const { return grid()->cellEditor() ? static_cast<QWidget*>(grid()->cellEditor()) : grid(); }
    // Key presses carrying text, one per character (QTest's own helper takes only Latin-1).
    void Type(const QString& text)
    {
        for (const QChar c : text) {
            QKeyEvent press(
                QEvent::KeyPress, c.unicode() < 128 ? QChar(c).toUpper().unicode() : 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(keyTarget(), &press);
            QKeyEvent release(
                QEvent::KeyRelease, c.unicode() < 128 ? QChar(c).toUpper().unicode() : 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(keyTarget(), &release);
        }
    }
    void Key(Qt::Key k) { QTest::keyClick(keyTarget(), k); }
    void Click(const char* button) { QTest::mouseClick(ed->get<TMyspButton>(button), Qt::LeftButton); }

    // Waits until the server has seen `n` requests of `action`.
    void WaitRequests(const std::string& action, size_t n)
    {
        ASSERT_TRUE(qvt::WaitFor([&] { return api.count(action) >= n; })) << action;
    }
    Json SentItems(size_t i = 0)
    {
        Json items;
        EXPECT_TRUE(qv::ParseJson(api.requests("Xbill.save").at(i).value("items"), items));
        return items;
    }

    FakeApi api;
    std::unique_ptr<Session> session;
    std::unique_ptr<TestBill> ed;
};

inline const std::vector<std::string> kTail = { "token", "t", "r", "sign" };

inline std::vector<std::string> Names(std::vector<std::string> head)
{
    head.insert(head.end(), kTail.begin(), kTail.end());
    return head;
}

} // namespace billtest
