// Forms larger than the screen: fitted into its work area and centred, never below their minimum size; on a
// screen that holds them nothing changes. The form tests run once per screen size (see tests/CMakeLists.txt,
// QV_FIT_SCREEN) and are skipped under the default screen of the other runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>

#include "app/screenfit.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "modules/bill/u_bill.h"
#include "modules/bill/u_fieldset.h"
#include "net/xhttp.h"
#include "shell/mainlayout.h"
#include "shell/u_login.h"
#include "shell/u_main.h"
#include "shell/u_sub_user.h"
#include "templates/template_designer.h"
#include "templates/template_preview_form.h"
#include "test_print_fixture.h"
#include "test_shell_fixture.h"

namespace {

using namespace qv::mainwin;

TEST(ScreenFit, FittedSizeKeepsWithinTheAreaAndAboveTheMinimum)
{
    struct Case
    {
        QSize size, frame;
        QRect area;
        QSize minimum, fitted;
    } cases[] = {
        { { 1366, 786 }, { 0, 0 }, { 0, 0, 1366, 768 }, { 1024, 680 }, { 1366, 768 } },
        { { 1366, 786 }, { 0, 0 }, { 0, 0, 1280, 1024 }, { 1024, 680 }, { 1280, 786 } },
        { { 1366, 786 }, { 10, 30 }, { 0, 0, 1920, 1040 }, { 1024, 680 }, { 1366, 786 } },
        { { 1300, 811 }, { 0, 0 }, { 0, 30, 1366, 738 }, { 0, 0 }, { 1300, 738 } },
        { { 1366, 786 }, { 0, 0 }, { 0, 0, 800, 600 }, { 1024, 680 }, { 1024, 680 } }, // never below it
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::FittedSize(c.size, c.frame, c.area, c.minimum), c.fitted) << c.area.width();
}

class ScreenFitForms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QV_FIT_SCREEN"))
            GTEST_SKIP() << "runs under the screens set in tests/CMakeLists.txt";
        ASSERT_EQ(QString::fromLocal8Bit(qgetenv("QV_FIT_SCREEN")),
            QString("%1x%2").arg(screen().width()).arg(screen().height()));
        qv::InstallScreenFit(qApp);
    }
    // The forms' first requests (to a closed port) end before the test does.
    void TearDown() override
    {
        EXPECT_TRUE(qvt::WaitFor([] { return xhttp::ActiveWorkers() == 0; }));
    }
    // Every button, edit and list box of `form` can be brought into view (scrolled to where the form's
    // content scrolls) and then lies whole on the work area; the form's frame is on it too.
    static void ExpectEveryControlReachable(QWidget& form)
    {
        const QRect outer = form.frameGeometry();
        EXPECT_TRUE(work().contains(outer)) << outer.width() << "x" << outer.height() << " at " << outer.y();
        auto* scroll = form.findChild<QScrollArea*>("title_scroll");
        int checked = 0;
        for (QWidget* c : form.findChildren<QWidget*>()) {
            if (!qobject_cast<QAbstractButton*>(c) && !qobject_cast<QLineEdit*>(c) && !qobject_cast<QComboBox*>(c))
                continue;
            if (!c->isVisibleTo(&form) || c->objectName().startsWith("qt_"))
                continue;
            // Inside a scrolling part of the form's own (a grid, the designer's page): that part's business.
            if (InnerScrollArea(c, &form, scroll))
                continue;
            QRect visible = work();
            if (scroll && scroll->widget()->isAncestorOf(c)) {
                scroll->ensureWidgetVisible(c, 0, 0);
                visible &= QRect(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
            }
            const QRect r(c->mapToGlobal(QPoint(0, 0)), c->size());
            EXPECT_TRUE(visible.contains(r)) << c->objectName().toStdString() << " at " << r.x() << "," << r.y()
                                             << " " << r.width() << "x" << r.height();
            ++checked;
        }
        EXPECT_GT(checked, 0);
    }
    // A scroll area between `c` and `form` other than the form's own `scroll`.
    static bool InnerScrollArea(QWidget* c, QWidget* form, QScrollArea* scroll)
    {
        for (QWidget* a = c->parentWidget(); a && a != form; a = a->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(a); area && area != scroll)
                return true;
        return false;
    }
    // Shows `form` as the program does and checks it: unchanged where the screen holds it, else fitted.
    static void Check(QWidget& form)
    {
        const QSize designed = form.size();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        const QSize frame = form.frameGeometry().size() - form.geometry().size();
        if (Holds(designed + frame)) {
            EXPECT_EQ(form.size(), designed) << "a screen that holds it changes nothing";
            EXPECT_EQ(form.findChild<QScrollArea*>("title_scroll"), nullptr);
            return;
        }
        ExpectEveryControlReachable(form);
    }
    static bool Framed() { return !qEnvironmentVariableIsEmpty("QV_FIT_FRAMED"); }
    static QRect screen() { return QGuiApplication::primaryScreen()->geometry(); }
    static QRect work() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    static bool Holds(const QSize& s) { return s.width() <= work().width() && s.height() <= work().height(); }
    static void ExpectCentredInside(const QWidget& w)
    {
        const QRect g = w.frameGeometry();
        // One pixel of rounding: the main window centres itself on the area's centre pixel.
        EXPECT_TRUE(work().adjusted(-1, -1, 1, 1).contains(g))
            << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
        EXPECT_LE(std::abs(g.center().x() - work().center().x()), 1);
        EXPECT_LE(std::abs(g.center().y() - work().center().y()), 1);
    }
    shelltest::Session ss;
};

TEST_F(ScreenFitForms, MainWindow)
{
    Tf_main m;
    const QSize designed = m.size();
    ASSERT_EQ(designed, QSize(kDesignedWidth, kDesignedHeight));
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    if (Holds(designed)) {
        EXPECT_EQ(m.size(), designed) << "a screen that holds it changes nothing";
        return;
    }
    EXPECT_EQ(m.size(), designed.boundedTo(work().size()).expandedTo(QSize(kMinWidth, kMinHeight)));
    EXPECT_GE(m.width(), kMinWidth);
    EXPECT_GE(m.height(), kMinHeight);
    ExpectCentredInside(m);
}

TEST_F(ScreenFitForms, BillEditorKeepsEveryButtonOnTheScreen)
{
    Tf_bill b;
    // Closed before it is destroyed, as the program does: its grid's open cell editor reports to it.
    struct CloseFirst
    {
        QWidget& w;
        ~CloseFirst() { w.close(); }
    } closeFirst { b };
    const QSize designed = b.size();
    b.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
    if (Holds(designed)) {
        EXPECT_EQ(b.size(), designed);
        return;
    }
    ExpectCentredInside(b);
    int checked = 0;
    for (TMyspButton* btn : b.findChildren<TMyspButton*>()) {
        if (!btn->isVisibleTo(&b))
            continue;
        const QRect r(btn->mapToGlobal(QPoint(0, 0)), btn->size());
        EXPECT_TRUE(work().contains(r)) << btn->objectName().toStdString() << " at " << r.y();
        ++checked;
    }
    EXPECT_GT(checked, 3);
    auto* save = b.findChild<TMyspButton*>("btn_save_top");
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->isVisible());
}

// The forms designed for 1366 x 768 or more, and those that draw their own title bar: on a work area that
// cannot hold them (with the window manager's frame, in the framed runs) every control stays reachable.
TEST_F(ScreenFitForms, LoginDialog)
{
    Tf_login login;
    Check(login);
    if (HasFatalFailure())
        return;
    // Its own title bar only: the window manager is asked for no frame.
    ASSERT_NE(login.windowHandle(), nullptr);
    EXPECT_TRUE(login.windowHandle()->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(login.frameGeometry().size(), login.size());
    for (const char* name : { "btn_save", "fclose", "s_user", "s_pwd", "Label7", "Label10" })
        EXPECT_NE(login.findChild<QWidget*>(name), nullptr) << name;
}

TEST_F(ScreenFitForms, SubAccountsDialog)
{
    Tf_sub_user d;
    Check(d);
}

TEST_F(ScreenFitForms, FieldSettingsDialog)
{
    Tf_fieldset d;
    Check(d);
}

TEST_F(ScreenFitForms, TemplateDesigner)
{
    TFormTemplateDesigner d;
    Check(d);
    if (Framed() && !HasFatalFailure()) {
        EXPECT_GT(d.frameGeometry().height(), d.height()) << "the framed run gives it a frame";
    }
}

TEST_F(ScreenFitForms, PrintPreview)
{
    TTemplate t = printtest::BaseTemplate("out");
    TFormPreview d(nullptr, t);
    Check(d);
}

} // namespace
