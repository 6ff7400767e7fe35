#pragma once
// The title bar every titled form of the program wears: a frameless window with its own caption band (icon,
// elided caption text, minimise / maximise-restore / close buttons), a 2 px frame in the caption colour, a
// darker line under the caption, rounded corners and, where the desktop composites, a soft drop shadow.
//
// Usage: auto* t = SetupStandardTitle(this); t->setClientSize(W, H); build controls in t->clientArea().
#include <QColor>
#include <QFont>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include "controls/titlemetrics.h"

class QPainter;
class QScrollArea;
class QWidget;
class TMyxTitleChrome;

struct TitleSetup
{
    int height = 48;
    QColor color = QColor("#184884");
    int radius = 6;
    bool shadow = true; // drop shadow where the platform can give one
    // font: white bold "微软雅黑" at the form's font size
};

class TMyxTitle : public QObject
{
    Q_OBJECT
public:
    using TitleButton = qv::title::TitleButton;
    using TitleButtons = qv::title::TitleButtons;

    // form: a top-level QWidget or QDialog; it is made frameless. The title bar is a child of the form.
    explicit TMyxTitle(QWidget* form);
    ~TMyxTitle() override;

    QWidget* form() const { return m_form; }
    // Where the form's controls go. When the screen fit makes the form smaller than this area needs, the
    // area moves into a scroll area (scrollArea()) that takes its place.
    QWidget* clientArea() const { return m_client; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // Sizes the form so that clientArea() is exactly w x h (in the normal, not maximised, state).
    void setClientSize(int w, int h);
    // The same, and the form can no longer be resized by the user.
    void setFixedClientSize(int w, int h);

    int titleHeight() const { return m_titleHeight; }
    void setTitleHeight(int h); // 0 or less: the usual system caption height
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor& c); // while inactive
    QColor titleColorActive() const { return m_titleColorActive; }
    void setTitleColorActive(const QColor& c);
    QColor titleBorderColor() const { return m_titleBorderColor; }
    void setTitleBorderColor(const QColor& c); // invalid: the band colour scaled by 0.72

    // Inactive caption font and its colour. The active font follows them until it is set itself.
    QFont titleFont() const { return m_titleFont; }
    void setTitleFont(const QFont& f);
    QColor titleFontColor() const { return m_titleFontColor; }
    void setTitleFontColor(const QColor& c);
    QFont titleFontActive() const { return m_titleFontActive; }
    void setTitleFontActive(const QFont& f);
    QColor titleFontActiveColor() const { return m_titleFontActiveColor; }
    void setTitleFontActiveColor(const QColor& c);

    QString titleText() const { return m_titleText; }
    void setTitleText(const QString& text); // empty: the form's windowTitle()
    int cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(int r); // negative counts as 0

    // Which caption buttons show. By default they follow the form's window flags: a dialog has only close,
    // a window all three; explicit min/max/close hints (with Qt::CustomizeWindowHint) are honoured.
    TitleButtons buttons() const { return m_buttons; }
    void setButtons(TitleButtons b);
    // Glyph colour, hover fill and pressed fill of one button; invalid colours are derived.
    void setButtonColors(TitleButton kind, const QColor& glyph, const QColor& hover, const QColor& pressed);

    // Paints a soft shadow around the window when the desktop composites (see qv::AddDropShadow).
    void setShadow(bool on);
    bool shadowWanted() const { return m_shadowWanted; }
    bool shadowPainted() const; // the margin is in use now
    int shadowMargin() const; // 0 when no shadow is painted

    bool isActive() const { return m_active; }
    TitleButton hotButton() const { return m_hot; }
    TitleButton pressedButton() const { return m_pressed; }
    QColor currentTitleColor() const;
    QColor currentBorderColor() const;
    QString captionText() const;
    qv::title::FrameMetrics metrics() const;
    // The visible frame inside the form (the form minus the shadow margin).
    QRect frameRect() const;
    // A caption button's rect in form coordinates.
    QRect buttonRectInForm(TitleButton kind) const;

    // Paints band, frame, shadow and buttons; called by the chrome widget.
    void paintChrome(QPainter& p);

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    friend class TMyxTitleChrome;
    void relayout();
    void scrollClient();
    void applyCorners();
    void applyTranslucency();
    void redraw();
    void setActive(bool active);
    void setHot(TitleButton kind);
    void beginPress(TitleButton kind);
    void trackPress(const QPoint& formPos);
    void trackUp(const QPoint& formPos);
    void runCommand(TitleButton kind);
    void toggleMaximised();
    bool resizable() const;
    QPoint toFrame(const QPoint& formPos) const;
    void paintButton(QPainter& p, const qv::title::FrameMetrics& m, TitleButton kind);
    static TitleButtons buttonsFromFlags(Qt::WindowFlags f);

    // Mouse from the chrome (form coordinates, global position).
    void chromePress(const QPoint& pos, const QPoint& global);
    void chromeMove(const QPoint& pos, const QPoint& global, Qt::MouseButtons buttons);
    void chromeRelease(const QPoint& pos, const QPoint& global);
    void chromeDoubleClick(const QPoint& pos);
    void chromeLeave();

    QPointer<QWidget> m_form;
    TMyxTitleChrome* m_chrome = nullptr;
    QWidget* m_client = nullptr;
    QScrollArea* m_scroll = nullptr;

    int m_titleHeight = 0;
    QColor m_titleColor;
    QColor m_titleColorActive;
    QColor m_titleBorderColor;
    QFont m_titleFont;
    QColor m_titleFontColor = Qt::black;
    QFont m_titleFontActive;
    QColor m_titleFontActiveColor = Qt::black;
    bool m_activeFontCustomised = false;
    QString m_titleText;
    int m_cornerRadius = 0;
    TitleButtons m_buttons;
    QColor m_btnGlyph[4], m_btnHover[4], m_btnPressed[4];
    bool m_shadowWanted = false;

    bool m_active = true;
    TitleButton m_hot = qv::title::NoButton;
    TitleButton m_pressed = qv::title::NoButton;
    bool m_tracking = false;

    // Caption drag and edge resize, done by hand where the window manager cannot.
    enum class Drag { None, Pending, Moving, Resizing };
    Drag m_drag = Drag::None;
    QPoint m_dragStartGlobal;
    QPoint m_dragStartFormPos;
    QRect m_dragStartGeometry;
    Qt::Edges m_dragEdges;
};

// The standard set-up of every titled form: band height, colour, white bold "微软雅黑" caption, corner radius
// and drop shadow; the shadow also follows the form's "qvDropShadow" property.
TMyxTitle* SetupStandardTitle(QWidget* form, const TitleSetup& setup = TitleSetup());
