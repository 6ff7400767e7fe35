// The sub-account dialog against a scripted server: the rights summary and marks, check boxes built from
// the catalogue, the member list without administrators and only from the latest request, the editor's two
// states, the add, edit and delete requests, their replies, and saves held until their reply.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/u_data.h"
#include "controls/myspbutton.h"
#include "shell/u_sub_user.h"
#include "support/fakeapi.h"

namespace {

using qv::Json;
using qvt::ApiRequest;
using qvt::Fail;
using qvt::Ok;

// Builds the QString from UTF-8 bytes, so Chinese captions compare as text.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// The expected field names, in request-line order.
std::vector<std::string> Names(std::initializer_list<const char*> n)
{
    return std::vector<std::string>(n.begin(), n.end());
}

// One catalogue entry: code, display name and group caption.
Json Right(const char* code, const char* name, const char* group)
{
    return Json { { "code", code }, { "name", name }, { "group", group } };
}

// The server's catalogue: four groups of four.
Json Catalogue()
{
    // 16 entries, group-major: index = group × 4 + action. For example, 4 is xs:view and 13 is
    // jc:add. Codes read "group:action".
    Json items = Json::array();
    const char* groups[][2] = { { "cg", "采购管理权限" }, { "xs", "销售管理权限" }, { "cw", "财务管理权限" },
        { "jc", "基础资料管理权限" } };
    const char* actions[][2] = { { "view", "浏览" }, { "add", "增加" }, { "edit", "修改" }, { "del", "删除" } };
    for (const auto& g : groups)
        for (const auto& a : actions)
            items.push_back(Right((std::string(g[0]) + ":" + a[0]).c_str(), a[1], g[1]));
    return items;
}

// Uses the dialog's own parser, so the tests see the same TPermItem list as the dialog.
QVector<TPermItem> Items(const Json& catalogue)
{
    return qv::subuser::ParseCatalogue(catalogue);
}

// role defaults to "2". The tests give role "1" to the administrator, whom the dialog leaves out
// of its list.
Json Member(int id, const char* user, const char* nick, Json perms, const char* role = "2")
{
    return Json { { "user_id", id }, { "username", user }, { "nickname", nick }, { "role", role },
        { "permissions", std::move(perms) } };
}

Json Members()
{
    // boss01 is role "1" and is filtered out. clerk01 holds five rights, and clerk02 has no
    // nickname and no rights.
    return Json::array({ Member(1, "boss01", "老板", Json::array({ "cg:view" }), "1"),
        Member(5, "clerk01", "小王", Json::array({ "cg:view", "cg:add", "cg:edit", "cg:del", "cw:view" })),
        Member(6, "clerk02", "", Json::array()) });
}

class SubUser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both replies are scripted before any dialog exists. A test that calls reply again before
        // Opened() replaces them.
        api.reply("Xkuser.permissionList", Ok(Json { { "items", Catalogue() } }));
        api.reply("Xkuser.listUsers", Ok(Json { { "items", Members() } }));
    }
    // Shown, with the catalogue and the member list answered.
    std::unique_ptr<Tf_sub_user> Opened()
    {
        // Waits for the first member-list request to be answered with the workers idle; the
        // catalogue request is sent before it.
        auto d = std::make_unique<Tf_sub_user>();
        d->show();
        EXPECT_TRUE(Settled(1));
        return d;
    }
    bool Settled(size_t lists)
    {
        // lists is the running total of member-list requests since the dialog opened. Settled(2)
        // therefore means one reload after the opening.
        return qvt::WaitFor([&] { return api.count("Xkuser.listUsers") >= lists && xhttp::ActiveWorkers() == 0; });
    }
    QStringList Row(const Tf_sub_user& d, int i) const
    {
        QStringList r;
        const QTreeWidgetItem* it = d.ListView1->topLevelItem(i);
        // Reads four columns and returns an empty list when the row does not exist.
        for (int c = 0; it && c < 4; ++c)
            r << it->text(c);
        return r;
    }
    QString Checked(const Tf_sub_user& d) const { return d.CheckedPermissionCsv(); }
    // Selecting the row drives the dialog's selection handling, which fills the editor.
    void Select(Tf_sub_user& d, int row) { d.ListView1->topLevelItem(row)->setSelected(true); }

    qvt::FakeApi api;
    qvt::FakeSession session { api.url() };
};

} // namespace

TEST(SubUserText, SummaryShortNamesAndMarks)
{
    // Summaries follow catalogue order, not the member's order, and use the short names shown.
    // Empty or blank-only text gives the no-rights text, but unknown codes give "". Codes are
    // split at commas without trimming, and matching is case-sensitive.
    const QVector<TPermItem> items = Items(Catalogue());
    const struct
    {
        const char* codes;
        const char* summary;
    } cases[] = {
        { "cg:view,cg:add,cg:edit,cg:del,cw:view", "采购(览增改删) 财务(览)" },
        { "cw:view,cg:add", "采购(增) 财务(览)" }, // catalogue order, not the member's
        { "  ", "无权限" },
        { "", "无权限" },
        { "zz:view", "" }, // nothing known
        { "cg:view, cg:add", "采购(览)" }, // blanks stay part of a code
        { "CG:VIEW", "" }, // case-sensitive
        { "jc:del,xx:view", "基础资料(删)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv::subuser::PermissionSummary(items, U(c.codes)), U(c.summary)) << c.codes;

    // One group listed apart in the catalogue gives two runs with the same caption; a missing group is
    // "其他权限".
    Json split = Json::array({ Right("a:1", "浏览", "采购管理权限"), Right("b:1", "增加", "销售管理权限"),
        Right("a:2", "删除", "采购管理权限"), Json { { "code", "z" }, { "name", "导出" } } });
    // The fourth entry has no "group", so the parser gives it the default caption.
    const QVector<TPermItem> s = Items(split);
    EXPECT_EQ(s[3].Group, U("其他权限"));
    // Adjacent entries of one group merge into one run, so a group that is split in the catalogue
    // yields two runs with the same caption.
    EXPECT_EQ(qv::subuser::PermissionSummary(s, "a:1,b:1,a:2,z"), U("采购(览) 销售(增) 采购(删) 其他权限(导出)"));
    EXPECT_EQ(qv::subuser::PermissionSummary(s, "a:1,a:2"), U("采购(览删)"));

    // Only a JSON array is read. A string, or a missing key, gives "".
    EXPECT_EQ(qv::subuser::MemberPermissionCsv(Json { { "permissions", { "a", "b" } } }), "a,b");
    EXPECT_EQ(qv::subuser::MemberPermissionCsv(Json { { "permissions", "a,b" } }), "");
    EXPECT_EQ(qv::subuser::MemberPermissionCsv(Json::object()), "");

    // Marks take a comma list or the text of a JSON array; unknown codes are skipped.
    const QVector<bool> marks = qv::subuser::PermissionMarks(items, R"(["cg:view", "xs:del","nope"])");
    QStringList marked;
    for (int i = 0; i < items.size(); ++i)
        if (marks[i])
            marked << items[i].Code;
    EXPECT_EQ(marked, (QStringList { "cg:view", "xs:del" }));
}

TEST_F(SubUser, OpensWithTheCatalogueThenTheMembers)
{
    auto d = Opened();
    // Exactly two requests on opening, the catalogue first.
    EXPECT_EQ(api.actions(), (std::vector<std::string> { "Xkuser.permissionList", "Xkuser.listUsers" }));
    const ApiRequest cat = api.requests("Xkuser.permissionList").at(0);
    EXPECT_EQ(cat.names(), Names({ "s", "token", "t", "r", "sign" }));
    EXPECT_EQ(cat.value("token"), "tok");

    // One caption per group and one box per right, a group's boxes in one row.
    ASSERT_EQ(d->PermItems().size(), 16);
    ASSERT_EQ(d->GroupLabels().size(), 4);
    EXPECT_EQ(d->GroupLabels()[1]->text(), U("销售管理权限"));
    // Captions sit at x=8, with groups 74 apart (6, 80). Boxes are 105×29, 34 below their caption
    // and 115 apart. Index 7 is group 1, action 3: x = 8 + 345 = 353, y = 80 + 34 = 114.
    EXPECT_EQ(d->GroupLabels()[0]->pos(), QPoint(8, 6));
    EXPECT_EQ(d->GroupLabels()[1]->pos(), QPoint(8, 80));
    EXPECT_EQ(d->PermItems()[0].Box->geometry(), QRect(8, 40, 105, 29));
    EXPECT_EQ(d->PermItems()[7].Box->geometry(), QRect(8 + 115 * 3, 114, 105, 29));
    EXPECT_EQ(d->PermItems()[5].Box->text(), U("增加"));
    const QRect panel = d->pnl_perms->rect();
    for (const TPermItem& p : d->PermItems())
        EXPECT_TRUE(panel.contains(p.Box->geometry())) << p.Code.toStdString();

    // Administrators are never listed.
    ASSERT_EQ(d->ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(Row(*d, 0), (QStringList { "clerk01", U("小王"), U("成员"), U("采购(览增改删) 财务(览)") }));
    EXPECT_EQ(Row(*d, 1), (QStringList { "clerk02", "", U("成员"), U("无权限") }));
    EXPECT_EQ(d->Members()->size(), 2u);
    // EditUid 0 is the new-member state: the name box is on, saving is on and deleting is off.
    EXPECT_EQ(d->EditUid(), 0);
    EXPECT_TRUE(d->edt_user->isEnabled());
    EXPECT_TRUE(d->btn_save->isEnabled());
    EXPECT_FALSE(d->btn_del->isEnabled());
}

TEST_F(SubUser, AFailedCatalogueIsSilentAndTheMembersStillCome)
{
    // Replaces the SetUp catalogue reply. Its failure shows no message, builds no boxes, and still
    // lets the member list load.
    api.reply("Xkuser.permissionList", Fail("出错了"));
    auto d = Opened();
    EXPECT_TRUE(d->PermItems().isEmpty());
    EXPECT_TRUE(session.messages.isEmpty());
    EXPECT_EQ(d->ListView1->topLevelItemCount(), 2);
    // With no catalogue no code is known, so the summary is "" rather than the no-rights text.
    EXPECT_EQ(Row(*d, 0).at(3), "") << "no catalogue: no known right";

    // A failed list shows its fallback text and leaves the earlier rows in place.
    api.reply("Xkuser.listUsers", R"({"ret":500,"data":{}})");
    d->LoadMembers();
    ASSERT_TRUE(Settled(2));
    EXPECT_EQ(session.messages, QStringList { U("获取成员列表失败") });
    EXPECT_EQ(d->ListView1->topLevelItemCount(), 2) << "the list stays as it was";
}

TEST_F(SubUser, OnlyTheLatestMemberListIsShown)
{
    auto d = Opened();
    std::string older; // the signature of the first of the two requests
    api.hold("Xkuser.listUsers");
    // Both reloads are held. The handler tells the two apart by their sign and names the listed
    // member after which request it answers.
    api.on("Xkuser.listUsers", [&](const ApiRequest& r) {
        Json items = Json::array({ Member(9, r.value("sign") == older ? "older01" : "newer01", "", Json::array()) });
        return Ok(Json { { "items", items } });
    });
    d->LoadMembers();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    older = api.requests("Xkuser.listUsers").back().value("sign");
    d->LoadMembers();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 2; }));
    // The newer reply is released first and shown; the older one, released after it, must not
    // replace it. Settled(3) counts the opening plus the two reloads.
    api.release(1);
    ASSERT_TRUE(qvt::WaitFor([&] { return Row(*d, 0).value(0) == "newer01"; }));
    api.release(0);
    ASSERT_TRUE(Settled(3));
    EXPECT_EQ(Row(*d, 0).value(0), "newer01");
}

TEST_F(SubUser, SelectingAMemberFillsTheEditor)
{
    auto d = Opened();
    // Selecting clerk01 enters edit mode. The name box goes off, the titles and hint change, and
    // the boxes tick from the member's codes.
    Select(*d, 0);
    EXPECT_EQ(d->EditUid(), 5);
    EXPECT_EQ(d->edt_user->text(), "clerk01");
    EXPECT_FALSE(d->edt_user->isEnabled());
    EXPECT_EQ(d->edt_name->text(), U("小王"));
    EXPECT_EQ(d->grp_info->title(), U("账号信息（成员）"));
    EXPECT_EQ(d->grp_perm->title(), U("权限设置（成员按需勾选）"));
    EXPECT_EQ(d->lbl_role_hint->text(), U("修改密码：留空表示不修改"));
    EXPECT_EQ(Checked(*d), "cg:view,cg:add,cg:edit,cg:del,cw:view");
    EXPECT_TRUE(d->btn_del->isEnabled());

    // Adding clears the selection and restores the new-member state with no box ticked.
    d->btn_addClick();
    EXPECT_TRUE(d->ListView1->selectedItems().isEmpty());
    EXPECT_EQ(d->EditUid(), 0);
    EXPECT_TRUE(d->edt_user->isEnabled());
    EXPECT_TRUE(d->edt_user->text().isEmpty());
    EXPECT_EQ(Checked(*d), "");
    EXPECT_EQ(d->grp_info->title(), U("账号信息"));
    EXPECT_EQ(d->grp_perm->title(), U("权限设置（管理员默认全部，成员按需勾选）"));
    EXPECT_EQ(d->lbl_role_hint->text(), U("新成员默认无权限，请勾选"));
    EXPECT_FALSE(d->btn_del->isEnabled());
}

TEST_F(SubUser, SaveChecks)
{
    auto d = Opened();
    struct Case
    {
        bool existing;
        const char* user;
        const char* pwd;
        const char* message; // nullptr: passes
        QLineEdit* Tf_sub_user::*focus;
    } cases[] = {
        { false, "abcde", "secret1", "用户名至少6位", &Tf_sub_user::edt_user },
        { false, " 张三 ", "secret1", nullptr, nullptr },
        { false, "abcdef", " 12345 ", "密码至少6位", &Tf_sub_user::edt_pwd },
        { true, "", "  ", nullptr, nullptr }, // empty password: unchanged
        { true, "", "12345", "新密码至少6位，留空表示不修改", &Tf_sub_user::edt_pwd },
        { true, "", "123456", nullptr, nullptr },
    };
    // Each case resets the editor by selecting or adding first.
    for (const Case& c : cases) {
        if (c.existing)
            Select(*d, 0);
        else
            d->btn_addClick();
        if (!c.existing)
            d->edt_user->setText(U(c.user));
        d->edt_pwd->setText(U(c.pwd));
        const qv::acct::FormCheck r = d->CheckInput();
        EXPECT_EQ(r.message, c.message ? U(c.message) : QString()) << c.user << "/" << c.pwd;
        if (c.focus) {
            EXPECT_EQ(r.focus, (*d).*c.focus);
        }
    }
}

TEST_F(SubUser, AddSendsTrimmedFieldsAndCheckedCodesAndIsHeldUntilItsReply)
{
    auto d = Opened();
    api.hold("Xkuser.addUser");
    // Ok's second argument is the top-level msg; it is left empty here, so the shown text must
    // come from data.msg.
    api.reply("Xkuser.addUser", Ok(Json { { "msg", "已添加" } }, ""));
    d->edt_user->setText(" helper01 ");
    d->edt_pwd->setText(" secret1 ");
    d->edt_name->setText(U(" 小李 "));
    // Boxes are ticked in the order 4, 0, 13, yet "ps" lists them in catalogue order: cg:view,
    // xs:view, jc:add.
    d->PermItems()[4].Box->setChecked(true);
    d->PermItems()[0].Box->setChecked(true);
    d->PermItems()[13].Box->setChecked(true);
    d->btn_saveClick();
    ASSERT_TRUE(qvt::WaitFor([&] { return api.heldCount() == 1; }));
    EXPECT_FALSE(d->btn_save->isEnabled());
    // While the reply is held, a second save, the close button and a reject are all ignored; only
    // one request goes out.
    d->btn_saveClick();
    d->btn_closeClick();
    d->reject();
    EXPECT_TRUE(d->isVisible());
    api.release(0);
    // A successful save reloads the list and returns the editor to the new-member state with
    // saving re-enabled.
    ASSERT_TRUE(Settled(2)) << "the list is asked again after the save";
    const std::vector<ApiRequest> sent = api.requests("Xkuser.addUser");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].names(), Names({ "s", "u", "p", "n", "ps", "token", "t", "r", "sign" }));
    // The name, password and nickname are sent trimmed.
    EXPECT_EQ(sent[0].value("u"), "helper01");
    EXPECT_EQ(sent[0].value("p"), "secret1");
    EXPECT_EQ(sent[0].value("n"), "小李");
    EXPECT_EQ(sent[0].value("ps"), "cg:view,xs:view,jc:add");
    // "msg" empty: "data"."msg".
    EXPECT_EQ(session.messages, QStringList { U("已添加") });
    EXPECT_EQ(d->EditUid(), 0);
    EXPECT_TRUE(d->edt_user->text().isEmpty());
    EXPECT_EQ(Checked(*d), "");
    EXPECT_TRUE(d->btn_save->isEnabled());
}

TEST_F(SubUser, EditSendsThePasswordOnlyWhenTyped)
{
    auto d = Opened();
    api.reply("Xkuser.editUser", Ok(Json::object(), ""));
    Select(*d, 0);
    d->edt_name->setText(U("小王王"));
    // Unticks cg:add, so the first edit's "ps" lacks it.
    d->PermItems()[1].Box->setChecked(false);
    d->btn_saveClick();
    ASSERT_TRUE(Settled(2));
    Select(*d, 1);
    d->edt_pwd->setText(" newpass1 ");
    d->btn_saveClick();
    ASSERT_TRUE(Settled(3));
    const std::vector<ApiRequest> sent = api.requests("Xkuser.editUser");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].names(), Names({ "s", "uid", "n", "ps", "token", "t", "r", "sign" }));
    EXPECT_EQ(sent[0].value("uid"), "5");
    EXPECT_EQ(sent[0].value("n"), "小王王");
    EXPECT_EQ(sent[0].value("ps"), "cg:view,cg:edit,cg:del,cw:view");
    // "p" is sent only when a password was typed, and it is trimmed. clerk02 has no rights, so
    // "ps" is empty. With no msg anywhere, the fallback success text is shown.
    EXPECT_EQ(sent[1].names(), Names({ "s", "uid", "n", "p", "ps", "token", "t", "r", "sign" }));
    EXPECT_EQ(sent[1].value("uid"), "6");
    EXPECT_EQ(sent[1].value("p"), "newpass1");
    EXPECT_EQ(sent[1].value("ps"), "");
    EXPECT_EQ(session.messages, (QStringList { U("操作成功"), U("操作成功") }));
}

TEST_F(SubUser, WithoutTheCatalogueAnEditKeepsTheMembersRights)
{
    // Without a catalogue an edit leaves "ps" out entirely, so the member's rights are not
    // overwritten, while an add still sends an empty "ps".
    api.reply("Xkuser.permissionList", Fail("出错了"));
    api.reply("Xkuser.editUser", Ok(Json::object(), ""));
    api.reply("Xkuser.addUser", Ok(Json::object(), ""));
    auto d = Opened();
    ASSERT_TRUE(d->PermItems().isEmpty());
    Select(*d, 0);
    d->edt_name->setText(U("小王王"));
    // mouseClick goes through the button's click signal rather than calling the handler.
    QTest::mouseClick(d->btn_save, Qt::LeftButton);
    ASSERT_TRUE(Settled(2));
    const std::vector<ApiRequest> sent = api.requests("Xkuser.editUser");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].names(), Names({ "s", "uid", "n", "token", "t", "r", "sign" })) << "no \"ps=\"";
    EXPECT_EQ(sent[0].value("uid"), "5");
    // A new member has no rights to keep: it is added with none.
    d->btn_addClick();
    d->edt_user->setText("clerk09");
    d->edt_pwd->setText("secret9");
    QTest::mouseClick(d->btn_save, Qt::LeftButton);
    ASSERT_TRUE(Settled(3));
    ASSERT_EQ(api.requests("Xkuser.addUser").size(), 1u);
    EXPECT_EQ(api.requests("Xkuser.addUser")[0].value("ps"), "");
}

TEST_F(SubUser, FailedSaveKeepsTheEditor)
{
    auto d = Opened();
    const struct
    {
        const char* reply;
        const char* message;
    } cases[] = { { R"({"ret":500,"data":{},"msg":"用户名已存在，请换一个"})", "用户名已存在，请换一个" },
        { R"({"ret":500,"data":{}})", "操作失败" }, { "<html>", "操作失败" } };
    Select(*d, 0);
    for (const auto& c : cases) {
        session.messages.clear();
        // The server's msg is shown; a reply without msg and unreadable text both give the
        // fallback. The editor keeps the member, and no reload is requested.
        d->OnMemberSaveReply(c.reply);
        EXPECT_EQ(session.messages, QStringList { U(c.message) });
        EXPECT_EQ(d->EditUid(), 5);
        EXPECT_EQ(d->edt_user->text(), "clerk01");
    }
    EXPECT_EQ(api.count("Xkuser.listUsers"), 1u);
}

TEST_F(SubUser, DeleteAsksFirst)
{
    auto d = Opened();
    api.reply("Xkuser.delUser", Ok(Json::object(), "子用户已删除"));
    Select(*d, 0);
    // session.answer scripts the reply to the confirmation. false sends nothing, true sends the
    // delete and then reloads.
    session.answer = false;
    d->btn_delClick();
    EXPECT_EQ(session.questions, QStringList { U("确定删除子账号“clerk01”吗？删除后该账号将无法登录。") });
    EXPECT_EQ(api.count("Xkuser.delUser"), 0u);

    session.answer = true;
    d->btn_delClick();
    ASSERT_TRUE(Settled(2));
    const ApiRequest sent = api.requests("Xkuser.delUser").at(0);
    EXPECT_EQ(sent.names(), Names({ "s", "uid", "token", "t", "r", "sign" }));
    EXPECT_EQ(sent.value("uid"), "5");
    EXPECT_EQ(session.messages, QStringList { U("子用户已删除") });
    // After the reload nothing is selected, so deleting is off again.
    EXPECT_FALSE(d->btn_del->isEnabled());

    // With nothing selected (the button is off; the handler still refuses).
    d->ListView1->clearSelection();
    session.messages.clear();
    // The button is forced on to reach the handler, which still refuses when no member is
    // selected.
    d->btn_del->setEnabled(true);
    d->btn_delClick();
    EXPECT_EQ(session.messages, QStringList { U("请选择一个成员子账号后再删除") });
}

TEST_F(SubUser, AListWithoutItemsKeepsTheRowsButForgetsTheMembers)
{
    auto d = Opened();
    // A success without "items" leaves the old rows on screen but clears Members() to nullopt.
    api.reply("Xkuser.listUsers", Ok(Json::object()));
    d->LoadMembers();
    ASSERT_TRUE(Settled(2));
    EXPECT_EQ(d->ListView1->topLevelItemCount(), 2);
    EXPECT_FALSE(d->Members().has_value());
    // The row has no member behind it, so the editor drops to the new-member state.
    Select(*d, 0);
    EXPECT_EQ(d->EditUid(), 0) << "selecting a row with no member behind it clears the editor";
    EXPECT_TRUE(d->edt_user->isEnabled());
}
