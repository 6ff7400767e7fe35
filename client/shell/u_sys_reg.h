#pragma once
// Sign-up of a new ledger with its administrator, opened from the login dialog before anyone is signed in.
// After a successful sign-up the login dialog takes RegisteredUser into its user-name box.
#include <QString>
#include <QStringList>

#include "shell/accountform.h"

class QLineEdit;
class TMyspButton;

class TF_sys_reg : public TAccountDialog
{
    Q_OBJECT
public:
    explicit TF_sys_reg(QWidget* parent = nullptr);

    // Modal over `parent`; the registered user name, empty when the dialog was closed without one.
    static QString Execute(QWidget* parent);

    // True when any byte of the UTF-8 text lies outside "0"-"9", "A"-"Z" and "a"-"z" (blanks, punctuation
    // and Chinese characters included); false for an empty text.
    static bool HasNonAlnum(const QString& text);

    // The checks of btn_saveClick in their order.
    qv::acct::FormCheck CheckInput() const;
    // The lines of "s=Xkuser.register" (the action fifth, no token).
    QStringList RequestLines() const;

    void btn_saveClick();
    void OnRegisterReply(const QString& reply);

    QString RegisteredUser;

    QLineEdit* edt_user = nullptr;
    QLineEdit* edt_pwd = nullptr;
    QLineEdit* edt_pwd2 = nullptr;
    QLineEdit* edt_email = nullptr;
    TMyspButton* btn_save = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void BuildForm();
};
