// Title bar: frame metrics, button layout, hit tests, colours and glyphs as pure functions, then the widget
// with mouse events (press tracking, hover fills, maximise, caption drag).
#include <QApplication>
#include <QDialog>
#include <QWindow>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include "controls/myxtitle.h"
#include "controls/windoweffects.h"
#include "support/testdirs.h"

using namespace qv::title;

namespace {

// Three buttons for a plain window; a dialog gets only the close box, which the widget tests below
// also expect from a QDialog's default flags.
const TitleButtons kAll = HasMin | HasMax | HasClose;
const TitleButtons kDialog = HasClose;

// A normal frame is 2 px on the left, right and bottom, and its caption area is the title height
// plus 2, so 600 x 400 with 48 gives a 596 x 348 client starting at (2, 50); maximised there is no
// frame and the band is exactly the title height.
TEST(ControlsTitle, FrameMetricsAndClientArea)
{
    struct Case
    {
        const char* name;
        int w, h, titleHeight;
        bool maximised;
        // Height of the band from the window's top edge, so it is also the client rectangle's top.
        int captionArea;
        QRect client;
    } cases[] = {
        { "normal", 600, 400, 48, false, 50, QRect(2, 50, 596, 348) }, // 4 narrower, 52 shorter
        { "maximised", 1280, 800, 48, true, 48, QRect(0, 48, 1280, 752) },
        { "qr dialog", 400, 300, 44, false, 46, QRect(2, 46, 396, 252) },
        { "system height", 300, 200, 0, false, kSystemCaptionHeight + 2,
            QRect(2, kSystemCaptionHeight + 2, 296, 200 - kSystemCaptionHeight - 4) },
        { "system height maximised", 300, 200, -5, true, kSystemCaptionHeight,
            QRect(0, kSystemCaptionHeight, 300, 200 - kSystemCaptionHeight) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameMetrics m = ComputeFrameMetrics(c.w, c.h, c.titleHeight, c.maximised);
        EXPECT_EQ(m.captionArea, c.captionArea);
        EXPECT_EQ(ClientRect(m), c.client);
        // FrameSizeForClient must invert ClientRect exactly; it is only checked unmaximised
        // because a maximised frame has no border to add back.
        if (!c.maximised) {
            EXPECT_EQ(FrameSizeForClient(c.client.width(), c.client.height(), c.titleHeight, false), QSize(c.w, c.h));
        }
    }
}

// Buttons are square with a side equal to the caption area and are packed from the right frame
// leftwards: close at 600 - 2 - 50 = 548, maximise at 498, minimise at 448; an absent button
// leaves no gap and yields an empty rectangle.
TEST(ControlsTitle, ButtonRectanglesRightToLeft)
{
    struct Case
    {
        const char* name;
        int w, h, titleHeight;
        bool maximised;
        TitleButtons buttons;
        QRect min, max, close;
    } cases[] = {
        { "normal window", 600, 400, 48, false, kAll, QRect(448, 0, 50, 50), QRect(498, 0, 50, 50),
            QRect(548, 0, 50, 50) },
        { "maximised window", 1280, 800, 48, true, kAll, QRect(1136, 0, 48, 48), QRect(1184, 0, 48, 48),
            QRect(1232, 0, 48, 48) },
        { "dialog", 400, 300, 48, false, kDialog, QRect(), QRect(), QRect(348, 0, 50, 50) },
        { "no maximise box", 400, 300, 48, false, HasMin | HasClose, QRect(298, 0, 50, 50), QRect(),
            QRect(348, 0, 50, 50) },
        { "tall caption caps the side at 56", 400, 300, 60, false, kDialog, QRect(), QRect(), QRect(342, 3, 56, 56) },
        { "no buttons", 400, 300, 48, false, TitleButtons(), QRect(), QRect(), QRect() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameMetrics m = ComputeFrameMetrics(c.w, c.h, c.titleHeight, c.maximised);
        EXPECT_EQ(ButtonRect(m, c.buttons, MinButton), c.min);
        EXPECT_EQ(ButtonRect(m, c.buttons, MaxButton), c.max);
        EXPECT_EQ(ButtonRect(m, c.buttons, CloseButton), c.close);
    }
}

// The button rectangles are inclusive of their last pixel (548..597 x 0..49 for close), and the
// frame column, the caption text and the client area below the band all hit no button.
TEST(ControlsTitle, HitTests)
{
    const FrameMetrics m = ComputeFrameMetrics(600, 400, 48, false);
    struct Case
    {
        QPoint p;
        TitleButtons buttons;
        TitleButton expected;
    } cases[] = {
        { { 548, 0 }, kAll, CloseButton }, // top-left pixel of close
        { { 597, 49 }, kAll, CloseButton }, // bottom-right pixel of close
        { { 598, 10 }, kAll, NoButton }, // the right frame
        { { 547, 25 }, kAll, MaxButton },
        { { 448, 25 }, kAll, MinButton },
        { { 447, 25 }, kAll, NoButton }, // caption text area
        { { 500, 50 }, kAll, NoButton }, // below the band
        { { 500, 25 }, kDialog, NoButton }, // no maximise button there in a dialog
        { { 560, 25 }, kDialog, CloseButton },
    };
    // The point is printed on failure because the cases carry no names.
    for (const Case& c : cases)
        EXPECT_EQ(HitTestButton(m, c.buttons, c.p), c.expected) << c.p.x() << "," << c.p.y();
}

// With a close box, the 30 px icon sits at x 6, centred in the 50 px band (y 10); the text starts
// 8 px after it at 44 and ends 6 px before the leftmost button; without the icon the text starts
// at 8.
TEST(ControlsTitle, IconAndTextPlacesAndElision)
{
    const FrameMetrics m = ComputeFrameMetrics(600, 400, 48, false);
    EXPECT_EQ(IconRect(m, kAll, true), QRect(6, 10, 30, 30));
    EXPECT_EQ(TextRect(m, kAll, true).left(), 44);
    EXPECT_EQ(TextRect(m, kAll, true).right() + 1, 448 - 6); // stops 6 px before minimise
    EXPECT_EQ(TextRect(m, kDialog, true).right() + 1, 548 - 6);
    EXPECT_TRUE(IconRect(m, kAll, false).isEmpty());
    EXPECT_EQ(TextRect(m, kAll, false).left(), 8);
    // The icon depends on the close box, not on the other buttons.
    EXPECT_TRUE(IconRect(m, HasMin | HasMax, true).isEmpty()); // no close box, no icon
    const FrameMetrics small = ComputeFrameMetrics(600, 400, 20, false);
    // A 20 px title is raised to 16 px, while a 100 px title caps at 48 px.
    EXPECT_EQ(CaptionIconSize(small), 16); // raised to the small-icon size
    const FrameMetrics big = ComputeFrameMetrics(600, 400, 100, false);
    EXPECT_EQ(CaptionIconSize(big), 48);

    // A room smaller than the icon still leaves a 1-px text rect, never a negative one.
    const FrameMetrics narrow = ComputeFrameMetrics(100, 300, 48, false);
    // At 100 px wide the buttons overlap the icon and text start, yet the width stays at 1 px
    // rather than going to zero or below.
    EXPECT_EQ(TextRect(narrow, kAll, true).width(), 1);

    // Only the metrics of whatever font this resolves to matter: the elided caption must fit 200
    // px and end in U+2026, and a short caption comes back unchanged.
    QFont f("微软雅黑");
    f.setPixelSize(16);
    f.setBold(true);
    const QFontMetrics fm(f);
    const QString longText = QString("采购入库单据编辑 ").repeated(20);
    const QString elided = ElideCaption(longText, fm, 200);
    EXPECT_TRUE(elided.endsWith(QChar(0x2026)));
    EXPECT_LE(fm.horizontalAdvance(elided), 200);
    EXPECT_EQ(ElideCaption("登录", fm, 200), "登录");
}

// Each channel is multiplied and rounded half to even: #184884 is (24, 72, 132), times 0.72 gives
// 17.28, 51.84 and 95.04, that is (17, 52, 95) = #11345F.
TEST(ControlsTitle, ScaleColorRoundsHalvesToEven)
{
    struct Case
    {
        QColor in;
        double factor;
        QColor out;
    } cases[] = {
        { QColor("#184884"), 0.9, QColor("#164177") }, { QColor("#184884"), 0.8, QColor("#133A6A") },
        { QColor("#184884"), 0.72, QColor("#11345F") }, { QColor("#E8E8E8"), 0.72, QColor("#A7A7A7") },
        { QColor(5, 7, 1), 0.5, QColor(2, 4, 0) }, // 2.5 -> 2, 3.5 -> 4, 0.5 -> 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleColor(c.in, c.factor), c.out) << c.in.name().toStdString() << " x " << c.factor;
    // An invalid override means the border line is the band scaled by 0.72; a valid one is used as
    // given.
    EXPECT_EQ(BorderLineColor(QColor("#184884"), QColor()), QColor("#11345F"));
    EXPECT_EQ(BorderLineColor(QColor("#184884"), QColor("#FF0000")), QColor("#FF0000"));
}

// Minimise and maximise darken the band by 0.9 when hot and 0.8 when hot and pressed; close uses
// fixed reds; a button that is not hot gets no fill, so the band shows through even while it is
// the pressed one.
TEST(ControlsTitle, ButtonFills)
{
    const QColor band("#184884");
    struct Case
    {
        TitleButton kind;
        bool hot, pressed;
        QColor hover, press;
        QColor expected;
    } cases[] = {
        { MinButton, false, false, {}, {}, {} }, // band shows through
        { MinButton, true, false, {}, {}, QColor("#164177") },
        { MaxButton, true, true, {}, {}, QColor("#133A6A") },
        { MaxButton, false, true, {}, {}, {} }, // pressed but dragged away: no pressed look
        { CloseButton, true, false, {}, {}, QColor("#E81123") },
        { CloseButton, true, true, {}, {}, QColor("#C50F1F") },
        { MinButton, true, false, QColor("#00FF00"), {}, QColor("#00FF00") },
        { MinButton, true, true, {}, QColor("#0000FF"), QColor("#0000FF") },
    };
    for (const Case& c : cases) {
        const QColor got = ButtonFill(c.kind, c.hot, c.pressed, band, c.hover, c.press);
        // Validity is compared first, since for the no-fill cases only an invalid result counts.
        EXPECT_EQ(got.isValid(), c.expected.isValid()) << int(c.kind) << c.hot << c.pressed;
        if (c.expected.isValid()) {
            EXPECT_EQ(got, c.expected) << int(c.kind) << c.hot << c.pressed;
        }
    }
}

TEST(ControlsTitle, GlyphGeometry)
{
    // For side 50 the glyph half-size is 8 and the pen 2, so the minimise bar runs from 573 - 8 to
    // 573 + 8 - 1 at y 25 + 8.
    const QRect r(548, 0, 50, 50); // side 50: g 16, h 8, pen 2, centre (573, 25)
    Glyph g = ButtonGlyph(MinButton, r, false);
    EXPECT_EQ(g.penWidth, 2);
    ASSERT_EQ(g.lines.size(), 1);
    EXPECT_EQ(g.lines[0], QLine(565, 33, 580, 33)); // ends one pixel short
    g = ButtonGlyph(MaxButton, r, false);
    ASSERT_EQ(g.frames.size(), 1);
    EXPECT_EQ(g.frames[0], QRect(QPoint(565, 17), QPoint(580, 32)));
    // The restore glyph draws two squares offset by 5 px, and erases the inside of the front one
    // so the back square's lines do not show through it.
    g = ButtonGlyph(MaxButton, r, true); // restore: back square, erase, front square (t = 5)
    ASSERT_EQ(g.frames.size(), 2);
    EXPECT_EQ(g.frames[0], QRect(QPoint(570, 17), QPoint(580, 27)));
    EXPECT_EQ(g.frames[1], QRect(QPoint(565, 22), QPoint(575, 32)));
    EXPECT_EQ(g.eraseRect, QRect(QPoint(567, 24), QPoint(574, 31)));
    g = ButtonGlyph(CloseButton, r, false);
    ASSERT_EQ(g.lines.size(), 2);
    EXPECT_EQ(g.lines[0], QLine(565, 17, 580, 32));
    // The second diagonal starts one pixel to the right of the square's edge (581, not 580),
    // unlike the first.
    EXPECT_EQ(g.lines[1], QLine(581, 17, 566, 32));
    // The pen grows with the button: 3 px at side 100 and 1 px at side 12.
    EXPECT_EQ(ButtonGlyph(CloseButton, QRect(0, 0, 100, 100), false).penWidth, 3);
    EXPECT_EQ(ButtonGlyph(CloseButton, QRect(0, 0, 12, 12), false).penWidth, 1);
}

// Edges are found within 4 px of the window border, combined at corners, and never when maximised;
// resizing moves only the grabbed edges.
TEST(ControlsTitle, ResizeEdgesAndGeometry)
{
    const FrameMetrics m = ComputeFrameMetrics(600, 400, 48, false);
    EXPECT_EQ(FrameEdgesAt(m, { 1, 200 }, 4), Qt::LeftEdge);
    EXPECT_EQ(FrameEdgesAt(m, { 598, 398 }, 4), Qt::RightEdge | Qt::BottomEdge);
    EXPECT_EQ(FrameEdgesAt(m, { 300, 2 }, 4), Qt::TopEdge);
    EXPECT_EQ(FrameEdgesAt(m, { 300, 200 }, 4), Qt::Edges());
    EXPECT_EQ(FrameEdgesAt(ComputeFrameMetrics(600, 400, 48, true), { 0, 0 }, 4), Qt::Edges());

    const QRect start(100, 100, 600, 400);
    const QSize minS(300, 200), maxS(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    EXPECT_EQ(
        ResizedGeometry(start, Qt::RightEdge | Qt::BottomEdge, { 50, 30 }, minS, maxS), QRect(100, 100, 650, 430));
    EXPECT_EQ(ResizedGeometry(start, Qt::LeftEdge, { -20, 0 }, minS, maxS), QRect(80, 100, 620, 400));
    // Shrinking past the minimum stops there with the opposite edge fixed.
    EXPECT_EQ(ResizedGeometry(start, Qt::LeftEdge | Qt::TopEdge, { 500, 500 }, minS, maxS), QRect(400, 300, 300, 200));
}

// ---- the widget ----

class TitleWidget : public ::testing::Test
{
protected:
    // With the shadow off the form has no shadow margin, so the sizes below equal the frame sizes;
    // TearDown restores Auto for the other suites.
    void SetUp() override { qv::SetShadowMode(qv::ShadowMode::Off); }
    void TearDown() override { qv::SetShadowMode(qv::ShadowMode::Auto); }

    // Builds the event with both local and global positions and sends it synchronously, so a move
    // can carry held buttons and a release can come with no buttons left.
    static void Send(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButtons buttons,
        Qt::MouseButton button = Qt::NoButton)
    {
        QMouseEvent ev(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &ev);
    }
    // Mouse events go to this child, found by object name, not to the form itself.
    static QWidget* Chrome(TMyxTitle* t) { return t->form()->findChild<QWidget*>("title_bar"); }
};

// Whatever hints the form asked for, the window it gets has no frame of the window manager's (Qt turns the
// frameless hint off again for customised hints with buttons), and the buttons still follow the hints.
TEST_F(TitleWidget, TheShownWindowIsFramelessWhateverHintsTheFormSet)
{
    const struct
    {
        Qt::WindowFlags flags;
        TitleButtons buttons;
    } cases[] = {
        { Qt::Dialog, kDialog },
        { Qt::Window, kAll },
        { Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint, kDialog },
        { Qt::Window | Qt::CustomizeWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint,
            TitleButtons(HasMin | HasClose) },
    };
    for (const auto& c : cases) {
        // The flags value names the failing case.
        SCOPED_TRACE(int(c.flags));
        QDialog dlg;
        dlg.setWindowFlags(c.flags);
        TMyxTitle* t = SetupStandardTitle(&dlg);
        t->setFixedClientSize(300, 200);
        // The native window exists only after show, and its flags, not the widget's, decide
        // whether the window manager draws a frame.
        dlg.show();
        ASSERT_NE(dlg.windowHandle(), nullptr);
        EXPECT_TRUE(dlg.windowHandle()->flags().testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(t->buttons(), c.buttons);
        dlg.close();
    }
}

// A 488 x 300 client makes the dialog 4 wider and 52 taller, with the client at (2, 50); the
// border colour is the default band #184884 scaled by 0.72.
TEST_F(TitleWidget, StandardSetUpGivesTheClientSizeAndButtonsByWindowKind)
{
    QDialog dlg;
    dlg.setWindowTitle("修改密码");
    TMyxTitle* t = SetupStandardTitle(&dlg);
    t->setFixedClientSize(488, 300);
    EXPECT_TRUE(dlg.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(dlg.size(), QSize(492, 352));
    EXPECT_EQ(t->clientArea()->geometry(), QRect(2, 50, 488, 300));
    EXPECT_EQ(t->buttons(), kDialog);
    EXPECT_EQ(t->currentTitleColor(), QColor("#184884"));
    EXPECT_EQ(t->currentBorderColor(), QColor("#11345F"));
    EXPECT_TRUE(t->titleFontActive().bold());
    EXPECT_EQ(t->titleFontActiveColor(), QColor(Qt::white));
    EXPECT_EQ(t->cornerRadius(), 6);
    EXPECT_TRUE(dlg.property("qvDropShadow").toBool());
    // With no title text of its own, the caption is the window title.
    EXPECT_EQ(t->captionText(), "修改密码");

    QWidget win;
    // The setup options turn the drop shadow property off and set the corner radius on a plain
    // window.
    TitleSetup s;
    s.shadow = false;
    s.radius = 4;
    TMyxTitle* tw = SetupStandardTitle(&win, s);
    EXPECT_EQ(tw->buttons(), kAll);
    EXPECT_EQ(tw->cornerRadius(), 4);
    EXPECT_FALSE(win.property("qvDropShadow").toBool());

    // Custom hints with only close and minimise give those two buttons and no maximise.
    QWidget custom(
        nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(SetupStandardTitle(&custom)->buttons(), HasMin | HasClose);
}

// A press that starts on close and ends on minimise keeps close as the pressed button throughout,
// yet the release acts on the button under the pointer.
TEST_F(TitleWidget, PressOnCloseReleaseOnMinimiseMinimises)
{
    QWidget form;
    TMyxTitle* t = SetupStandardTitle(&form);
    t->setClientSize(500, 300);
    form.show();
    QWidget* chrome = Chrome(t);
    const QPoint closeC = t->buttonRectInForm(CloseButton).center();
    const QPoint minC = t->buttonRectInForm(MinButton).center();

    QTest::mousePress(chrome, Qt::LeftButton, {}, closeC);
    EXPECT_EQ(t->pressedButton(), CloseButton);
    EXPECT_EQ(t->hotButton(), CloseButton);
    QTest::mouseMove(chrome, minC); // button held: delivered as a move to the chrome
    EXPECT_EQ(t->hotButton(), MinButton);
    EXPECT_EQ(t->pressedButton(), CloseButton);
    QTest::mouseRelease(chrome, Qt::LeftButton, {}, minC);
    EXPECT_EQ(t->pressedButton(), NoButton);
    // Window state changes are polled for up to 2 s because they arrive through the event loop.
    EXPECT_TRUE(qvt::WaitFor([&] { return form.isMinimized(); }, 2000));
    EXPECT_TRUE(form.isVisible()); // not closed
}

// Releasing away from every button after pressing close does nothing; only a press and release on
// the same button closes.
TEST_F(TitleWidget, ReleasingOutsideEveryButtonDoesNothing)
{
    QDialog dlg;
    TMyxTitle* t = SetupStandardTitle(&dlg);
    t->setClientSize(300, 200);
    dlg.show();
    QWidget* chrome = Chrome(t);
    QTest::mousePress(chrome, Qt::LeftButton, {}, t->buttonRectInForm(CloseButton).center());
    QTest::mouseRelease(chrome, Qt::LeftButton, {}, QPoint(60, 20));
    // Lets any queued close run before visibility is checked, so a wrong close would show up here.
    QApplication::processEvents();
    EXPECT_TRUE(dlg.isVisible());
    QTest::mouseClick(chrome, Qt::LeftButton, {}, t->buttonRectInForm(CloseButton).center());
    EXPECT_TRUE(qvt::WaitFor([&] { return !dlg.isVisible(); }, 2000));
}

TEST_F(TitleWidget, HoverAndPressFillsArePainted)
{
    QWidget form;
    TMyxTitle* t = SetupStandardTitle(&form);
    t->setClientSize(500, 300);
    form.show();
    QWidget* chrome = Chrome(t);
    auto pixelAt = [&](TitleButton k) {
        // Sampled 3 px inside the button's corner so the glyph's pen never covers the pixel.
        const QPoint p = t->buttonRectInForm(k).topLeft() + QPoint(3, 3); // off the glyph
        return QColor(form.grab().toImage().pixel(p));
    };
    EXPECT_EQ(pixelAt(MinButton), QColor("#184884"));
    Send(chrome, QEvent::MouseMove, t->buttonRectInForm(MinButton).center(), Qt::NoButton);
    EXPECT_EQ(t->hotButton(), MinButton);
    // The hover fill is the band scaled by 0.9, #184884 to #164177.
    EXPECT_EQ(pixelAt(MinButton), QColor("#164177"));
    Send(chrome, QEvent::MouseMove, t->buttonRectInForm(CloseButton).center(), Qt::NoButton);
    EXPECT_EQ(pixelAt(MinButton), QColor("#184884"));
    EXPECT_EQ(pixelAt(CloseButton), QColor("#E81123"));
    Send(chrome, QEvent::MouseButtonPress, t->buttonRectInForm(CloseButton).center(), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(pixelAt(CloseButton), QColor("#C50F1F"));
    // Dragged onto maximise: that button shows only its hover fill, close none.
    Send(chrome, QEvent::MouseMove, t->buttonRectInForm(MaxButton).center(), Qt::LeftButton);
    EXPECT_EQ(pixelAt(MaxButton), QColor("#164177"));
    EXPECT_EQ(pixelAt(CloseButton), QColor("#184884"));
    QEvent leave(QEvent::Leave);
    // Releasing away from the buttons and then the Leave event both come before the hot button is
    // expected to clear.
    Send(chrome, QEvent::MouseButtonRelease, QPoint(100, 20), Qt::NoButton, Qt::LeftButton);
    QApplication::sendEvent(chrome, &leave);
    EXPECT_EQ(t->hotButton(), NoButton);
    // The line under the band.
    EXPECT_EQ(QColor(form.grab().toImage().pixel(100, 49)), QColor("#11345F"));
}

TEST_F(TitleWidget, MaximiseRestoreAndDoubleClick)
{
    QWidget form;
    TMyxTitle* t = SetupStandardTitle(&form);
    t->setClientSize(500, 300);
    form.show();
    QWidget* chrome = Chrome(t);
    QTest::mouseClick(chrome, Qt::LeftButton, {}, t->buttonRectInForm(MaxButton).center());
    ASSERT_TRUE(qvt::WaitFor([&] { return form.isMaximized(); }, 2000));
    // The client is laid out after the state change, so its new top of 48 is waited for
    // separately.
    ASSERT_TRUE(qvt::WaitFor([&] { return t->clientArea()->geometry().top() == 48; }, 2000));
    // Maximised: no frame, a band of exactly the title height.
    EXPECT_EQ(t->clientArea()->geometry(), QRect(0, 48, form.width(), form.height() - 48));
    EXPECT_TRUE(t->metrics().maximised);
    QTest::mouseClick(chrome, Qt::LeftButton, {}, t->buttonRectInForm(MaxButton).center());
    ASSERT_TRUE(qvt::WaitFor([&] { return !form.isMaximized(); }, 2000));

    // A double click on the caption, away from the buttons, toggles maximise in both directions.
    QTest::mouseDClick(chrome, Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_TRUE(qvt::WaitFor([&] { return form.isMaximized(); }, 2000));
    QTest::mouseDClick(chrome, Qt::LeftButton, {}, QPoint(200, 20));
    EXPECT_TRUE(qvt::WaitFor([&] { return !form.isMaximized(); }, 2000));

    // A dialog without the maximise box ignores the double click.
    QDialog dlg;
    TMyxTitle* td = SetupStandardTitle(&dlg);
    td->setClientSize(300, 200);
    dlg.show();
    // The dialog has only a close box, so the double click must not maximise it.
    QTest::mouseDClick(Chrome(td), Qt::LeftButton, {}, QPoint(100, 20));
    QApplication::processEvents();
    EXPECT_FALSE(dlg.isMaximized());
}

TEST_F(TitleWidget, DraggingTheCaptionMovesTheWindow)
{
    QDialog dlg;
    TMyxTitle* t = SetupStandardTitle(&dlg);
    t->setFixedClientSize(300, 200);
    dlg.move(100, 100);
    dlg.show();
    const QPoint start = dlg.pos();
    QWidget* chrome = Chrome(t);
    // Local and global positions are given separately so the drag delta comes only from the global
    // coordinates.
    auto send = [&](QEvent::Type type, QPoint local, QPoint global, Qt::MouseButtons b, Qt::MouseButton btn) {
        QMouseEvent ev(type, QPointF(local), QPointF(global), btn, b, Qt::NoModifier);
        QApplication::sendEvent(chrome, &ev);
    };
    const QPoint g0 = chrome->mapToGlobal(QPoint(100, 20));
    send(QEvent::MouseButtonPress, { 100, 20 }, g0, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, { 130, 40 }, g0 + QPoint(30, 20), Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseMove, { 140, 45 }, g0 + QPoint(40, 25), Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseButtonRelease, { 140, 45 }, g0 + QPoint(40, 25), Qt::NoButton, Qt::LeftButton);
    // The offscreen platform cannot move windows itself, so the title bar moves it by exactly the drag.
    EXPECT_EQ(dlg.pos(), start + QPoint(40, 25));
    // A press on the frame below the caption of a fixed-size dialog neither moves nor resizes it.
    send(QEvent::MouseButtonPress, { 1, 150 }, chrome->mapToGlobal(QPoint(1, 150)), Qt::LeftButton, Qt::LeftButton);
    const QPoint before = dlg.pos();
    send(QEvent::MouseMove, { 1, 190 }, chrome->mapToGlobal(QPoint(1, 190)), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(dlg.pos(), before);
}

TEST_F(TitleWidget, PropertiesFontsMirrorAndRadiusClamps)
{
    QWidget form;
    // Created without SetupStandardTitle, so none of the standard defaults apply.
    TMyxTitle t(&form);
    QFont a("微软雅黑");
    a.setPixelSize(15);
    t.setTitleFont(a);
    t.setTitleFontColor(Qt::red);
    // Until the active font is set on its own, the active font and colour copy the normal ones.
    EXPECT_EQ(t.titleFontActive(), a); // follows until set itself
    EXPECT_EQ(t.titleFontActiveColor(), QColor(Qt::red));
    QFont b = a;
    b.setItalic(true);
    t.setTitleFontActive(b);
    t.setTitleFont(QFont("宋体"));
    t.setTitleFontColor(Qt::green);
    EXPECT_EQ(t.titleFontActive(), b);
    // Once the active font was set, later changes to the normal font and colour leave the active
    // font and colour as they were.
    EXPECT_EQ(t.titleFontActiveColor(), QColor(Qt::red));

    // A negative radius clamps to 0.
    t.setCornerRadius(-3);
    EXPECT_EQ(t.cornerRadius(), 0);
    t.setTitleText("自定义标题");
    form.setWindowTitle("窗口");
    EXPECT_EQ(t.captionText(), "自定义标题");
    // An empty title text falls back to the window title again.
    t.setTitleText(QString());
    EXPECT_EQ(t.captionText(), "窗口");

    // Inactive band falls back to the inactive colour when no active one is given.
    t.setTitleColor(QColor("#E8E8E8"));
    // An invalid active colour makes the current band use the inactive colour.
    t.setTitleColorActive(QColor());
    EXPECT_EQ(t.currentTitleColor(), QColor("#E8E8E8"));
}

TEST_F(TitleWidget, ShadowMarginKeepsTheClientSize)
{
    // The form is enlarged by the shadow margin on every side while the client keeps its size and
    // gains the margin as offset.
    qv::SetShadowMode(qv::ShadowMode::On);
    QDialog dlg;
    TMyxTitle* t = SetupStandardTitle(&dlg);
    t->setFixedClientSize(400, 250);
    EXPECT_TRUE(t->shadowPainted());
    const int mg = t->shadowMargin();
    EXPECT_GT(mg, 0);
    EXPECT_EQ(dlg.size(), QSize(404 + 2 * mg, 302 + 2 * mg));
    EXPECT_EQ(t->clientArea()->geometry(), QRect(2 + mg, 50 + mg, 400, 250));
    // Turning the shadow off keeps the client area and where the frame is on screen.
    const QPoint frameAt = dlg.pos() + QPoint(mg, mg);
    // Dropping the shadow removes the margin, shrinks the form by it and moves the form by mg, so
    // the frame stays where it was.
    dlg.setProperty("qvDropShadow", false);
    EXPECT_EQ(t->shadowMargin(), 0);
    EXPECT_EQ(dlg.size(), QSize(404, 302));
    EXPECT_EQ(dlg.pos(), frameAt);
    EXPECT_EQ(t->clientArea()->size(), QSize(400, 250));
}

} // namespace
