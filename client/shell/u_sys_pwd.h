#pragma once
// The signed-in ledger administrator's password and recovery e-mail address: two independent changes, each
// with its own group, button and request. A changed password closes the dialog; a changed address keeps it
// open.
#include <QStringList>

#include "shell/accountform.h"

class QLineEdit;
class TMyspButton;

class TF_sys_pwd : public TAccountDialog
{
    Q_OBJECT
public:
    explicit TF_sys_pwd(QWidget* parent = nullptr);

    // Modal, centred over `parent` (the main window).
    static void Execute(QWidget* parent);

    qv::acct::FormCheck CheckPassword() const;
    qv::acct::FormCheck CheckEmail() const;
    QStringList PasswordLines() const; // "s=Xkuser.changePwd"
    QStringList EmailLines() const; // "s=Xkuser.setEmail"

    void btn_ok1Click();
    void btn_emailClick();
    void OnChangePwdReply(const QString& reply);
    void OnSetEmailReply(const QString& reply);

    QLineEdit* edt_sys_pwdold = nullptr;
    QLineEdit* edt_sys_pwd1 = nullptr;
    QLineEdit* edt_sys_pwd2 = nullptr;
    TMyspButton* btn_ok1 = nullptr;
    QLineEdit* edt_sys_pwdold1 = nullptr;
    QLineEdit* edt_email = nullptr;
    TMyspButton* btn_email = nullptr;

private:
    void BuildForm();
};
