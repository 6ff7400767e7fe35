// Forms larger than the screen: fitted into its work area and centred, never below their minimum size; on a
// screen that holds them nothing changes. The form tests run once per screen size (see tests/CMakeLists.txt,
// QV_FIT_SCREEN) and are skipped under the default screen of the other runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include "app/screenfit.h"
#include "controls/myspbutton.h"
#include "modules/bill/u_bill.h"
#include "net/xhttp.h"
#include "shell/mainlayout.h"
#include "shell/u_main.h"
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

} // namespace
