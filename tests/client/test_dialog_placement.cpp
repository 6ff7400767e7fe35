// The dialogs the program centres on its main window open there, inside the screen, when the main window
// fills a 1366 x 768 screen and a window manager places the windows: each opened as the user opens it. Runs
// under Xvfb with openbox (ScreenFit.DialogsOnTheMainWindow_openbox in tests/CMakeLists.txt), skipped in
// the other runs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <functional>
#include <vector>

#include "app/screenfit.h"
#include "controls/xpbar.h"
#include "core/rights.h"
#include "modules/bill/u_bill.h"
#include "modules/bill/billgridview.h"
#include "net/u_upd.h"
#include "net/xhttp.h"
#include "shell/shellwiring.h"
#include "shell/u_main.h"
#include "support/whenmodal.h"
#include "test_shell_fixture.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// A dialog that shows (its object name), and what the user does in it to open the next one of the case.
struct Step
{
    const char* dialog;
    std::function<void(QDialog*)> openNext;
};

struct Case
{
    const char* name;
    std::function<void(Tf_main&)> open; // what the user does in the main window
    std::vector<Step> steps;
};

class DialogPlacement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QV_PLACEMENT_WM"))
            GTEST_SKIP() << "runs under Xvfb with a window manager (ScreenFit.DialogsOnTheMainWindow_openbox)";
        qv::InstallScreenFit(qApp);
        qv::shell::Dialogs() = qv::shell::BuiltInDialogs();
        ss.sys().Roles = { qv::kAdminRole };
        ss.sys().Permissions = { "*" };
        ss.sys().Username = "boss01";
        ss.sys().UpUrl = "http://127.0.0.1:1/up.zip";
        ss.sys().UpVer = 8;
        qv::upd::ResetSetup();
        qv::upd::CurrentSetup().useCompiledKey = false;
        qv::upd::CurrentSetup().publicKey = QByteArray(32, '\x5a');
    }
    void TearDown() override
    {
        qv::upd::ResetSetup();
        EXPECT_TRUE(qvt::WaitFor([] { return xhttp::ActiveWorkers() == 0; }));
    }

    static QRect Work() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // Qt's frame of a window is the window manager's window around it, which may be reported at 1 x 1 for a
    // while: a frame that does not hold the window is none.
    static bool Centred(const QWidget& d, const QWidget& main)
    {
        const QRect g = qv::OuterGeometry(&d);
        const QPoint off = g.center() - qv::OuterGeometry(&main).center();
        return std::abs(off.x()) <= 3 && std::abs(off.y()) <= 3 && Work().contains(g);
    }

    // Waits for each dialog of `steps` in turn, checks where it is once the window manager has placed it,
    // opens the next one from it and then closes it. The object names of the dialogs seen go into `seen`.
    static void Expect(Tf_main& main, const std::vector<Step>& steps, size_t i, QStringList& seen)
    {
        qvt::WhenModalShows<QDialog>(
            [&main, &steps, i, &seen](QDialog* d) {
                seen << d->objectName();
                EXPECT_TRUE(QTest::qWaitForWindowExposed(d));
                const bool centred = qvt::WaitFor([&] { return Centred(*d, main); }, 3000);
                const QRect g = qv::OuterGeometry(d);
                EXPECT_TRUE(centred) << steps[i].dialog << " at " << g.x() << "," << g.y() << " " << g.width()
                                     << "x" << g.height() << ", main window " << main.x() << "," << main.y() << " "
                                     << main.width() << "x" << main.height();
                if (i + 1 < steps.size()) {
                    Expect(main, steps, i + 1, seen);
                    steps[i].openNext(d);
                }
                d->done(QDialog::Rejected);
            },
            1000, U(steps[i].dialog));
    }

    shelltest::Session ss;
};

QAbstractButton* Button(QWidget* w, const char* name)
{
    auto* b = w ? w->findChild<QAbstractButton*>(name) : nullptr;
    EXPECT_NE(b, nullptr) << name;
    return b;
}

void Click(QWidget* w, const char* name)
{
    if (QAbstractButton* b = Button(w, name))
        QTest::mouseClick(b, Qt::LeftButton);
}

// Opens a page through its item of the left bar and clicks a button of it.
std::function<void(Tf_main&)> PageButton(TMyXPBar* Tf_main::*bar, int item, const char* button)
{
    return [bar, item, button](Tf_main& m) {
        (m.*bar)->clickItem(item);
        Click(m.CurrentPage(), button);
    };
}

void ClickLabel(QWidget* label)
{
    QTest::mouseClick(label, Qt::LeftButton, {}, label->rect().center());
}

TEST_F(DialogPlacement, DialogsOpenCentredOnTheMainWindowThatFillsTheScreen)
{
    const auto billEditor = PageButton(&Tf_main::bar_lefttop, 0, "btn_add"); // 销售出库 → 增 加
    const Case cases[] = {
        { "记一笔", PageButton(&Tf_main::bar_lefttop2, 0, "btn_add"), { { "f_jz_edit", nullptr } } },
        { "新增商品", PageButton(&Tf_main::bar_jczl, 0, "btn_new"), { { "f_goods_edit", nullptr } } },
        { "新增往来单位", PageButton(&Tf_main::bar_jczl, 1, "btn_add"), { { "f_company_edit", nullptr } } },
        { "子用户管理", [](Tf_main& m) { m.bar_left->clickItem(0); }, { { "f_sub_user", nullptr } } },
        { "密码修改", [](Tf_main& m) { ClickLabel(m.lab_user); }, { { "F_sys_pwd", nullptr } } },
        { "手机版下载", [](Tf_main& m) { ClickLabel(m.lab_sj); }, { { "f_qr", nullptr } } },
        { "联系客服", [](Tf_main& m) { ClickLabel(m.lab_kf); }, { { "f_qr", nullptr } } },
        { "软件修复", [](Tf_main& m) { m.bar_left->clickItem(2); }, { { "f_winup", nullptr } } },
        { "往来单位选择", billEditor,
            { { "f_bill", [](QDialog* d) { Click(d, "btn_pickcom"); } }, { "f_companypick", nullptr } } },
        { "商品选择", billEditor,
            { { "f_bill",
                  [](QDialog* d) {
                      auto* grid = static_cast<Tf_bill*>(d)->Grid();
                      grid->setFocus();
                      QTest::keyClick(grid, Qt::Key_F2);
                  } },
                { "f_goodspick", nullptr } } },
    };
    Tf_main m;
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    ASSERT_TRUE(qvt::WaitFor([&] { return m.geometry() == Work(); }))
        << "the main window fills the screen: " << m.width() << "x" << m.height();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList seen, wanted;
        for (const Step& s : c.steps)
            wanted << s.dialog;
        Expect(m, c.steps, 0, seen);
        c.open(m);
        EXPECT_TRUE(qvt::WaitFor([&] { return seen.size() == wanted.size() && !QApplication::activeModalWidget(); }));
        EXPECT_EQ(seen, wanted);
    }
}

// The update prompt opens by itself at the main window's first showing.
TEST_F(DialogPlacement, TheUpdatePromptOpensCentredOnTheMainWindow)
{
    ss.sys().SverMsg = U("发现新版本");
    Tf_main m;
    const std::vector<Step> steps { { "f_winup", nullptr } };
    QStringList seen;
    Expect(m, steps, 0, seen);
    m.show();
    EXPECT_TRUE(qvt::WaitFor([&] { return seen.size() == 1 && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(seen, QStringList { "f_winup" });
    EXPECT_EQ(m.geometry(), Work());
}

} // namespace
