// Signs in on a running server, optionally adds sample journal entries, and opens the cash journal page, the
// journal statistics and the entry dialog in the main window, for looking at them (and for screenshots of the
// screen). Not part of the product.
//
//   showcase_jz --api http://127.0.0.1:8848 --user demo01 --pwd demo123456 [--seed N]
//               [--shot-jz FILE.png] [--shot-stat FILE.png] [--shot-edit FILE.png]  (the entry dialog alone)
#include <QComboBox>
#include <QDate>
#include <QTemporaryDir>
#include <memory>

#include "app/msgbox.h"
#include "modules/finance/u_jzedit.h"
#include "net/xhttp.h"
#include "showcasekit.h"

namespace {

using showcase::Pause;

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
        const QString category = QString::fromUtf8(in ? income[(i / 3) % 3] : expense[(i / 3) % 6]);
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
    showcase::Prepare(app);
    const QMap<QString, QString> o = showcase::Options(app.arguments());
    const int seed = o.value("--seed").toInt();
    const QString shotJz = o.value("--shot-jz");
    const QString shotStat = o.value("--shot-stat");
    const QString shotEdit = o.value("--shot-edit");
    showcase::PrintMessages();

    QTemporaryDir dir;
    showcase::StartData(app, dir.path(), o.value("--api", "http://127.0.0.1:8848"));
    Tf_main mainWindow;
    Tf_login login;
    login.show();
    Pause(300);
    if (!showcase::SignIn(login, mainWindow, o.value("--user"), o.value("--pwd")))
        return 1;
    if (seed > 0)
        Seed(seed);

    const bool shots = !shotJz.isEmpty() || !shotStat.isEmpty() || !shotEdit.isEmpty();
    QWidget* jz = mainWindow.ShowModule(12);
    Pause(1500);
    if (!showcase::SaveScreen(shotJz))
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
    if (!showcase::SaveScreen(shotStat))
        return 1;
    return shots ? 0 : app.exec();
}
