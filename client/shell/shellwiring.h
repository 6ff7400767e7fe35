#pragma once
// Where the shell meets the pages and dialogs of later modules. The main window and the login dialog only
// know class names and these entry points, so a module joins by adding one line to shellwiring.cpp.
#include <QString>
#include <functional>

class QWidget;

namespace qv::shell {

// Creates the page of one class with the main window as owner (the page host reparents it).
using PageFactory = std::function<QWidget*(QWidget* owner)>;

// The factory of a page class ("TF_welcom", "Tf_billlist", ...); empty when the class is not built in.
PageFactory FindPageFactory(const QString& className);
// Adds or replaces a factory at run time (tests, and modules that wire themselves).
void RegisterPageFactory(const QString& className, PageFactory factory);
void UnregisterPageFactory(const QString& className);

// The dialogs the shell opens but other modules build. An empty hook means the dialog does not exist yet:
// its button or item then does nothing.
struct DialogHooks
{
    // Tf_winup modally: `repair` false for the update prompt, true for "软件修复".
    std::function<void(QWidget* parent, bool repair)> openUpdate;
    // Tf_sub_user modally, centred on the main window.
    std::function<void(QWidget* parent)> openSubUsers;
    // TF_sys_pwd modally, centred on the main window.
    std::function<void(QWidget* parent)> openPasswordChange;
    // ShowQrDialog: title, text and picture address.
    std::function<void(QWidget* parent, const QString& title, const QString& text, const QString& url)> openQr;
    // TF_sys_reg modally over the login dialog; gives the registered user name, empty when none.
    std::function<QString(QWidget* parent)> openSignUp;
    // TF_sys_lost modally over the login dialog.
    std::function<void(QWidget* parent)> openRecovery;
};

DialogHooks& Dialogs();
// The hooks of the dialogs built into the program, which Dialogs() starts with.
DialogHooks BuiltInDialogs();

} // namespace qv::shell
