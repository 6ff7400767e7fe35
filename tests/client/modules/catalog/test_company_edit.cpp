// The customer and supplier editor against a scripted server: how a listed entry and a new one open, the
// save lines in order with every text trimmed, id and status sent back as read and choosing the right, the
// name check, and the modal call telling whether it saved. (The reply and the save under way are the
// goods editor's, tested there.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include "app/u_data.h"
#include "client/test_list_fake.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "modules/catalog/u_company_edit.h"
#include "net/xhttp.h"
#include "support/testdirs.h"

namespace {

using listtest::ListApi;
using listtest::Ok;
using listtest::Request;
using qv::Json;

// Builds a QString from a UTF-8 literal, since the expected texts here are not ASCII.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// A listed entry as the server sends it, with id 5 and status 1. The tests compare what the editor
// shows and sends against these values.
Json Row()
{
    return Json { { "id", 5 }, { "name", "华东商贸" }, { "contact", "张三" }, { "phone", "13800000000" },
        { "address", "上海市" }, { "remark", "老客户" }, { "status", 1 } };
}

class CompanyEdit : public ::testing::Test
{
protected:
    // By default every save is answered with success and id 5. Individual tests replace this reply
    // to script a failure.
    void SetUp() override { api.reply("Xjcom.save", Ok(Json { { "id", 5 } }, "保存成功")); }

    // Prepare with nullptr opens the editor for a new entry, and with a row for that entry. show()
    // is needed so the focus and visibility checks mean something.
    std::unique_ptr<Tf_company_edit> Open(const Json* item)
    {
        auto d = std::make_unique<Tf_company_edit>();
        d->Prepare(item);
        d->show();
        return d;
    }
    std::vector<Request> Saves() const { return api.requests("Xjcom.save"); }
    // Records the number of saves and messages first, then resets xhttp's duplicate guard before
    // clicking. WaitFor returns true only once a new request has reached the server, a new message
    // has been shown and no worker is left running. This means the reply has been fully handled
    // when the caller checks the result.
    bool Save(Tf_company_edit& d)
    {
        const size_t before = Saves().size();
        const int msgs = int(session.messages.size());
        xhttp::ResetDuplicateGuard();
        d.btn_saveClick();
        return qvt::WaitFor(
            [&] { return Saves().size() > before && session.messages.size() > msgs && xhttp::ActiveWorkers() == 0; });
    }

    ListApi api;
    listtest::Session session { api.url() };
};

TEST_F(CompanyEdit, OpensWithTheEntryAndSavesTheLinesInOrder)
{
    const Json row = Row();
    auto d = Open(&row);
    EXPECT_EQ(d->windowTitle(), U("修改往来单位"));
    EXPECT_EQ(d->titleBar()->clientArea()->size(), QSize(560, 362));
    EXPECT_EQ(d->edt_name->text(), U("华东商贸"));
    EXPECT_EQ(d->edt_contact->text(), U("张三"));
    EXPECT_EQ(d->edt_phone->text(), "13800000000");
    EXPECT_EQ(d->edt_address->text(), U("上海市"));
    EXPECT_EQ(d->edt_remark->text(), U("老客户"));
    EXPECT_EQ(d->focusWidget(), d->edt_name);

    // Text with spaces around it, an empty contact and a remark led by a tab. The request shows
    // them trimmed, and the empty contact is still sent as an empty line.
    d->edt_name->setText(U("  华东商贸有限公司 "));
    d->edt_contact->setText("");
    d->edt_remark->setText(U("\t备注 "));
    ASSERT_TRUE(Save(*d));
    const Request r = Saves().back();
    EXPECT_EQ(r.names(),
        (std::vector<std::string> { "s", "id", "name", "contact", "phone", "address", "remark", "status", "save_key",
            "token", "t", "r", "sign" }));
    EXPECT_EQ(r.value("id"), "5");
    EXPECT_EQ(r.value("name"), "华东商贸有限公司");
    EXPECT_EQ(r.value("contact"), "");
    EXPECT_EQ(r.value("remark"), "备注");
    EXPECT_EQ(r.value("status"), "1");
    // A successful save accepts the dialog.
    EXPECT_EQ(d->result(), QDialog::Accepted);

    auto n = Open(nullptr);
    EXPECT_EQ(n->windowTitle(), U("新增往来单位"));
    EXPECT_EQ(n->edt_name->placeholderText(), U("必填"));
    n->edt_name->setText(U("华南五金"));
    ASSERT_TRUE(Save(*n));
    const Request s = Saves().back();
    // A new entry sends id 0 and status 1, and each optional field left empty is still sent, as an
    // empty value.
    EXPECT_EQ(s.value("id"), "0");
    EXPECT_EQ(s.value("status"), "1");
    for (const char* empty : { "contact", "phone", "address", "remark" })
        EXPECT_EQ(s.value(empty), "") << empty;
}

TEST_F(CompanyEdit, IdAndStatusGoBackAsReadAndChooseTheRight)
{
    // Each case gives the id and status read from the row, or null to leave the member out. It
    // also gives what the save must send and the right it must check. A numeric id counts as an
    // existing entry and needs jc:edit. A missing or non-numeric id sends 0, status 1, and needs
    // jc:add.
    const struct
    {
        Json id, status;
        const char *sentId, *sentStatus, *right;
    } cases[] = {
        { 5, 0, "5", "0", "jc:edit" },
        { Json(), Json(), "0", "1", "jc:add" },
        { "x", "y", "0", "1", "jc:add" },
    };
    for (const auto& c : cases) {
        Json row = Row();
        row.erase("id");
        row.erase("status");
        if (!c.id.is_null())
            row["id"] = c.id;
        if (!c.status.is_null())
            row["status"] = c.status;
        sysmain()->Roles = { "0" };
        // With role "0" and only the other right granted, the first click must be refused with the
        // no-permission message. Only then is the needed right granted and the save repeated.
        sysmain()->Permissions = { std::string(c.right) == "jc:add" ? "jc:edit" : "jc:add" };
        auto d = Open(&row);
        session.messages.clear();
        d->btn_saveClick();
        EXPECT_EQ(session.messages, QStringList { U("无权限操作，请联系账本管理员") }) << c.sentId;
        sysmain()->Permissions = { c.right };
        ASSERT_TRUE(Save(*d)) << c.sentId;
        EXPECT_EQ(Saves().back().value("id"), c.sentId);
        EXPECT_EQ(Saves().back().value("status"), c.sentStatus);
    }
    // One request per case, so the refused clicks sent nothing.
    EXPECT_EQ(Saves().size(), std::size(cases));
}

TEST_F(CompanyEdit, ANameIsNeededAndAFailureKeepsTheDialog)
{
    auto d = Open(nullptr);
    // A name of spaces alone counts as empty. Focus is put on the phone field first so the test
    // can show that the check moves focus back to the name.
    d->edt_name->setText("   ");
    d->edt_phone->setFocus();
    d->btn_saveClick();
    EXPECT_EQ(session.messages, QStringList { U("单位名称不能为空") });
    EXPECT_EQ(d->focusWidget(), d->edt_name);
    EXPECT_TRUE(Saves().empty());

    // A failure reply shows the server's message and leaves the dialog open, with the save button
    // enabled again and the typed name kept.
    api.reply("Xjcom.save", listtest::Fail("单位名称已存在"));
    d->edt_name->setText(U("华东商贸"));
    session.messages.clear();
    ASSERT_TRUE(Save(*d));
    EXPECT_EQ(session.messages, QStringList { U("单位名称已存在") });
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->btn_save->isEnabled());
    EXPECT_EQ(d->edt_name->text(), U("华东商贸"));

    // The next try of the same new record carries the same key: a save whose reply was lost is not made
    // twice. Another dialog has another key.
    session.messages.clear();
    ASSERT_TRUE(Save(*d));
    ASSERT_EQ(Saves().size(), 2u);
    // The save key is 32 characters long. The retry below reuses it exactly.
    EXPECT_EQ(Saves()[0].value("save_key").size(), 32u);
    EXPECT_EQ(Saves()[1].value("save_key"), Saves()[0].value("save_key"));
    auto other = Open(nullptr);
    other->edt_name->setText(U("华南五金"));
    ASSERT_TRUE(Save(*other));
    EXPECT_NE(Saves().back().value("save_key"), Saves()[0].value("save_key"));
}

TEST_F(CompanyEdit, ShowCompanyEditorRunsModallyAndTellsWhetherItSaved)
{
    // Queued to run inside the modal loop that ShowCompanyEditor enters. It fills in a name and
    // saves, so the call returns true.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<Tf_company_edit*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        d->edt_name->setText(U("华南五金"));
        d->btn_save->click();
    });
    EXPECT_TRUE(Tf_company_edit::ShowCompanyEditor(nullptr, nullptr));
    EXPECT_EQ(Saves().size(), 1u);
    const Json row = Row();
    // The second run opens the listed row and cancels, so the call returns false and the save
    // count stays at one.
    QTimer::singleShot(0, [] {
        if (auto* d = qobject_cast<Tf_company_edit*>(QApplication::activeModalWidget()))
            d->btn_cancel->click();
    });
    EXPECT_FALSE(Tf_company_edit::ShowCompanyEditor(nullptr, &row));
    EXPECT_EQ(Saves().size(), 1u);
}

} // namespace
