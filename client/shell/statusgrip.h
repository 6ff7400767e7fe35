#pragma once
// The resize grip at the right end of the main window's status bar: ten dots in a triangle; dragging it
// resizes the window, never below 1024 x 680.
#include <QPoint>
#include <QSize>
#include <QWidget>

class TStatusGrip : public QWidget
{
    Q_OBJECT
public:
    explicit TStatusGrip(QWidget* parent = nullptr);

    bool dragging() const { return m_dragging; }

signals:
    // The drag ended with the window at `size`.
    void dragFinished(const QSize& size);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool m_dragging = false;
    QPoint m_startPos; // mouse on the screen when the drag began
    QSize m_startSize; // window size when the drag began
};
