// Popup-menu button: scaling, layout, placement and key navigation as pure functions, then the menu with
// mouse and key events and the order of the handlers.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "controls/mybtnpop.h"
#include "controls/mypopform.h"
#include "controls/myspbutton.h"

using namespace qv::pop;

namespace {

TEST(ControlsPopup, MulDivRoundsHalvesAwayFromZeroAndPpiDefaults)
{
    struct Case
    {
        int v, monitor, base, expected;
    } cases[] = {
        { 36, 96, 120, 29 }, // 28.8
        { -18, 96, 120, -14 }, // -14.4: the font height
        { 16, 96, 120, 13 }, { 120, 96, 120, 96 }, { 1, 96, 120, 1 }, // 0.8: outline and row inset stay 1 px
        { 4, 96, 120, 3 }, { 36, 0, 120, 29 }, // unknown monitor resolution counts as 96
        { 36, -5, 120, 29 }, { 36, 96, 0, 36 }, // base 0 counts as 96
        { 36, 144, 120, 43 }, // 43.2
        { 5, 1, 2, 3 }, // 2.5 -> 3
        { -5, 1, 2, -3 }, // -2.5 -> -3
        { 3, 1, 2, 2 }, // 1.5 -> 2
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleLen(c.v, c.monitor, c.base), c.expected) << c.v << " " << c.monitor << "/" << c.base;
}

TEST(ControlsPopup, LayoutAt96PpiFromBase120)
{
    MenuMetrics m; // item height 36, border 1, base 120
    MenuLayout l = LayoutMenu(3, 50, m, 96);
    EXPECT_EQ(l.size, QSize(96 + 2, 3 * 29 + 2)); // minimum width 96 + 2 border
    ASSERT_EQ(l.rows.size(), 3);
    EXPECT_EQ(l.rows[0], QRect(1, 1, 96, 29));
    EXPECT_EQ(l.rows[2], QRect(1, 59, 96, 29));

    l = LayoutMenu(2, 150, m, 96); // wide captions: caption + 13 + 16
    EXPECT_EQ(l.size.width(), 150 + 13 + 16 + 2);
    m.menuWidth = 200;
    l = LayoutMenu(1, 500, m, 96); // a set width wins over the captions
    EXPECT_EQ(l.size, QSize(160 + 2, 29 + 2));
    EXPECT_TRUE(LayoutMenu(0, 0, m, 96).rows.isEmpty());
}

TEST(ControlsPopup, PlacementAndClampingToTheWorkArea)
{
    const QRect work(0, 0, 1280, 760);
    const QSize menu(98, 89);
    struct Case
    {
        const char* name;
        QRect button;
        TMyPopDirection dir;
        QSize menu;
        QPoint expected;
    } cases[] = {
        { "down", QRect(100, 100, 100, 36), ppdDown, menu, QPoint(100, 136) },
        { "up", QRect(100, 300, 100, 36), ppdUp, menu, QPoint(100, 211) },
        { "left, centred (truncating)", QRect(300, 300, 100, 36), ppdLeft, menu, QPoint(202, 274) },
        { "right", QRect(300, 300, 100, 36), ppdRight, menu, QPoint(400, 274) },
        { "near the right edge", QRect(1250, 100, 30, 36), ppdDown, menu, QPoint(1182, 136) },
        { "near the bottom edge", QRect(100, 740, 100, 20), ppdDown, menu, QPoint(100, 671) },
        { "up at the top overlaps the button", QRect(100, 10, 100, 36), ppdUp, menu, QPoint(100, 0) },
        { "wider than the work area: left wins", QRect(600, 100, 100, 36), ppdDown, QSize(2000, 89), QPoint(0, 136) },
        { "taller than the work area: top wins", QRect(600, 100, 100, 36), ppdDown, QSize(98, 2000), QPoint(600, 0) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceMenu(c.button, c.menu, c.dir, work), c.expected) << c.name;
    // A work area that does not start at 0 (a second monitor, a task bar on the left).
    EXPECT_EQ(PlaceMenu(QRect(1290, 5, 50, 20), menu, ppdUp, QRect(1280, 40, 1920, 1040)), QPoint(1290, 40));
}

TEST(ControlsPopup, RowHitTestsAndKeyNavigation)
{
    const MenuLayout l = LayoutMenu(3, 50, MenuMetrics(), 96);
    EXPECT_EQ(RowAt(l.rows, { 1, 1 }), 0);
    EXPECT_EQ(RowAt(l.rows, { 96, 29 }), 0);
    EXPECT_EQ(RowAt(l.rows, { 96, 30 }), 1); // bottom exclusive
    EXPECT_EQ(RowAt(l.rows, { 97, 30 }), -1); // right exclusive: the outline
    EXPECT_EQ(RowAt(l.rows, { 0, 10 }), -1);
    EXPECT_EQ(RowAt(l.rows, { 50, 88 }), -1);

    const QVector<bool> all { true, true, true };
    const QVector<bool> middleOff { true, false, true };
    struct Case
    {
        int hot, delta;
        QVector<bool> rows;
        int expected;
    } cases[] = {
        { -1, -1, all, -1 }, // Up with nothing hot stays so
        { -1, +1, all, 0 }, // the first Down picks row 0
        { 0, -1, all, 0 }, // never leaves row 0
        { 2, +1, all, 2 }, // Down on the last row keeps it
        { 1, +1, all, 2 },
        { 0, +1, middleOff, 2 }, // disabled rows are stepped over
        { 2, -1, middleOff, 0 },
        { -1, +1, { false, false }, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextHot(c.hot, c.delta, c.rows), c.expected) << c.hot << " " << c.delta;
}

// ---- the component and its menu ----

class PopupWidget : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        host->resize(400, 300);
        btn = TMyspButton::MakeNormal("更多", host.get());
        btn->setGeometry(20, 20, 100, 36);
        host->show();
    }

    // Runs `act` on the open menu once it is up (inside its loop), then lets the click finish.
    void ClickWith(TMybtnPoP* pop, std::function<void(TMyPopForm*)> act)
    {
        auto conn = QObject::connect(pop, &TMybtnPoP::menuShown, pop, [pop, act] {
            QTimer::singleShot(0, pop, [pop, act] {
                if (pop->openMenu())
                    act(pop->openMenu());
            });
        });
        QTest::mouseClick(btn, Qt::LeftButton);
        QObject::disconnect(conn);
    }

    static QPoint RowCentre(TMyPopForm* f, int row) { return f->RowRects[row].center(); }

    std::unique_ptr<QWidget> host;
    TMyspButton* btn = nullptr;
    QStringList log;
};

TEST_F(PopupWidget, ChoiceRunsTheItemThenTheButtonHandlerAfterTheMenuCloses)
{
    auto* pop = new TMybtnPoP(host.get());
    pop->attach(btn, [&] { log << "button"; });
    bool menuOpenDuringHandler = true;
    pop->Items()->Add("保存表格布局", [&] { log << "save"; });
    pop->Items()->Add("导出Excel", [&] {
        menuOpenDuringHandler = pop->openMenu() != nullptr;
        log << "export";
    });
    ClickWith(pop, [](TMyPopForm* f) {
        EXPECT_EQ(f->RowRects.size(), 2);
        EXPECT_EQ(f->height(), 2 * 29 + 2);
        QTest::mouseMove(f, RowCentre(f, 1));
        QTest::mouseRelease(f, Qt::LeftButton, {}, RowCentre(f, 1));
    });
    EXPECT_EQ(log, (QStringList { "export", "button" }));
    EXPECT_FALSE(menuOpenDuringHandler);
}

TEST_F(PopupWidget, MenuOpensUnderTheButton)
{
    auto* pop = new TMybtnPoP(host.get());
    pop->attach(btn);
    pop->Items()->Add("系统设置");
    QPoint at;
    ClickWith(pop, [&](TMyPopForm* f) {
        at = f->pos();
        QTest::keyClick(f, Qt::Key_Escape);
    });
    const QPoint expected = PlaceMenu(QRect(btn->mapToGlobal(QPoint(0, 0)), btn->size()), QSize(98, 31), ppdDown,
        QGuiApplication::primaryScreen()->availableGeometry());
    EXPECT_EQ(at, expected);
}

TEST_F(PopupWidget, CancelByOutsidePressOrEscRunsNoItemHandler)
{
    auto* pop = new TMybtnPoP(host.get());
    pop->attach(btn, [&] { log << "button"; });
    pop->Items()->Add("一", [&] { log << "one"; });
    // A press on a row does nothing; a press outside cancels.
    ClickWith(pop, [](TMyPopForm* f) {
        QTest::mousePress(f, Qt::LeftButton, {}, RowCentre(f, 0));
        EXPECT_FALSE(f->Finished);
        QTest::mousePress(f, Qt::LeftButton, {}, QPoint(-20, -20));
        EXPECT_TRUE(f->Finished);
    });
    EXPECT_EQ(log, QStringList { "button" });
    ClickWith(pop, [](TMyPopForm* f) { QTest::keyClick(f, Qt::Key_Escape); });
    EXPECT_EQ(log, (QStringList { "button", "button" }));
    // Hiding the menu from outside (another window taking over) cancels too.
    ClickWith(pop, [](TMyPopForm* f) { f->hide(); });
    EXPECT_EQ(log, (QStringList { "button", "button", "button" }));
}

TEST_F(PopupWidget, KeysChooseAndEnterWithoutAHotRowDoesNotClose)
{
    auto* pop = new TMybtnPoP(host.get());
    pop->attach(btn);
    pop->Items()->Add("一", [&] { log << "one"; });
    pop->Items()->Add("二（停用）", [&] { log << "disabled"; })->Enabled = false;
    pop->Items()->Add("隐藏", [&] { log << "hidden"; })->Visible = false;
    pop->Items()->Add("三", [&] { log << "three"; });
    ClickWith(pop, [](TMyPopForm* f) {
        EXPECT_EQ(f->RowRects.size(), 3); // the hidden item has no row
        QTest::keyClick(f, Qt::Key_Up);
        EXPECT_EQ(f->HotIndex, -1);
        QTest::keyClick(f, Qt::Key_Return);
        EXPECT_FALSE(f->Finished);
        QTest::keyClick(f, Qt::Key_Down);
        QTest::keyClick(f, Qt::Key_Down); // steps over the disabled row
        EXPECT_EQ(f->HotIndex, 2);
        QTest::keyClick(f, Qt::Key_Down);
        EXPECT_EQ(f->HotIndex, 2);
        QTest::keyClick(f, Qt::Key_Return);
    });
    EXPECT_EQ(log, QStringList { "three" }); // item index 3, past the hidden one
    // A release over the disabled row chooses nothing.
    ClickWith(pop, [](TMyPopForm* f) {
        QTest::mouseRelease(f, Qt::LeftButton, {}, RowCentre(f, 1));
        EXPECT_FALSE(f->Finished);
        QTest::keyClick(f, Qt::Key_Escape);
    });
    EXPECT_EQ(log, QStringList { "three" });
}

TEST_F(PopupWidget, NoItemsOrNoHandlerOnlyTheButtonHandler)
{
    auto* pop = new TMybtnPoP(host.get());
    pop->attach(btn, [&] { log << "button"; });
    bool shown = false;
    QObject::connect(pop, &TMybtnPoP::menuShown, [&] { shown = true; });
    QTest::mouseClick(btn, Qt::LeftButton);
    EXPECT_FALSE(shown);
    EXPECT_EQ(log, QStringList { "button" });

    pop->Items()->Add("无处理");
    ClickWith(pop, [](TMyPopForm* f) { QTest::mouseRelease(f, Qt::LeftButton, {}, RowCentre(f, 0)); });
    EXPECT_EQ(log, (QStringList { "button", "button" }));
}

TEST_F(PopupWidget, AttachingTakesTheClickAndGivesItBack)
{
    auto* other = TMyspButton::MakeNormal("其他", host.get());
    other->setGeometry(200, 20, 100, 36);
    auto* pop = new TMybtnPoP(host.get());
    pop->Items()->Add("一", [&] { log << "one"; });
    pop->attach(btn, [&] { log << "btn own"; });
    pop->attach(btn); // the same button again: hooked once, handler kept
    int menus = 0;
    QObject::connect(pop, &TMybtnPoP::menuShown, [&] { ++menus; });
    ClickWith(pop, [](TMyPopForm* f) { QTest::keyClick(f, Qt::Key_Escape); });
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(log, QStringList { "btn own" });

    pop->attach(other);
    EXPECT_FALSE(pop->SavedOnClick());
    log.clear();
    QTest::mouseClick(btn, Qt::LeftButton); // the first button has its own handler back, no menu
    EXPECT_EQ(log, QStringList { "btn own" });
    EXPECT_EQ(menus, 1);

    // Attaching the first button again takes its handler over once more: it runs once, after the menu.
    pop->attach(btn);
    log.clear();
    ClickWith(pop, [](TMyPopForm* f) { QTest::keyClick(f, Qt::Key_Escape); });
    EXPECT_EQ(log, QStringList { "btn own" });
    EXPECT_EQ(menus, 2);

    delete btn;
    btn = nullptr;
    EXPECT_EQ(pop->Button(), nullptr);
    EXPECT_FALSE(pop->SavedOnClick());
}

// A handler that closes the page frees the component with it: nothing may run on the freed component after.
TEST_F(PopupWidget, ComponentFreedByTheItemHandlerOrWhileTheMenuIsOpen)
{
    QPointer<TMybtnPoP> pop = new TMybtnPoP(host.get());
    pop->attach(btn, [&] { log << "button"; });
    pop->Items()->Add("关闭页面", [&] {
        log << "item";
        delete pop.data();
    });
    ClickWith(pop, [](TMyPopForm* f) { QTest::mouseRelease(f, Qt::LeftButton, {}, RowCentre(f, 0)); });
    EXPECT_TRUE(pop.isNull());
    EXPECT_EQ(log, QStringList { "item" });

    // Freed while its menu is open (a reply closing the page): the menu closes, no handler runs.
    log.clear();
    pop = new TMybtnPoP(host.get());
    pop->attach(btn, [&] { log << "button"; });
    pop->Items()->Add("一", [&] { log << "item"; });
    ClickWith(pop, [&](TMyPopForm*) { delete pop.data(); });
    EXPECT_TRUE(pop.isNull());
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(PopupWidget, ItemsCollectionAndFont)
{
    TMybtnPoP pop;
    pop.setObjectName("MybtnPoP1");
    TMyPopItem* a = pop.Items()->Add("保存表格布局");
    TMyPopItem* b = pop.Items()->Add("导出Excel");
    EXPECT_EQ(b->Index(), 1);
    EXPECT_EQ(b->NamePath(), "MybtnPoP1.Items[1]");
    pop.Items()->Delete(0);
    EXPECT_EQ(pop.Items()->Count(), 1);
    EXPECT_EQ(pop.Items()->Item(0), b);
    (void)a;

    auto fresh = std::make_unique<TMyPopItems>(nullptr);
    fresh->Add("新");
    pop.setItems(std::move(fresh));
    EXPECT_EQ(pop.Items()->Owner(), &pop);
    EXPECT_EQ(pop.Items()->Item(0)->Caption, "新");

    EXPECT_EQ(pop.Font().pixelSize(), 18);
    pop.ParentFont = true;
    QFont f("宋体");
    f.setPixelSize(12);
    pop.setFont(f);
    EXPECT_FALSE(pop.ParentFont);
    EXPECT_EQ(pop.EffectiveFont().pixelSize(), 12);

    TMyPopForm form(&pop);
    form.MonitorPpi = 96;
    pop.setFont(QFont("微软雅黑"));
    QFont big("微软雅黑");
    big.setPixelSize(18);
    pop.setFont(big);
    EXPECT_EQ(form.CanvasFont().pixelSize(), 14); // -18 at 120 ppi is -14 at 96
}

} // namespace
