// Shows the program's own controls for a look or a screenshot: a dialog with the title bar, rounded buttons in
// both standard colours (and their states), a link label, a window with all three caption buttons and an open
// popup menu. Not part of the product.
//
//   showcase_controls [--screenshot FILE]
// With --screenshot the screen is saved to FILE after about a second and the program ends; a second picture,
// FILE with "_shadow" before the extension, shows the dialog as a compositing desktop draws it (with its shadow).
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "app/appstart.h"
#include "app/palette.h"
#include "controls/mybtnpop.h"
#include "controls/mylabelurl.h"
#include "controls/mypopform.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "controls/windoweffects.h"

namespace {

QIcon AppIcon()
{
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor("#FF8000"));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
    p.setPen(Qt::white);
    QFont f("微软雅黑");
    f.setPixelSize(34);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, "Q");
    return QIcon(pm);
}

QDialog* MakeDialog(QWidget* parent = nullptr)
{
    auto* dlg = new QDialog(parent);
    dlg->setObjectName("f_showcase");
    dlg->setWindowTitle("修改密码与邮箱 - 控件展示");
    dlg->setWindowIcon(AppIcon());
    QFont ff("微软雅黑");
    ff.setPixelSize(16);
    dlg->setFont(ff);
    QPalette pal = dlg->palette();
    pal.setColor(QPalette::Window, qv::pal::DialogBack);
    dlg->setPalette(pal);

    TMyxTitle* t = SetupStandardTitle(dlg);
    t->setFixedClientSize(560, 300);
    QWidget* c = t->clientArea();

    auto* lab = new QLabel("标准按钮（普通 / 主要）以及它们的状态：", c);
    lab->setGeometry(24, 16, 500, 28);

    int x = 24;
    auto place = [&](TMyspButton* b, int w) {
        b->setGeometry(x, 56, w, 40);
        x += w + 12;
    };
    place(TMyspButton::MakeNormal("确 定", c), 100);
    place(TMyspButton::MakePrimary("立即升级", c), 110);
    TMyspButton* down = TMyspButton::MakeNormal("按下", c);
    down->setDown(true);
    place(down, 80);
    TMyspButton* off = TMyspButton::MakePrimary("停用", c);
    off->setEnabled(false);
    place(off, 80);
    TMyspButton* accent = TMyspButton::MakeNormal("删 除", c);
    accent->setColor(qv::pal::ButtonAccent);
    place(accent, 100);

    TMyspButton* round = TMyspButton::MakeNormal("圆头按钮", c);
    round->setRoundRadius(100);
    round->setGeometry(24, 112, 160, 36);
    TMyspButton* wide = TMyspButton::MakePrimary("保存(S)", c);
    wide->setGeometry(196, 112, 180, 44);
    TMyspButton* flat = new TMyspButton("平面按钮", c);
    flat->setFlat(true);
    flat->setGeometry(388, 112, 100, 36);

    auto* link = new TMyLabelUrl("使用帮助", c);
    QPalette lp = link->palette();
    lp.setColor(QPalette::WindowText, Qt::red);
    link->setPalette(lp);
    link->setGeometry(24, 170, 120, 30);

    TMyspButton* more = TMyspButton::MakeNormal("更多", c);
    more->setObjectName("btn_more");
    more->setGeometry(24, 240, 100, 36);
    auto* pop = new TMybtnPoP(dlg);
    pop->setObjectName("MybtnPoP1");
    pop->attach(more);
    pop->Items()->Add("保存表格布局");
    pop->Items()->Add("导出Excel")->Checked = true;
    pop->Items()->Add("系统设置");
    pop->Items()->Add("自定义字段（停用）")->Enabled = false;
    TMyspButton* search = TMyspButton::MakeNormal("查 询", c);
    search->setGeometry(136, 240, 100, 36);
    return dlg;
}

QWidget* MakeWindow()
{
    auto* w = new QWidget;
    w->setObjectName("f_main_like");
    w->setWindowTitle("Quorvane进销存软件 — 一个很长很长的窗口标题，用来检查标题文字在按钮前面被省略号截断");
    w->setWindowIcon(AppIcon());
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor("#FFFFFF"));
    w->setPalette(pal);
    TitleSetup s;
    s.shadow = false;
    TMyxTitle* t = SetupStandardTitle(w, s);
    t->setClientSize(560, 220);
    auto* lay = new QVBoxLayout(t->clientArea());
    lay->addWidget(new QLabel("主窗口样式：最小化、最大化、关闭三个按钮；关闭按钮处于悬停状态。"));
    return w;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qv::InstallFontSubstitutions();
    QFont appFont("微软雅黑");
    appFont.setPixelSize(15);
    QApplication::setFont(appFont);

    QString shot;
    for (int i = 1; i + 1 < argc; ++i)
        if (QString(argv[i]) == "--screenshot")
            shot = QString::fromLocal8Bit(argv[i + 1]);

    QDialog* dlg = MakeDialog();
    dlg->move(40, 40);
    dlg->show();
    QWidget* win = MakeWindow();
    win->move(660, 40);
    win->show();
    win->setAttribute(Qt::WA_DeleteOnClose);

    // The close button of the second window hovered, as the mouse would leave it.
    QTimer::singleShot(200, win, [win] {
        auto* t = win->findChild<TMyxTitle*>();
        auto* chrome = win->findChild<QWidget*>("title_bar");
        if (!t || !chrome)
            return;
        const QPoint p = t->buttonRectInForm(qv::title::CloseButton).center();
        QMouseEvent ev(
            QEvent::MouseMove, QPointF(p), QPointF(chrome->mapToGlobal(p)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(chrome, &ev);
    });

    if (!shot.isEmpty()) {
        QTimer::singleShot(1000, &app, [shot, dlg] {
            if (QScreen* s = QGuiApplication::primaryScreen())
                s->grabWindow(0).save(shot);
            // The dialog as a compositing desktop shows it: translucent, with its shadow.
            qv::SetShadowMode(qv::ShadowMode::On);
            QDialog* sd = MakeDialog();
            const QSize size = sd->size();
            QImage canvas(size + QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
            canvas.fill(QColor("#D8DCE2"));
            QPainter p(&canvas);
            p.drawPixmap(20, 20, sd->grab());
            p.end();
            const QFileInfo fi(shot);
            canvas.save(fi.path() + "/" + fi.completeBaseName() + "_shadow." + fi.suffix());
            delete sd;
            qv::SetShadowMode(qv::ShadowMode::Auto);
            QApplication::exit(0);
        });
    }
    // Open the "更多" menu; it stays open (in its own loop) until a choice, Esc or a press outside.
    QTimer::singleShot(400, dlg, [dlg] {
        if (auto* more = dlg->findChild<TMyspButton*>("btn_more"))
            more->click();
    });
    QPointer<QWidget> winAlive(win);
    const int rc = app.exec();
    delete winAlive.data();
    delete dlg;
    return rc;
}
