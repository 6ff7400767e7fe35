// The customers and suppliers page and its editor against the real server: an entry added through the
// editor, opened again and changed, a name taken refused in the open editor, paging by the rows-per-page
// setting with the keyword, and delete leaving the bills' company name as written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>

#include "client/test_list_fake.h"
#include "controls/listgrid.h"
#include "controls/myspbutton.h"
#include "modules/catalog/u_company.h"
#include "modules/catalog/u_company_edit.h"
#include "support/testserver.h"

namespace {

using qv::Json;

// Decodes a UTF-8 literal into a QString, so the non-ASCII texts typed into the editor and the
// expected labels and messages compare as the same characters.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

class E2ECompany : public ::testing::Test
{
protected:
    // Creates an admin and logs in twice over: once through the API client for direct server
    // calls, and once by handing the same token to sysmain() so the page's own requests run as
    // that admin. PerPage "20" sets the page size the paging test counts on.
    void SetUp() override
    {
        server.createAdmin("boss01", "secret123");
        client = std::make_unique<qvt::ApiClient>(server.url());
        token = client->login("boss01", "secret123");
        // An ASSERT in SetUp ends the test here when login fails, since every later call needs the
        // token.
        ASSERT_FALSE(token.empty());
        session = std::make_unique<listtest::Session>(QString::fromStdString(server.url()));
        sysmain()->Token = QString::fromStdString(token);
        sysmain()->PerPage = "20";
    }
    void TearDown() override
    {
        // The page and session are released in the reverse of their creation order. The server is
        // released last, as the first-declared member.
        page.reset();
        session.reset();
    }

    // The spy is attached before show(), so a load that showing starts is not missed. The wait
    // accepts exactly one load with no HTTP worker still running.
    void Open()
    {
        page = std::make_unique<Tf_company>();
        page->resize(1232, 780);
        loaded = std::make_unique<QSignalSpy>(page->list(), &TPagedList::loaded);
        page->show();
        ASSERT_TRUE(qvt::WaitFor([&] { return loaded->count() == 1 && xhttp::ActiveWorkers() == 0; }));
    }
    // The count is read before `act` because `act` may not return until a modal editor closes. Any
    // load after that raises the count. The result is false on timeout, so callers assert it.
    bool Query(const std::function<void()>& act)
    {
        const int before = int(loaded->count());
        act();
        return qvt::WaitFor([&] { return loaded->count() > before && xhttp::ActiveWorkers() == 0; });
    }
    // Arm this before the action that opens the editor, because that action blocks while the
    // dialog is modal. The 10 ms timer only fires inside the dialog's own event loop. The timer
    // has no parent and deletes itself after the first match.
    static void OnEditor(std::function<void(Tf_company_edit&)> act)
    {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, act] {
            auto* ed = qobject_cast<Tf_company_edit*>(QApplication::activeModalWidget());
            if (!ed)
                return;
            // The timer is stopped before `act` runs, so a tick during a nested event loop inside
            // `act` (for example, after clicking save) cannot run `act` a second time.
            poll->stop();
            poll->deleteLater();
            act(*ed);
        });
        poll->start(10);
    }
    QStringList Names() const
    {
        QStringList out;
        // Collects the display text of the "name" column, one entry per grid row, in row order.
        for (int r = 0; r < page->grid()->rowCount(); ++r)
            out << page->grid()->model()->displayText(r, page->grid()->columnOf("name"));
        return out;
    }
    void addCompany(const std::string& name, const std::string& contact = "")
    {
        qvt::ApiClient::Result r
            = client->call("Xjcom.save", { "id=0", "name=" + name, "contact=" + contact, "status=1" }, token);
        // A fatal assertion in a void helper returns only from the helper, not from the test.
        ASSERT_EQ(r.ret(), "200") << r.text;
    }

    qvt::TestServer server;
    std::unique_ptr<qvt::ApiClient> client;
    std::string token;
    std::unique_ptr<listtest::Session> session;
    std::unique_ptr<Tf_company> page;
    std::unique_ptr<QSignalSpy> loaded;
};

TEST_F(E2ECompany, AddOpenChangeAndDeleteThroughThePage)
{
    Open();
    OnEditor([](Tf_company_edit& ed) {
        ed.edt_name->setText(U(" 华东商贸 "));
        ed.edt_contact->setText(U("张三"));
        ed.edt_phone->setText("13800000000");
        ed.btn_save->click();
    });
    // btn_addClick returns only after the editor closes. Query then waits for the reload that
    // follows the save.
    ASSERT_TRUE(Query([&] { page->btn_addClick(); }));
    EXPECT_EQ(session->messages, QStringList { U("保存成功") });
    EXPECT_EQ(Names(), QStringList { U("华东商贸") });
    EXPECT_EQ(page->lab_total->text(), U("共 1 个单位"));

    QString shownPhone;
    // Reading the phone proves the reopened editor was filled from the stored record.
    OnEditor([&](Tf_company_edit& ed) {
        shownPhone = ed.edt_phone->text();
        ed.edt_address->setText(U("上海市"));
        ed.btn_save->click();
    });
    // The current row chooses which entry the edit button opens.
    page->grid()->setCurrentRow(0);
    ASSERT_TRUE(Query([&] { page->btn_editClick(); }));
    EXPECT_EQ(shownPhone, "13800000000");
    EXPECT_EQ(page->grid()->model()->displayText(0, page->grid()->columnOf("address")), U("上海市"));
    // Still one row in the companies table, so the second save updated the entry rather than
    // inserting a new one.
    EXPECT_EQ(server.queryValue("SELECT count(*) FROM companies"), "1");

    // A bill written to it keeps the name after the entry is deleted.
    const Json line = { { "goods_id", 0 }, { "code", "A1" }, { "name", "螺丝" }, { "price", 2 }, { "qty", 1 } };
    // The bill names the company only by its text in company_name. Every other header field is
    // sent empty, and the bill has a single line.
    ASSERT_EQ(client
                  ->call("Xbill.save",
                      { "bill_uid=", "type=out", "bill_no=XS1", "bill_date=2024-03-05", "company_name=华东商贸",
                          "receiver=", "tel=", "address=", "salesman=", "remark=", "ext1=", "ext2=", "ext3=", "ext4=",
                          "ext5=", "items=" + qv::DumpJson(Json::array({ line })) },
                      token)
                  .ret(),
        "200");
    // Cleared so that only the delete's messages are checked below.
    session->messages.clear();
    page->grid()->setCurrentRow(0);
    ASSERT_TRUE(Query([&] { page->btn_delClick(); }));
    EXPECT_EQ(session->questions, QStringList { U("确定删除单位“华东商贸”吗？已发生业务仍保留历史记录。") });
    EXPECT_EQ(session->messages, QStringList { U("删除成功") });
    EXPECT_TRUE(Names().isEmpty());
    // The bill still carries the company's name, as written, after the entry is gone.
    EXPECT_EQ(server.queryValue("SELECT company_name FROM bills"), "华东商贸");
}

TEST_F(E2ECompany, ATakenNameKeepsTheEditorOpen)
{
    // The entry is created through the API before the page opens, so the first load already lists
    // it.
    addCompany("华东商贸");
    Open();
    bool stayedOpen = false;
    OnEditor([&](Tf_company_edit& ed) {
        ed.edt_name->setText(U("华东商贸"));
        ed.btn_save->click();
        // Waits, with the editor as context, until a message has arrived, then calls back with
        // whether it did.
        qvt::WhenTrue(
            &ed, [this] { return !session->messages.isEmpty(); },
            [&ed, &stayedOpen](bool answered) {
                EXPECT_TRUE(answered);
                // After the refusal, the editor must still be showing with its save button usable
                // again.
                stayedOpen = ed.isVisible() && ed.btn_save->isEnabled();
                ed.btn_cancel->click();
                if (ed.isVisible())
                    ed.QDialog::done(QDialog::Rejected);
            });
    });
    // Called without Query because a refused save is not expected to reload the list.
    page->btn_addClick();
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(session->messages, QStringList { U("单位名称已存在") });
    EXPECT_EQ(server.queryValue("SELECT count(*) FROM companies"), "1");
}

TEST_F(E2ECompany, PagesFollowTheSettingAndTheKeywordNarrows)
{
    // Creates C00 to C44. Only C07 gets a contact, which the keyword search relies on.
    for (int i = 0; i < 45; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "C%02d", i);
        addCompany(name, i == 7 ? "李四" : "");
    }
    Open();
    EXPECT_EQ(page->grid()->rowCount(), 20);
    // 45 entries at 20 per page round up to 3 pages: 20, 20 and 5 rows.
    EXPECT_EQ(page->lab_page->text(), "1/3");
    ASSERT_TRUE(Query([&] { page->btn_nextClick(); }));
    ASSERT_TRUE(Query([&] { page->btn_nextClick(); }));
    EXPECT_EQ(Names(), (QStringList { "C40", "C41", "C42", "C43", "C44" }));
    // On the last page the next button is disabled.
    EXPECT_FALSE(page->btn_next->isEnabled());
    // The keyword is C07's contact, not any company's name, yet C07 is found.
    page->edt_keyword->setText(U("李四"));
    ASSERT_TRUE(Query([&] { page->btn_searchClick(); }));
    EXPECT_EQ(Names(), QStringList { "C07" });
    EXPECT_EQ(page->lab_page->text(), "1/1");
}

} // namespace
