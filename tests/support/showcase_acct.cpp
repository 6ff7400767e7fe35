// Shows the account dialogs for looking at them (and for screenshots). Not part of the product.
//
//   showcase_acct --dir OUT [--api http://127.0.0.1:8848 --user boss01 --pwd secret123]
//
// Writes OUT/acct_reg.png, acct_lost.png and, when an administrator is given, acct_pwd.png and
// acct_sub.png (two members are added first when the ledger has none, and the first is selected).
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "app/appstart.h"
#include "app/msgbox.h"
#include "app/u_data.h"
#include "core/json.h"
#include "core/timeutil.h"
#include "net/xhttp.h"
#include "shell/u_sub_user.h"
#include "shell/u_sys_lost.h"
#include "shell/u_sys_pwd.h"
#include "shell/u_sys_reg.h"

namespace {

// Runs a local event loop for ms milliseconds, so that timers, network replies and painting go on
// while the caller waits.
void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Posts and waits for the reply text (empty when none came).
QString Call(const QStringList& lines)
{
    QString reply;
    bool done = false;
    PostApiQuiet(nullptr, lines, [&](const QString& r) {
        reply = r;
        done = true;
    });
    // Waits at most 200 × 25 ms = 5 s, then returns whatever reply holds, still empty if the
    // callback has not run.
    for (int i = 0; i < 200 && !done; ++i)
        Pause(25);
    return reply;
}

bool Shot(QWidget& w, const QString& file)
{
    w.show();
    // 600 ms lets the window lay out and paint before it is grabbed.
    Pause(600);
    const bool ok = w.grab().save(file);
    std::printf("%s %s\n", ok ? "saved" : "could not save", qPrintable(file));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qv::InstallFontSubstitutions();
    qv::LoadQtTranslation(app);

    QString api = "http://127.0.0.1:8848", user, pwd, dir = ".";
    const QStringList args = app.arguments();
    // Options are read as key and value pairs: an unknown key skips its following argument too,
    // and a last key without a value is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--api")
            api = args[i + 1];
        else if (args[i] == "--user")
            user = args[i + 1];
        else if (args[i] == "--pwd")
            pwd = args[i + 1];
        else if (args[i] == "--dir")
            dir = args[i + 1];
    }
    // Each message the dialogs raise is printed to standard output with its text.
    qv::SetMessageHook([](qv::MsgKind, const QString& text) {
        std::printf("message: %s\n", qPrintable(text));
        return true;
    });
    // The settings live in a temporary folder that goes away at exit; the Tf_data object is
    // parented to app.
    QTemporaryDir settings;
    new Tf_data(settings.path(), &app);
    sysmain()->ApiUrl = api;
    QDir().mkpath(dir);
    bool ok = true;

    {
        TF_sys_reg reg;
        reg.edt_user->setText("newboss7");
        reg.edt_pwd->setText("secret123");
        reg.edt_pwd2->setText("secret123");
        ok &= Shot(reg, dir + "/acct_reg.png");
    }
    {
        TF_sys_lost lost;
        ok &= Shot(lost, dir + "/acct_lost.png");
    }
    // Without --user only the two dialogs that need no sign-in are pictured.
    if (user.isEmpty())
        return ok ? 0 : 1;

    const QString t = "t=" + QString::fromStdString(qv::ApiTimestamp());
    qv::Json login;
    // Sign-in counts only when the reply parses and its ret is "200"; the token and email stored
    // next are what the later calls and the dialogs use.
    if (!qv::ParseJson(Call({ "s=Xkuser.login", "ver=7", "u=" + user, "p=" + pwd, t }).toStdString(), login)
        || qv::JsonStr(login, "ret") != "200") {
        std::fprintf(stderr, "could not sign in\n");
        return 1;
    }
    sysmain()->Token = QString::fromStdString(qv::JsonStr(login["data"], "token"));
    sysmain()->Email = QString::fromStdString(qv::JsonStr(login["data"]["user"], "email"));
    sysmain()->Roles = { "99" };

    qv::Json list;
    qv::ParseJson(Call({ "s=Xkuser.listUsers", ApiTokenParam(), ApiTimeParam(), ApiTickParam() }).toStdString(), list);
    // A list holding only the administrator has one item, so the two sample members are added; a
    // failed or unparsed list has none and adds them as well.
    if (list["data"]["items"].size() <= 1) {
        Call({ "s=Xkuser.addUser", "u=clerk01", "p=clerk123", QString::fromUtf8("n=小王"),
            "ps=cg:view,cg:add,cg:edit,cg:del,cw:view", ApiTokenParam(), ApiTimeParam(), ApiTickParam() });
        Call({ "s=Xkuser.addUser", QString::fromUtf8("u=仓库管理员"), "p=clerk123", QString::fromUtf8("n=老李"),
            "ps=jc:view,jc:add", ApiTokenParam(), ApiTimeParam(), ApiTickParam() });
    }
    {
        TF_sys_pwd pwdDlg;
        ok &= Shot(pwdDlg, dir + "/acct_pwd.png");
    }
    {
        Tf_sub_user sub;
        sub.show();
        // The member list fills in after its reply arrives: up to 100 × 50 ms = 5 s is waited for
        // a first row to select.
        for (int i = 0; i < 100 && sub.ListView1->topLevelItemCount() == 0; ++i)
            Pause(50);
        if (sub.ListView1->topLevelItemCount() > 0)
            sub.ListView1->topLevelItem(0)->setSelected(true);
        ok &= Shot(sub, dir + "/acct_sub.png");
    }
    // The exit code is 0 only when every picture was saved.
    return ok ? 0 : 1;
}
