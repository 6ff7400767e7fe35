// Shows the bill editor of each type with a few lines typed, for looking at it (and for screenshots):
//   showcase_bill [--type in|pr|out|sr] [--screenshot FILE.png]
// With --screenshot and no --type, writes one picture per type: FILE-in.png, FILE-pr.png ...
//   showcase_bill --api URL --user NAME --pwd PASSWORD [--type out] --screen-shot FILE.png
// signs in on a running server and opens the editor as the user does, with "增 加" of the bill list in the
// main window, types the lines and takes a picture of the screen (the company's debts from the server).
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "app/appstart.h"
#include "app/msgbox.h"
#include "app/screenfit.h"
#include "app/u_data.h"
#include "core/json.h"
#include "modules/common/billcolumns.h"
#include "modules/bill/billgridview.h"
#include "modules/bill/u_bill.h"
#include "showcasekit.h"

namespace {

void TypeInto(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

// With `signedIn`, the bill number is the server's and the company's debts are asked for as Enter asks.
void FillSample(Tf_bill& ed, bool signedIn = false)
{
    using qv::Json;
    using namespace qv::bill;
    if (!signedIn)
        ed.findChild<QLineEdit*>("edt_billno")->setText("XS20240305-0007");
    auto* company = ed.findChild<QLineEdit*>("edt_company");
    company->setText(QString::fromUtf8("华东五金贸易有限公司"));
    if (signedIn) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(company, &enter);
    }
    ed.findChild<QLineEdit*>("edt_receiver")->setText(QString::fromUtf8("张经理"));
    ed.findChild<QLineEdit*>("edt_tel")->setText("021-55501234");
    ed.findChild<QLineEdit*>("edt_salesman")->setText(QString::fromUtf8("李明"));
    ed.findChild<QLineEdit*>("edt_address")->setText(QString::fromUtf8("上海市浦东新区张江路 88 号"));
    ed.findChild<QLineEdit*>("edt_remark")->setText(QString::fromUtf8("月底前送货，开增值税发票"));
    const Json goods[] = {
        { { "id", 11 }, { "code", "LS-M6-20" }, { "name", "不锈钢六角螺栓" }, { "spec", "M6×20" }, { "unit", "盒" },
            { "cost_price", 18.5 }, { "sale_price", 26 } },
        { { "id", 12 }, { "code", "DZ-12" }, { "name", "尼龙膨胀管" }, { "spec", "Φ12" }, { "unit", "包" },
            { "cost_price", 4.2 }, { "sale_price", 6.8 } },
    };
    ed.ApplyGoodsToRow(goods[0], 1);
    ed.ApplyGoodsToRow(goods[1], 2);
    ed.GoToCell(ColQty, 1);
    TypeInto(ed.Grid()->cellEditor(), "12");
    ed.GoToCell(ColRemark, 2);
    TypeInto(ed.Grid()->cellEditor(), QString::fromUtf8("加急"));
    ed.GoToCell(ColName, 3);
    TypeInto(ed.Grid()->cellEditor(), QString::fromUtf8("手工录入的包装纸箱"));
    ed.GoToCell(ColQty, 3);
    TypeInto(ed.Grid()->cellEditor(), "30");
    ed.GoToCell(ColPrice, 3);
    TypeInto(ed.Grid()->cellEditor(), "1.5");
    ed.GoToCell(ColCode, 4);
}

// Signs in, opens the bill list of `type` in the main window and its editor with "增 加"; the picture of the
// screen is taken once the sample is typed.
int ShootSignedIn(QApplication& app, const QMap<QString, QString>& o)
{
    showcase::PrintMessages();
    QTemporaryDir dir;
    showcase::StartData(app, dir.path(), o.value("--api"));
    Tf_main mainWindow;
    Tf_login login;
    login.show();
    showcase::Pause(300);
    if (!showcase::SignIn(login, mainWindow, o.value("--user"), o.value("--pwd")))
        return 1;
    const QString type = o.value("--type", "out");
    QWidget* page = mainWindow.ShowModule(type == "in" ? 1 : type == "pr" ? 2 : type == "sr" ? 5 : 4);
    showcase::Pause(1000);
    auto* add = page ? page->findChild<TMyspButton*>("btn_add") : nullptr;
    if (!add)
        return 1;
    bool ok = false;
    QTimer::singleShot(1500, [&] {
        auto* ed = qobject_cast<Tf_bill*>(QApplication::activeModalWidget());
        if (!ed)
            return;
        FillSample(*ed, true);
        // The typed name opens the server's matches a moment later: closed as the user closes it, with Esc.
        showcase::Pause(1000);
        if (QWidget* f = QApplication::focusWidget()) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(f, &esc);
        }
        showcase::Pause(500);
        ok = showcase::SaveScreen(o.value("--screen-shot"));
        ed->done(QDialog::Rejected);
    });
    add->click();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    showcase::Prepare(app);
    const QMap<QString, QString> o = showcase::Options(app.arguments());
    if (o.contains("--screen-shot"))
        return ShootSignedIn(app, o);
    QString type, shot;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--type")
            type = args[i + 1];
        else if (args[i] == "--screenshot")
            shot = args[i + 1];
    }
    QTemporaryDir dir;
    Tf_data data(dir.path());
    sysmain()->ApiUrl = "http://127.0.0.1:9/"; // nothing listens: the editor's requests fail
    // The editor says once that the server cannot be reached; the picture is of the bill, not of that box.
    qv::SetMessageHook([](qv::MsgKind, const QString&) { return true; });
    sysmain()->Nickname = QString::fromUtf8("王小二");
    sysmain()->Roles = { "99" };

    const QStringList types = type.isEmpty() ? QStringList { "in", "pr", "out", "sr" } : QStringList { type };
    if (shot.isEmpty()) {
        Tf_bill ed;
        ed.SetBillType(types.first());
        QTimer::singleShot(300, &ed, [&ed] { FillSample(ed); });
        return ed.exec();
    }
    for (const QString& t : types) {
        Tf_bill ed;
        ed.SetBillType(t);
        ed.show();
        QEventLoop loop;
        QTimer::singleShot(1500, &loop, &QEventLoop::quit); // failed requests and fonts settle
        loop.exec();
        FillSample(ed);
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
        QString file = shot;
        if (types.size() > 1)
            file.replace(".png", "-" + t + ".png");
        ed.grab().save(file);
        ed.hide();
    }
    return 0;
}
