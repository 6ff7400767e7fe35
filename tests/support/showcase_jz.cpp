// Signs in on a running server, optionally adds sample journal entries, and opens the cash journal page, the
// journal statistics and the entry dialog in the main window, for looking at them (and for screenshots of the
// screen). Not part of the product.
//
//   showcase_jz --api http://127.0.0.1:8848 --user demo01 --pwd demo123456 [--seed N]
//               [--shot-jz FILE.png] [--shot-stat FILE.png] [--shot-edit FILE.png]  (the entry dialog alone)
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/appstart.h"
#include "app/msgbox.h"
#include "app/u_data.h"
#include "controls/myspbutton.h"
#include "modules/u_jzedit.h"
#include "net/xhttp.h"
#include "shell/u_login.h"
#include "shell/u_main.h"

namespace {

void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Shoot(const QString& file)
{
    if (file.isEmpty())
        return true;
    const QPixmap pm = QGuiApplication::primaryScreen()->grabWindow(0);
    if (!pm.save(file)) {
        std::fprintf(stderr, "could not save %s\n", qPrintable(file));
        return false;
    }
    std::printf("saved %s\n", qPrintable(file));
    return true;
}

// Entries of the last 30 days with the usual categories, parties and pay methods.
void Seed(int n)
{
    const char* income[] = { "销售收入", "其他收入", "利息收入" };
    const char* expense[] = { "采购支出", "工资", "房租", "水电", "运费", "办公费" };
    const char* companies[] = { "华东商贸有限公司", "华南五金", "北方百货", "", "顺风物流" };
    const char* pays[] = { "cash", "wx", "ali", "bank", "other" };
    auto pending = std::make_shared<int>(0);
    for (int i = 0; i < n; ++i) {
        const bool in = i % 3 != 0;
        const QString category = QString::fromUtf8(in ? income[i % 3] : expense[i % 6]);
        const double amount = in ? 120.5 * (i % 7 + 1) : 88.25 * (i % 5 + 1);
        ++*pending;
        PostApiQuiet(nullptr,
            { "s=Xjz.save", "id=0", "biz_date=" + QDate::currentDate().addDays(-(i % 28)).toString("yyyy-MM-dd"),
                QString("io=") + (in ? "1" : "2"), "category=" + category, "amount=" + QString::number(amount, 'f', 2),
                QString("pay_method=") + pays[i % 5], "company_name=" + QString::fromUtf8(companies[i % 5]),
                "remark=" + (i % 4 == 0 ? QString::fromUtf8("月结") : QString()), ApiTokenParam(), ApiTimeParam(),
                ApiTickParam() },
            [pending](const QString&) { --*pending; });
        // Distinct signatures: the request layer drops a repeat within a second.
        Pause(5);
    }
    for (int i = 0; i < 400 && *pending > 0; ++i)
        Pause(25);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qv::InstallFontSubstitutions();
    qv::LoadQtTranslation(app);

    QString api = "http://127.0.0.1:8848", user, pwd, shotJz, shotStat, shotEdit;
    int seed = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString& k = args[i];
        const QString& v = args[i + 1];
        if (k == "--api")
            api = v;
        else if (k == "--user")
            user = v;
        else if (k == "--pwd")
            pwd = v;
        else if (k == "--seed")
            seed = v.toInt();
        else if (k == "--shot-jz")
            shotJz = v;
        else if (k == "--shot-stat")
            shotStat = v;
        else if (k == "--shot-edit")
            shotEdit = v;
    }
    qv::SetMessageHook([](qv::MsgKind, const QString& text) {
        std::printf("message: %s\n", qPrintable(text));
        return true;
    });

    QTemporaryDir dir;
    new Tf_data(dir.path(), &app);
    sysmain()->ApiUrl = api;
    Tf_main mainWindow;
    Tf_login login;
    login.show();
    Pause(300);
    login.s_user->setText(user);
    login.s_pwd->setText(pwd);
    login.btn_save->click();
    for (int i = 0; i < 200 && !mainWindow.isVisible(); ++i)
        Pause(50);
    if (!mainWindow.isVisible()) {
        std::fprintf(stderr, "the main window did not open\n");
        return 1;
    }
    if (seed > 0)
        Seed(seed);

    const bool shots = !shotJz.isEmpty() || !shotStat.isEmpty() || !shotEdit.isEmpty();
    QWidget* jz = mainWindow.ShowModule(12);
    Pause(1500);
    if (!Shoot(shotJz))
        return 1;
    if (!shotEdit.isEmpty()) {
        QTimer::singleShot(800, [&] {
            // The dialog alone, at full size.
            if (auto* d = qobject_cast<Tf_jz_edit*>(QApplication::activeModalWidget())) {
                d->grab().save(shotEdit);
                std::printf("saved %s\n", qPrintable(shotEdit));
                d->btn_cancel->click();
            }
        });
        Tf_jz_edit::ShowJzEditor(jz, nullptr, 2, 1200, QString::fromUtf8("房东老李"), QString::fromUtf8("房租"),
            QString::fromUtf8("三月房租"), nullptr);
    }
    mainWindow.ShowModule(15);
    Pause(1500);
    if (!Shoot(shotStat))
        return 1;
    return shots ? 0 : app.exec();
}
