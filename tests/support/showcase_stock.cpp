// Signs in on a running server, optionally saves sample bills of the four types, and opens the stock page in
// the main window on both tabs, and the grouping dialog, for looking at them (and for screenshots of the
// screen). Not part of the product.
//
//   showcase_stock --api http://127.0.0.1:8848 --user demo01 --pwd demo123456 [--seed N]
//                  [--shot-list FILE.png] [--shot-log FILE.png] [--shot-set FILE.png]  (the dialog alone)
//                  [--shot-calendar FILE.png]  (the log's first date picker dropped down)
#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <memory>

#include "app/msgbox.h"
#include "controls/listgrid.h"
#include "core/json.h"
#include "modules/stock/u_stock.h"
#include "modules/stock/u_stocklog.h"
#include "modules/stock/u_stockset.h"
#include "net/xhttp.h"
#include "showcasekit.h"

namespace {

using showcase::Pause;

// Bills of the last 30 days: goods bought in, sold, some returned, a few lines each.
void Seed(int n)
{
    const char* names[] = { "六角螺栓", "平垫片", "弹簧垫圈", "不锈钢螺母", "自攻螺丝", "膨胀螺栓" };
    const char* specs[] = { "M6×20", "M8", "M10", "M12×40", "ST4.2", "M8×80" };
    const char* colours[] = { "本色", "镀锌", "发黑" };
    const char* types[] = { "in", "in", "out", "out", "out", "pr", "sr" };
    const char* companies[] = { "华东五金批发", "宏达建材", "顺丰紧固件", "城西装修队" };
    auto pending = std::make_shared<int>(0);
    for (int i = 0; i < n; ++i) {
        qv::Json items = qv::Json::array();
        for (int k = 0; k < 1 + i % 4; ++k) {
            const int g = (i * 3 + k) % 6;
            items.push_back(qv::Json { { "goods_id", 0 }, { "code", "WJ" + std::to_string(1001 + g) },
                { "name", names[g] }, { "spec", specs[g] }, { "unit", g % 2 ? "个" : "盒" }, { "price", 1.5 + g },
                { "qty", types[i % 7][0] == 'i' ? 50 + 10 * k : 3 + (i + k) % 9 }, { "amount", 0 },
                { "remark", i % 5 == 0 ? "急件" : "" }, { "ext1", colours[(i + k) % 3] } });
        }
        ++*pending;
        PostApiQuiet(nullptr,
            { "s=Xbill.save", "bill_uid=", QString("type=") + types[i % 7],
                "bill_no=", "bill_date=" + QDate::currentDate().addDays(-(i % 28)).toString("yyyy-MM-dd"),
                "company_name=" + QString::fromUtf8(companies[i % 4]),
                "receiver=", "tel=", "address=", "salesman=", "remark=", "ext1=", "ext2=", "ext3=", "ext4=", "ext5=",
                "items=" + QString::fromStdString(qv::DumpJson(items)), ApiTokenParam(), ApiTimeParam(),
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
    const QString shotList = o.value("--shot-list");
    const QString shotLog = o.value("--shot-log");
    const QString shotSet = o.value("--shot-set");
    const QString shotCalendar = o.value("--shot-calendar");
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

    const bool shots = !shotList.isEmpty() || !shotLog.isEmpty() || !shotSet.isEmpty() || !shotCalendar.isEmpty();
    auto* stock = qobject_cast<Tf_stock*>(mainWindow.ShowModule(7));
    if (!stock)
        return 1;
    Pause(1500);
    if (!showcase::SaveScreen(shotList))
        return 1;
    stock->PageControl1->setCurrentIndex(1);
    Pause(800);
    if (!showcase::SaveScreen(shotLog))
        return 1;
    if (!shotLog.isEmpty()) {
        // The right-hand columns too.
        QScrollBar* bar = stock->logTab()->grid()->horizontalScrollBar();
        bar->setValue(bar->maximum());
        Pause(300);
        if (!showcase::SaveScreen(QString(shotLog).replace(".png", "-right.png")))
            return 1;
    }
    if (!shotCalendar.isEmpty()) {
        // A click on the first date picker's arrow, as a user drops its calendar down.
        if (auto* edit = stock->logTab()->findChild<QDateEdit*>()) {
            const QPointF at(edit->width() - 8, edit->height() / 2);
            QMouseEvent press(QEvent::MouseButtonPress, at, edit->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                Qt::NoModifier);
            QApplication::sendEvent(edit, &press);
            Pause(600);
            if (!showcase::SaveScreen(shotCalendar))
                return 1;
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        }
    }
    stock->PageControl1->setCurrentIndex(0);
    if (!shotSet.isEmpty()) {
        QTimer::singleShot(1200, [&] {
            // The dialog alone, at full size.
            if (auto* d = qobject_cast<Tf_stockset*>(QApplication::activeModalWidget())) {
                d->grab().save(shotSet);
                std::printf("saved %s\n", qPrintable(shotSet));
                d->btn_cancelClick();
            }
        });
        stock->btn_groupsetClick();
        Pause(2000);
    }
    return shots ? 0 : app.exec();
}
