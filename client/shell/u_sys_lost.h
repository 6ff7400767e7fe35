#pragma once
// Password recovery for a ledger administrator, opened from the login dialog before anyone is signed in: the
// user name and the recovery e-mail address stored with the account go to the server, which issues a new
// password for that address.
#include <QStringList>

#include "shell/accountform.h"

class QLineEdit;
class TMyspButton;

class TF_sys_lost : public TAccountDialog
{
    Q_OBJECT
public:
    explicit TF_sys_lost(QWidget* parent = nullptr);

    // Modal over `parent`.
    static void Execute(QWidget* parent);

    qv::acct::FormCheck CheckInput() const;
    // The lines of "s=Xkuser.resetPwd": the texts as typed, no token.
    QStringList RequestLines() const;

    void btn_ok1Click();
    void OnResetPwdReply(const QString& reply);

    QLineEdit* edt_user = nullptr;
    QLineEdit* edt_email = nullptr;
    TMyspButton* btn_ok1 = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void BuildForm();
};
