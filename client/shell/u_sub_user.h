#pragma once
// The ledger administrator's members: the list of member accounts with a short text of their rights, and an
// editor that adds, changes and deletes a member together with the rights it holds. The rights are the
// server's catalogue, one check box each, grouped under captions. The main window opens it for
// administrators only.
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

#include "core/json.h"
#include "shell/accountform.h"
#include "shell/u_sub_user_perm.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class TMyspButton;

class Tf_sub_user : public TAccountDialog
{
    Q_OBJECT
public:
    explicit Tf_sub_user(QWidget* parent = nullptr);
    ~Tf_sub_user() override;

    // Modal, centred over `parent` (the main window).
    static void Execute(QWidget* parent);

    void LoadPermissionCatalogue();
    void LoadMembers();
    void OnPermissionListReply(const QString& reply);
    void OnMembersReply(const QString& reply);
    void OnMemberSaveReply(const QString& reply);

    void ListView1SelectItem();
    void btn_addClick();
    void btn_saveClick();
    void btn_delClick();
    void btn_closeClick();
    void pnl_rightClick() { }

    // The checks of btn_saveClick in their order.
    qv::acct::FormCheck CheckInput() const;
    // The codes of the checked boxes in catalogue order, joined with ",".
    QString CheckedPermissionCsv() const;
    // Checks exactly the boxes `text` names (see qv::subuser::PermissionMarks).
    void ApplyPermissionText(const QString& text);
    void ResetMemberEditor(bool enable);
    void ShowSelectedMember();

    int EditUid() const { return FEditUid; }
    const QVector<TPermItem>& PermItems() const { return FPermItems; }
    const QVector<QLabel*>& GroupLabels() const { return FGroupLabels; }
    const std::optional<qv::Json>& Members() const { return FMembers; }

    QWidget* pnl_left = nullptr;
    QTreeWidget* ListView1 = nullptr;
    TMyspButton* btn_add = nullptr;
    QWidget* pnl_right = nullptr;
    QGroupBox* grp_info = nullptr;
    QLineEdit* edt_user = nullptr;
    QLineEdit* edt_pwd = nullptr;
    QLineEdit* edt_name = nullptr;
    QLabel* lbl_role_hint = nullptr;
    QGroupBox* grp_perm = nullptr;
    QWidget* pnl_perms = nullptr;
    TMyspButton* btn_save = nullptr;
    TMyspButton* btn_del = nullptr;
    QPushButton* btn_close = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void BuildForm();
    void ClearPermissionControls();
    void FillMemberList();
    void SetCaptions(bool member);
    void UpdateButtons();
    void SendSave(const QStringList& params);
    QStringList Tail() const; // "token=", "t=", "r="

    std::optional<qv::Json> FMembers;
    int FEditUid = 0;
    bool FFilling = false;
    QVector<TPermItem> FPermItems;
    QVector<QLabel*> FGroupLabels;
    bool FSaveAllowed = true;
    bool FDelAllowed = false;
    int FMembersSeq = 0;
    bool FShown = false;
};
