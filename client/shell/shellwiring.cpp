/*
 * Keeps two registries that link the shell to module code. Page factories are stored by class
 * name, and the dialog entry points are held as a set of std::function hooks. Both are
 * function-local statics filled from their built-in lists on first use, so the first call to any
 * of the find, register or unregister functions builds the page table. That first call also
 * installs the template designer. Dialogs() gives a reference that callers can overwrite hook by
 * hook.
 */
#include "shell/shellwiring.h"

#include <QHash>

#include "modules/lists/u_billlist.h"
#include "modules/catalog/u_company.h"
#include "modules/finance/u_debt.h"
#include "modules/finance/u_dz.h"
#include "modules/catalog/u_goods.h"
#include "modules/finance/u_jz.h"
#include "modules/finance/u_jzstat.h"
#include "modules/stock/u_stock.h"
#include "shell/u_qr.h"
#include "shell/u_sub_user.h"
#include "shell/u_sys_lost.h"
#include "shell/u_sys_pwd.h"
#include "shell/u_sys_reg.h"
#include "shell/u_welcom.h"
#include "shell/u_winup.h"
#include "templates/template_designer.h"

namespace qv::shell {

namespace {

// The pages built into the program, by class name. Module issues add their line here.
QHash<QString, PageFactory> BuiltInPages()
{
    // Each factory creates its page with the given owner and returns it as a plain QWidget.
    QHash<QString, PageFactory> pages;
    pages.insert("TF_welcom", [](QWidget* owner) -> QWidget* { return new TF_welcom(owner); });
    pages.insert("Tf_billlist", [](QWidget* owner) -> QWidget* { return new Tf_billlist(owner); });
    pages.insert("Tf_jz", [](QWidget* owner) -> QWidget* { return new Tf_jz(owner); });
    pages.insert("Tf_jzstat", [](QWidget* owner) -> QWidget* { return new Tf_jzstat(owner); });
    pages.insert("Tf_stock", [](QWidget* owner) -> QWidget* { return new Tf_stock(owner); });
    pages.insert("Tf_goods", [](QWidget* owner) -> QWidget* { return new Tf_goods(owner); });
    pages.insert("Tf_company", [](QWidget* owner) -> QWidget* { return new Tf_company(owner); });
    pages.insert("Tf_dz", [](QWidget* owner) -> QWidget* { return new Tf_dz(owner); });
    pages.insert("Tf_debt", [](QWidget* owner) -> QWidget* { return new Tf_debt(owner); });
    // Runs only once, as part of the static table's first initialisation, so it happens on
    // whichever page lookup or registration comes first.
    qv::InstallTemplateDesigner(); // the bill editor's "自定义打印模板", once the program's pages exist
    return pages;
}

QHash<QString, PageFactory>& Pages()
{
    // Initialised once, on first call. The same table is then shared by all lookups and run-time
    // registrations.
    static QHash<QString, PageFactory> pages = BuiltInPages();
    return pages;
}

} // namespace

// value() gives a default-constructed, empty PageFactory for an unknown name, so callers must test
// it before calling.
PageFactory FindPageFactory(const QString& className) { return Pages().value(className); }

void RegisterPageFactory(const QString& className, PageFactory factory)
{
    // insert() replaces any factory already stored under that name, built-in ones included.
    Pages().insert(className, std::move(factory));
}

void UnregisterPageFactory(const QString& className) { Pages().remove(className); }

// The dialogs built into the program. Module issues add their line here.
DialogHooks BuiltInDialogs()
{
    DialogHooks hooks;
    hooks.openUpdate = [](QWidget* parent, bool repair) { Tf_winup::Execute(parent, repair); };
    hooks.openSubUsers = [](QWidget* parent) { Tf_sub_user::Execute(parent); };
    hooks.openPasswordChange = [](QWidget* parent) { TF_sys_pwd::Execute(parent); };
    hooks.openSignUp = [](QWidget* parent) { return TF_sys_reg::Execute(parent); };
    hooks.openRecovery = [](QWidget* parent) { TF_sys_lost::Execute(parent); };
    // A plain function pointer fits the std::function hook because its signature matches openQr.
    hooks.openQr = &Tf_qr::ShowQrDialog;
    return hooks;
}

DialogHooks& Dialogs()
{
    // A copy of the built-in hooks, made once. Changes made through the reference affect every
    // later caller.
    static DialogHooks hooks = BuiltInDialogs();
    return hooks;
}

} // namespace qv::shell
