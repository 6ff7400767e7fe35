#pragma once
// The push button of the program's forms: an anti-aliased rounded face with a one-colour border, whose
// colour follows the state (up, hot, down, disabled). A form gives only Color; the other colours are worked
// out from it unless set. It takes no focus and, not being a QPushButton, is never a dialog's default button,
// so Enter never presses it.
#include <QAbstractButton>
#include <QColor>
#include <QImage>

class TMyspButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TMyspButton(QWidget* parent = nullptr);
    explicit TMyspButton(const QString& text, QWidget* parent = nullptr);

    // The two standard looks, with the hand cursor every form gives its buttons.
    static TMyspButton* MakeNormal(const QString& text, QWidget* parent = nullptr); // #A2D0FF
    static TMyspButton* MakePrimary(const QString& text, QWidget* parent = nullptr); // #FF8000

    enum class FaceState { Up, Hot, Down, Disabled };

    // Invalid colours stand for "derived from Color".
    struct Colors
    {
        QColor color;
        QColor hot;
        QColor down;
        QColor disabled;
        QColor border;
    };

    QColor color() const { return m_colors.color; }
    void setColor(const QColor& c);
    QColor colorHot() const { return m_colors.hot; }
    void setColorHot(const QColor& c);
    QColor colorDown() const { return m_colors.down; }
    void setColorDown(const QColor& c);
    QColor colorDisabled() const { return m_colors.disabled; }
    void setColorDisabled(const QColor& c);
    QColor borderColor() const { return m_colors.border; }
    void setBorderColor(const QColor& c);
    int borderWidth() const { return m_borderWidth; }
    void setBorderWidth(int w);
    int roundRadius() const { return m_roundRadius; }
    void setRoundRadius(int r);
    bool isFlat() const { return m_flat; }
    void setFlat(bool flat); // the platform's flat tool-button look, no rounded face
    QColor fontColor() const { return m_fontColor; }
    void setFontColor(const QColor& c); // invalid: the palette's button text

    FaceState faceState() const;
    QColor faceColor() const;
    QColor frameColor() const;
    // The face of the last paint (premultiplied ARGB, the button's size); kept while the size stays.
    const QImage& faceImage() const { return m_face; }

    QSize sizeHint() const override;

    // Lightens (p > 0) or darkens (p < 0) each channel by p per cent, truncating.
    static QColor AdjustColor(const QColor& c, int percent);
    static QColor FaceColorFor(FaceState state, const Colors& colors);
    static QColor FrameColorFor(const QColor& face, const QColor& border);
    static int ClampRadius(int radius, int width, int height);
    static bool PtInRoundRect(
        double px, double py, double left, double top, double right, double bottom, double radius);
    // Renders a w x h face into img with 4 x 4 samples per pixel; img is reallocated only for a new size.
    static void RenderFace(QImage& img, int w, int h, const QColor& face, const QColor& border, int bw, int r);

protected:
    void paintEvent(QPaintEvent* ev) override;
    void enterEvent(QEnterEvent* ev) override;
    void leaveEvent(QEvent* ev) override;
    void changeEvent(QEvent* ev) override;

private:
    void init();
    void changed();

    Colors m_colors;
    int m_borderWidth = 1;
    int m_roundRadius = 6;
    bool m_flat = false;
    QColor m_fontColor;
    bool m_hover = false;

    QImage m_face;
    // What m_face holds, so an unchanged face is not sampled again.
    QColor m_faceKeyFace, m_faceKeyBorder;
    int m_faceKeyBw = -1, m_faceKeyR = -1;
};
