/*
 * Lets the administrator manage members: the member list is on the left and an editor for account
 * fields and rights boxes is on the right. The first real show requests the rights catalogue. Its
 * reply rebuilds the check boxes and only then requests the member list, so summaries are built
 * against whatever catalogue is loaded at that point. Selecting a row fills the editor from
 * FMembers, whose entries match the list rows one to one. Save and delete go through SendSave, and
 * each success reloads the list. FEditUid is zero while adding and the member's id while editing,
 * and it chooses both the request and the input checks.
 */
#include "shell/u_sub_user.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>

#include "app/msgbox.h"
#include "app/palette.h"
#include "app/screenfit.h"
#include "controls/myspbutton.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Reads `key` as a string and returns `def` when JsonStr falls back to it.
QString Text(const qv::Json& obj, const char* key, const char* def = "")
{
    return QString::fromStdString(qv::JsonStr(obj, key, def));
}

using namespace qv::acct;

// SetCaptions swaps each of these pairs between adding (New) and editing a member (Member).
const char* const kInfoNew = "账号信息";
const char* const kInfoMember = "账号信息（成员）";
const char* const kPermNew = "权限设置（管理员默认全部，成员按需勾选）";
const char* const kPermMember = "权限设置（成员按需勾选）";
const char* const kHintNew = "新成员默认无权限，请勾选";
const char* const kHintMember = "修改密码：留空表示不修改";

TMyspButton* BoldButton(QWidget* parent, const char* name, const QString& text, const QRect& geo)
{
    TMyspButton* b = FormButton(parent, name, text, geo);
    b->setFont(FormFont(20, true));
    return b;
}

} // namespace

Tf_sub_user::Tf_sub_user(QWidget* parent)
    : TAccountDialog(parent)
{
    setObjectName("f_sub_user");
    BuildForm();
    qv::CentreOnMainForm(this);
}

Tf_sub_user::~Tf_sub_user() = default;

void Tf_sub_user::BuildForm()
{
    SetupForm(U("子用户管理"), 960, 740);
    QWidget* client = clientArea();
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;

    pnl_left = new QWidget(client);
    pnl_left->setObjectName("pnl_left");
    pnl_left->setGeometry(16, 16, 330, 668);
    auto* title = FormLabel(pnl_left, "lbl_left_title", U("账本成员"), QRect(16, 10, 298, 30));
    title->setFont(FormFont(21, true));

    ListView1 = new QTreeWidget(pnl_left);
    ListView1->setObjectName("ListView1");
    ListView1->setGeometry(16, 48, 298, 560);
    ListView1->setFont(FormFont(19));
    ListView1->setColumnCount(4);
    ListView1->setHeaderLabels({ U("用户名"), U("昵称"), U("角色"), U("权限") });
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->header()->setStretchLastSection(false);
    // The four columns fill the list; the rights column's full text is in its tooltip.
    ListView1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The widths add up to 298, the list's width, so with the last section not stretched and no
    // horizontal bar the four columns fill it exactly.
    const int widths[] = { 100, 78, 48, 72 };
    for (int i = 0; i < 4; ++i)
        ListView1->setColumnWidth(i, widths[i]);
    // This also fires on the clearSelection calls in btn_addClick and OnMemberSaveReply; those
    // reach ShowSelectedMember and reset the editor.
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &Tf_sub_user::ListView1SelectItem);

    btn_add = BoldButton(pnl_left, "btn_add", U("＋ 添加子用户"), QRect(16, 616, 298, 44));
    connect(btn_add, &TMyspButton::clicked, this, &Tf_sub_user::btn_addClick);

    pnl_right = new QWidget(client);
    pnl_right->setObjectName("pnl_right");
    pnl_right->setGeometry(358, 16, 546, 668);

    QWidget* info = FormGroup(pnl_right, "grp_info", U(kInfoNew), QRect(16, 12, 514, 150), &grp_info);
    FormLabel(info, "Label1", U("用户名："), QRect(20, 22, 96, 36), right);
    edt_user = FormEdit(info, "edt_user", QRect(122, 22, 190, 36), 30);
    FormLabel(info, "Label2", U("密码："), QRect(322, 22, 62, 36), right);
    edt_pwd = FormEdit(info, "edt_pwd", QRect(386, 22, 112, 36), 32, QString(), true);
    FormLabel(info, "Label3", U("昵称："), QRect(20, 74, 96, 36), right);
    edt_name = FormEdit(info, "edt_name", QRect(122, 74, 190, 36), 50);
    lbl_role_hint = FormLabel(info, "lbl_role_hint", U(kHintNew), QRect(322, 74, 176, 36));
    lbl_role_hint->setFont(FormFont(14));
    QPalette hp = lbl_role_hint->palette();
    hp.setColor(QPalette::WindowText, qv::pal::NoteGrey);
    lbl_role_hint->setPalette(hp);

    QWidget* perm = FormGroup(pnl_right, "grp_perm", U(kPermNew), QRect(16, 174, 514, 380), &grp_perm);
    pnl_perms = new QWidget(perm);
    pnl_perms->setObjectName("pnl_perms");
    // Stays empty until the catalogue reply creates the captions and boxes inside it.
    pnl_perms->setGeometry(12, 16, 490, 330);

    btn_save = BoldButton(pnl_right, "btn_save", U("保存子用户"), QRect(120, 570, 130, 44));
    connect(btn_save, &TMyspButton::clicked, this, &Tf_sub_user::btn_saveClick);
    btn_del = BoldButton(pnl_right, "btn_del", U("删除选中"), QRect(262, 570, 130, 44));
    connect(btn_del, &TMyspButton::clicked, this, &Tf_sub_user::btn_delClick);
    btn_close = new QPushButton(U("关闭"), pnl_right);
    btn_close->setObjectName("btn_close");
    btn_close->setGeometry(404, 570, 126, 44);
    btn_close->setFont(FormFont(20));
    btn_close->setCursor(Qt::PointingHandCursor);
    // Keeps Enter in a field from pressing 关闭 as the dialog's default button.
    btn_close->setAutoDefault(false);
    btn_close->setDefault(false);
    connect(btn_close, &QPushButton::clicked, this, &Tf_sub_user::btn_closeClick);

    // Starts in add mode. No boxes exist yet, so only the fields, captions and buttons are
    // touched.
    ResetMemberEditor(true);
}

void Tf_sub_user::Execute(QWidget* parent)
{
    Tf_sub_user dlg(parent);
    dlg.exec();
}

void Tf_sub_user::showEvent(QShowEvent* e)
{
    TAccountDialog::showEvent(e);
    // Spontaneous shows and any later show return early, so the catalogue is requested once per
    // dialog.
    if (e->spontaneous() || FShown)
        return;
    FShown = true;
    LoadPermissionCatalogue();
}

QStringList Tf_sub_user::Tail() const
{
    return { ApiTokenParam(), ApiTimeParam(), ApiTickParam() };
}

void Tf_sub_user::LoadPermissionCatalogue()
{
    // The reply may arrive after the dialog is gone, so the callback checks the guarded pointer
    // before use.
    QPointer<Tf_sub_user> self(this);
    Post(this, QStringList { "s=Xkuser.permissionList" } + Tail(), [self](const QString& reply) {
        if (self)
            self->OnPermissionListReply(reply);
    });
}

void Tf_sub_user::LoadMembers()
{
    // Only the answer to the latest request fills the list.
    const int seq = ++FMembersSeq;
    QPointer<Tf_sub_user> self(this);
    const bool sent = Post(this, QStringList { "s=Xkuser.listUsers" } + Tail(), [self, seq](const QString& reply) {
        if (self && seq == self->FMembersSeq)
            self->OnMembersReply(reply);
    });
    // If nothing was sent, the number is handed back. The equality check leaves the counter alone
    // if it has already moved on.
    if (!sent && seq == FMembersSeq)
        --FMembersSeq;
}

void Tf_sub_user::ClearPermissionControls()
{
    // Each box and caption is a child of pnl_perms; deleting it removes it from the panel as well.
    for (TPermItem& p : FPermItems)
        delete p.Box;
    FPermItems.clear();
    qDeleteAll(FGroupLabels);
    FGroupLabels.clear();
}

void Tf_sub_user::OnPermissionListReply(const QString& reply)
{
    const ReplyHead h = ReadReply(reply);
    auto data = h.root.find("data");
    const bool usable
        = h.ok() && data != h.root.end() && data->is_object() && data->contains("items") && (*data)["items"].is_array();
    // If the reply is unusable, the old boxes stay. The member list is still requested and the
    // editor is still reset.
    if (usable) {
        ClearPermissionControls();
        FPermItems = qv::subuser::ParseCatalogue((*data)["items"]);
        // Layout example: the first caption sits at y=6 and its boxes at y=40. The next caption
        // sits at 40 + 40 = 80, with its boxes at 114.
        int y = 6;
        int column = 0;
        bool haveGroup = false;
        QString group;
        for (TPermItem& p : FPermItems) {
            // A caption starts each run of equal consecutive groups. A group that shows up again
            // later in the catalogue gets a second caption.
            if (!haveGroup || p.Group != group) {
                if (haveGroup)
                    y += 40;
                auto* caption = new QLabel(p.Group, pnl_perms);
                caption->setObjectName("lbl_group");
                caption->setFont(FormFont(19, true));
                QPalette cp = caption->palette();
                cp.setColor(QPalette::WindowText, qv::pal::TitleBand);
                caption->setPalette(cp);
                caption->move(8, y);
                caption->adjustSize();
                // The panel is already visible when the reply arrives, so widgets created now stay
                // hidden unless shown.
                caption->show();
                FGroupLabels.push_back(caption);
                y += 34;
                column = 0;
                group = p.Group;
                haveGroup = true;
            }
            // One row per group, as many boxes as it has.
            p.Box = new QCheckBox(p.Name, pnl_perms);
            p.Box->setObjectName("chk_" + p.Code);
            p.Box->setFont(FormFont(19));
            // Box x = 8 + 115 × column, which gives 8, 123, 238 and 353 for the first four boxes.
            p.Box->setGeometry(8 + 115 * column, y, 105, 29);
            p.Box->show();
            ++column;
        }
    }
    LoadMembers();
    // New boxes start unchecked and enabled, and the editor returns to add mode even if a member
    // was being edited.
    ResetMemberEditor(true);
}

void Tf_sub_user::OnMembersReply(const QString& reply)
{
    const ReplyHead h = ReadReply(reply);
    // On failure, FMembers and the list rows keep their old contents.
    if (!h.ok()) {
        qv::ShowInfo(this, h.msg.isEmpty() ? U("获取成员列表失败") : h.msg);
        return;
    }
    // Cleared before the shape check. A reply without an items array returns here with FMembers
    // empty, and ShowSelectedMember then treats any selection as none.
    FMembers.reset();
    auto data = h.root.find("data");
    if (data == h.root.end() || !data->is_object() || !data->contains("items") || !(*data)["items"].is_array())
        return;
    qv::Json members = (*data)["items"];
    // Administrators are never listed.
    for (size_t i = members.size(); i-- > 0;)
        if (Text(members[i], "role", "2") == "1")
            members.erase(i);
    // From here on, FMembers index i matches list row i, which ShowSelectedMember relies on.
    FMembers = std::move(members);
    FillMemberList();
}

void Tf_sub_user::FillMemberList()
{
    // Suppresses ShowSelectedMember while clear and the additions change the selection.
    FFilling = true;
    ListView1->clear();
    if (FMembers) {
        for (const qv::Json& m : *FMembers) {
            const QString summary = qv::subuser::PermissionSummary(FPermItems, qv::subuser::MemberPermissionCsv(m));
            auto* item
                = new QTreeWidgetItem(QStringList { Text(m, "username"), Text(m, "nickname"), U("成员"), summary });
            item->setToolTip(3, summary);
            ListView1->addTopLevelItem(item);
        }
    }
    FFilling = false;
}

void Tf_sub_user::ListView1SelectItem()
{
    ShowSelectedMember();
}

void Tf_sub_user::SetCaptions(bool member)
{
    grp_info->setTitle(U(member ? kInfoMember : kInfoNew));
    grp_perm->setTitle(U(member ? kPermMember : kPermNew));
    lbl_role_hint->setText(U(member ? kHintMember : kHintNew));
}

void Tf_sub_user::UpdateButtons()
{
    // A save or delete in flight holds both until its reply.
    btn_save->setEnabled(FSaveAllowed && busy() == 0);
    btn_del->setEnabled(FDelAllowed && busy() == 0);
}

void Tf_sub_user::ResetMemberEditor(bool enable)
{
    // Zero puts the editor in add mode, so saving sends addUser.
    FEditUid = 0;
    // `enable` controls the username field and the boxes. Password and nickname keep their enabled
    // state, and ShowSelectedMember enables them explicitly.
    edt_user->setEnabled(enable);
    edt_user->clear();
    edt_pwd->clear();
    edt_name->clear();
    SetCaptions(false);
    for (TPermItem& p : FPermItems) {
        p.Box->setChecked(false);
        p.Box->setEnabled(enable);
    }
    // In add mode saving is allowed but deleting is not.
    FSaveAllowed = true;
    FDelAllowed = false;
    UpdateButtons();
}

void Tf_sub_user::ShowSelectedMember()
{
    if (FFilling)
        return;
    const QList<QTreeWidgetItem*> sel = ListView1->selectedItems();
    const int row = sel.isEmpty() ? -1 : ListView1->indexOfTopLevelItem(sel.first());
    // No selection, no members or a row beyond FMembers all fall back to add mode.
    if (row < 0 || !FMembers || row >= static_cast<int>(FMembers->size())) {
        ResetMemberEditor(true);
        return;
    }
    const qv::Json& m = (*FMembers)[static_cast<size_t>(row)];
    bool isNumber = false;
    // A missing or non-numeric user_id gives 0, and a save then takes the addUser path.
    const int uid = Text(m, "user_id", "0").toInt(&isNumber);
    FEditUid = isNumber ? uid : 0;
    edt_user->setText(Text(m, "username"));
    edt_user->setEnabled(false);
    edt_name->setText(Text(m, "nickname"));
    edt_pwd->clear();
    SetCaptions(true);
    edt_name->setEnabled(true);
    edt_pwd->setEnabled(true);
    for (TPermItem& p : FPermItems)
        p.Box->setEnabled(true);
    FSaveAllowed = true;
    FDelAllowed = true;
    UpdateButtons();
    // Boxes are checked only after they have been enabled, from the member's permissions array.
    ApplyPermissionText(qv::subuser::MemberPermissionCsv(m));
}

void Tf_sub_user::ApplyPermissionText(const QString& text)
{
    const QVector<bool> marks = qv::subuser::PermissionMarks(FPermItems, text);
    // marks has one entry per catalogue item, so the indexes line up.
    for (int i = 0; i < FPermItems.size(); ++i)
        FPermItems[i].Box->setChecked(marks[i]);
}

QString Tf_sub_user::CheckedPermissionCsv() const
{
    QStringList codes;
    for (const TPermItem& p : FPermItems)
        if (p.Box->isChecked())
            codes << p.Code;
    // Codes come out in catalogue order; no checked box gives an empty string.
    return codes.join(',');
}

void Tf_sub_user::btn_addClick()
{
    ListView1->clearSelection();
    // clearSelection resets the editor only if a row was selected. This call covers the case where
    // nothing was.
    ResetMemberEditor(true);
    edt_user->setFocus();
}

FormCheck Tf_sub_user::CheckInput() const
{
    // Adding requires both username and password to reach kMinBytes after trimming. The nickname
    // is never checked.
    if (FEditUid == 0) {
        if (TrimmedBytes(edt_user->text()) < kMinBytes)
            return { U("用户名至少6位"), edt_user };
        if (TrimmedBytes(edt_pwd->text()) < kMinBytes)
            return { U("密码至少6位"), edt_pwd };
        return {};
    }
    // When editing, a blank password means no change, but a non-blank one must still reach
    // kMinBytes.
    const QString pwd = Trimmed(edt_pwd->text());
    if (!pwd.isEmpty() && TrimmedBytes(pwd) < kMinBytes)
        return { U("新密码至少6位，留空表示不修改"), edt_pwd };
    return {};
}

void Tf_sub_user::btn_saveClick()
{
    if (!ReadyToSend(btn_save, CheckInput()))
        return;
    const QString nick = "n=" + Trimmed(edt_name->text());
    const QString rights = "ps=" + CheckedPermissionCsv();
    const QString pwd = Trimmed(edt_pwd->text());
    if (FEditUid == 0) {
        // addUser always carries ps=, which is empty when no box is checked.
        SendSave(
            QStringList { "s=Xkuser.addUser", "u=" + Trimmed(edt_user->text()), "p=" + pwd, nick, rights } + Tail());
        return;
    }
    // n= is always sent, so a cleared nickname is sent as empty.
    QStringList params { "s=Xkuser.editUser", "uid=" + QString::number(FEditUid), nick };
    if (!pwd.isEmpty())
        params << "p=" + pwd;
    // Without the catalogue no box shows what the member holds; an empty "ps=" would take every right away,
    // and without "ps=" the server keeps them.
    if (!FPermItems.isEmpty())
        params << rights;
    SendSave(params + Tail());
}

void Tf_sub_user::btn_delClick()
{
    // Guards direct calls while the button is disabled, such as in add mode or during a request.
    if (!btn_del->isEnabled())
        return;
    if (ListView1->selectedItems().isEmpty()) {
        qv::ShowInfo(this, U("请选择一个成员子账号后再删除"));
        return;
    }
    // In edit mode the name comes from the disabled username field, which holds the selected
    // member's username.
    if (!qv::AskYesNo(this, U("确定删除子账号“") + edt_user->text() + U("”吗？删除后该账号将无法登录。")))
        return;
    SendSave(QStringList { "s=Xkuser.delUser", "uid=" + QString::number(FEditUid) } + Tail());
}

void Tf_sub_user::SendSave(const QStringList& params)
{
    // Held until the reply: a second click would add the member twice or act on a stale selection.
    Send(params, nullptr, [this](const QString& reply) { OnMemberSaveReply(reply); });
    // Called after Send so busy() already counts this request.
    UpdateButtons();
}

void Tf_sub_user::OnMemberSaveReply(const QString& reply)
{
    // Re-evaluated first, on failure as well as on success.
    UpdateButtons();
    const ReplyHead h = ReadReply(reply);
    if (!h.ok()) {
        qv::ShowInfo(this, h.msg.isEmpty() ? U("操作失败") : h.msg);
        return;
    }
    QString msg = h.msg;
    auto data = h.root.find("data");
    // The message comes from the reply head, else from data.msg, else the default text.
    if (msg.isEmpty() && data != h.root.end() && data->is_object())
        msg = Text(*data, "msg");
    qv::ShowInfo(this, msg.isEmpty() ? U("操作成功") : msg);
    ListView1->clearSelection();
    // After a success the selection is cleared, the editor goes back to add mode and the list is
    // fetched again.
    ResetMemberEditor(true);
    LoadMembers();
}

void Tf_sub_user::btn_closeClick()
{
    // Closing through this button is refused while a request is pending.
    if (busy() > 0)
        return;
    accept();
}
