// Rounded button and link label: colour rules, the supersampled face, and the widgets' behaviour.
#include <QDialog>
#include <QEnterEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "app/palette.h"
#include "controls/mylabelurl.h"
#include "controls/myspbutton.h"

namespace {

using FS = TMyspButton::FaceState;

// Uppercase #RRGGBB without alpha, so colours compare as strings against the tables.
QString Hex(const QColor& c)
{
    return c.name(QColor::HexRgb).toUpper();
}

// Sends the event straight to the widget, so the hover state changes without moving the real
// cursor.
void SendEnter(QWidget* w)
{
    QEnterEvent ev(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(w, &ev);
}

void SendLeave(QWidget* w)
{
    QEvent ev(QEvent::Leave);
    QApplication::sendEvent(w, &ev);
}

// The two standard colours with every state derived, as the forms use them.
TEST(ControlsButton, DerivedColoursOfTheStandardButtons)
{
    // Each row starts from one base colour. The border column is the Up face darkened by 38
    // percent, since no border is set. For #A2D0FF, red 162 loses 162·0.38 = 61.56, truncated to
    // 61, giving 101 = 0x65.
    struct Case
    {
        const char* color;
        const char* hot;
        const char* down;
        const char* disabled;
        const char* borderUp;
    } cases[] = {
        { "#A2D0FF", "#ABD4FF", "#89AFD7", "#CBE5FF", "#65819F" },
        { "#FF8000", "#FF8C19", "#D76C00", "#FFB972", "#9F5000" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color);
        TMyspButton::Colors col;
        col.color = QColor(c.color);
        EXPECT_EQ(Hex(TMyspButton::FaceColorFor(FS::Hot, col)), c.hot);
        EXPECT_EQ(Hex(TMyspButton::FaceColorFor(FS::Down, col)), c.down);
        EXPECT_EQ(Hex(TMyspButton::FaceColorFor(FS::Disabled, col)), c.disabled);
        EXPECT_EQ(Hex(TMyspButton::FaceColorFor(FS::Up, col)), c.color);
        EXPECT_EQ(Hex(TMyspButton::FrameColorFor(TMyspButton::FaceColorFor(FS::Up, col), col.border)), c.borderUp);
    }
}

// A positive p moves each channel toward 255 by (255 − c)·p/100, and a negative p moves it toward
// 0 by c·p/100. The change is truncated. For example, 10 at +1 gains 2.45, which becomes 2, giving
// 12.
TEST(ControlsButton, AdjustColorTruncatesAndClampsThePercentage)
{
    struct Case
    {
        QColor in;
        int p;
        QColor out;
    } cases[] = {
        { QColor(0, 0, 0), 100, QColor(255, 255, 255) },
        { QColor(255, 255, 255), -100, QColor(0, 0, 0) },
        { QColor(255, 255, 255), -150, QColor(0, 0, 0) }, // beyond -100 counts as -100
        { QColor(1, 99, 199), -1, QColor(1, 99, 198) }, // -0.99 and -1.99 truncate toward zero
        { QColor(254, 10, 0), 1, QColor(254, 12, 2) }, // 0.01 -> 0, 2.45 -> 2, 2.55 -> 2
        { QColor(10, 20, 30), 0, QColor(10, 20, 30) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.in.name()).arg(c.p).toStdString());
        EXPECT_EQ(TMyspButton::AdjustColor(c.in, c.p), c.out);
    }
}

// A set hot colour is used as given. Without a set border, the frame is derived from whichever
// face is shown. A set border replaces the derived one.
TEST(ControlsButton, ExplicitColoursWinAndTheBorderFollowsTheFace)
{
    TMyspButton::Colors col;
    col.color = QColor("#A2D0FF");
    col.hot = QColor("#00FF00");
    const QColor hot = TMyspButton::FaceColorFor(FS::Hot, col);
    EXPECT_EQ(hot, QColor("#00FF00"));
    EXPECT_EQ(TMyspButton::FrameColorFor(hot, col.border), TMyspButton::AdjustColor(QColor("#00FF00"), -38));
    col.border = QColor("#123456");
    EXPECT_EQ(TMyspButton::FrameColorFor(hot, col.border), QColor("#123456"));
}

// The radius is clamped to between 0 and half the shorter side, using integer halving. With sides
// 41 and 100, a radius of 30 becomes 41/2 = 20.
TEST(ControlsButton, RadiusIsClampedToHalfTheSides)
{
    EXPECT_EQ(TMyspButton::ClampRadius(100, 100, 36), 18);
    EXPECT_EQ(TMyspButton::ClampRadius(6, 100, 36), 6);
    EXPECT_EQ(TMyspButton::ClampRadius(-4, 100, 36), 0);
    EXPECT_EQ(TMyspButton::ClampRadius(30, 41, 100), 20);
}

TEST(ControlsButton, PointInRoundedRect)
{
    struct Case
    {
        double x, y;
        bool inside;
    } cases[] = {
        { 50, 18, true }, // centre
        { 0.1, 18, true }, // straight left edge
        { 0.5, 0.5, false }, // corner cut away by radius 10
        { 10, 0.1, true }, // where the corner arc meets the top edge
        { 3, 3, true }, // (3,3) is 9.9 from the arc centre (10,10)
        { 2, 2, false }, // 11.3 from it
    };
    for (const Case& c : cases)
        EXPECT_EQ(TMyspButton::PtInRoundRect(c.x, c.y, 0, 0, 100, 36, 10), c.inside) << c.x << "," << c.y;
}

// Radius 18 is half of the 36-pixel height, so the ends are fully round and pixel (0,0) lies
// outside the shape. Row 4 from x 0 to 17 crosses the arc, where edge pixels are partly covered.
TEST(ControlsButton, FaceIsPremultipliedWithSoftCornersAndABorder)
{
    QImage img;
    const QColor face("#A2D0FF"), border("#65819F");
    TMyspButton::RenderFace(img, 100, 36, face, border, 1, 18);
    ASSERT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(img.pixel(50, 18), face.rgba()); // inside: face, opaque
    EXPECT_EQ(img.pixel(50, 0), border.rgba()); // top edge: border
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0); // corner of a fully round end: transparent
    // Somewhere along the arc a pixel is partly covered, and its channels never exceed its alpha.
    bool partial = false;
    for (int x = 0; x < 18; ++x) {
        const QRgb p = img.pixel(x, 4);
        const int a = qAlpha(p);
        EXPECT_LE(qRed(p), a);
        EXPECT_LE(qGreen(p), a);
        EXPECT_LE(qBlue(p), a);
        partial = partial || (a > 0 && a < 255);
    }
    EXPECT_TRUE(partial);

    // While the size stays the buffer is reused.
    const uchar* bits = img.constBits();
    TMyspButton::RenderFace(img, 100, 36, border, face, 1, 6);
    EXPECT_EQ(img.constBits(), bits);
}

// With radius 0 no pixel is partly covered and the corner pixel is the border. With border width 0
// the face colour reaches the edges.
TEST(ControlsButton, SquareCornersAndNoBorderEdgeCases)
{
    QImage img;
    TMyspButton::RenderFace(img, 20, 10, QColor("#FF8000"), QColor("#000000"), 1, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(qAlpha(img.pixel(x, y)), 255) << x << "," << y; // nothing partly transparent
    EXPECT_EQ(img.pixel(0, 0), QColor("#000000").rgba());

    TMyspButton::RenderFace(img, 20, 10, QColor("#FF8000"), QColor("#000000"), 0, 0);
    EXPECT_EQ(img.pixel(0, 0), QColor("#FF8000").rgba()); // border width 0: no border visible
    EXPECT_EQ(img.pixel(19, 9), QColor("#FF8000").rgba());
}

// Enter makes the button hot, setDown gives the pressed colour and Leave returns it to Up. When
// disabled, both the face and the frame, which is the face darkened by 38, follow the disabled
// colour.
TEST(ControlsButton, StatesFollowHoverPressAndEnabled)
{
    QWidget host;
    TMyspButton* b = TMyspButton::MakeNormal("确定", &host);
    b->resize(100, 36);
    host.show();
    EXPECT_EQ(b->faceState(), FS::Up);
    SendEnter(b);
    EXPECT_EQ(b->faceState(), FS::Hot);
    EXPECT_EQ(Hex(b->faceColor()), "#ABD4FF");
    b->setDown(true);
    EXPECT_EQ(Hex(b->faceColor()), "#89AFD7");
    b->setDown(false);
    SendLeave(b);
    EXPECT_EQ(b->faceState(), FS::Up);
    b->setEnabled(false);
    EXPECT_EQ(Hex(b->faceColor()), "#CBE5FF");
    EXPECT_EQ(b->frameColor(), TMyspButton::AdjustColor(QColor("#CBE5FF"), -38));

    // The painted face is the state's colour.
    b->setEnabled(true);
    // Pixel (8,18) lies inside the face, away from the border and the rounded ends.
    const QImage shot = b->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(8, 18)), qv::pal::ButtonNormal);
    EXPECT_EQ(b->faceImage().size(), QSize(100, 36));
}

// Because the button takes no focus, Return pressed in the edit must not click it, while a mouse
// click still clicks it once.
TEST(ControlsButton, TakesNoFocusAndEnterInADialogDoesNotPressIt)
{
    QDialog dlg;
    auto* lay = new QVBoxLayout(&dlg);
    auto* edit = new QLineEdit(&dlg);
    TMyspButton* ok = TMyspButton::MakePrimary("确 定", &dlg);
    lay->addWidget(edit);
    lay->addWidget(ok);
    dlg.show();
    edit->setFocus();
    QSignalSpy clicks(ok, &QAbstractButton::clicked);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(ok->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(ok->color(), qv::pal::ButtonPrimary);
}

TEST(ControlsLabel, BoldOnlyWhileHoveredOtherStylesKept)
{
    TMyLabelUrl lab("使用帮助");
    QFont f = lab.font();
    f.setBold(true); // bold as set on a form: lost after the mouse has passed once
    f.setItalic(true);
    lab.setFont(f);
    lab.show();
    // Bold is switched on only while the mouse is over the label. Leaving turns it off, even when
    // the form had set it, and the other font styles stay.
    SendEnter(&lab);
    EXPECT_TRUE(lab.font().bold());
    SendLeave(&lab);
    EXPECT_FALSE(lab.font().bold());
    EXPECT_TRUE(lab.font().italic());
    EXPECT_EQ(lab.cursor().shape(), Qt::PointingHandCursor);
}

TEST(ControlsLabel, ClickRunsItsHandlerThenOpensTheAddress)
{
    QStringList log;
    // The opener stands in for opening the address, so no browser starts. It is cleared at the end
    // of the test.
    TMyLabelUrl::SetOpener([&](const QString& url) { log << "open " + url; });
    TMyLabelUrl lab("使用帮助");
    lab.resize(80, 30);
    lab.show();
    QObject::connect(&lab, &TMyLabelUrl::clicked, [&] { log << "clicked"; });

    QTest::mouseClick(&lab, Qt::LeftButton);
    EXPECT_EQ(log, QStringList { "clicked" }); // empty Url: only the handler

    lab.setUrl("https://example.invalid/help");
    QTest::mouseClick(&lab, Qt::LeftButton);
    EXPECT_EQ(log, (QStringList { "clicked", "clicked", "open https://example.invalid/help" }));

    // Released outside the label: no click.
    QTest::mousePress(&lab, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(&lab, Qt::LeftButton, {}, QPoint(500, 5));
    EXPECT_EQ(log.size(), 3);
    TMyLabelUrl::SetOpener(nullptr);
}

} // namespace
