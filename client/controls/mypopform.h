#pragma once
// The menu window of one popup of a TMybtnPoP: borderless, rounded, owner-drawn, grabbing mouse and keys
// while open. Execute() shows it and returns the chosen item index, or -1 when the menu was cancelled.
#include <QPointer>
#include <QRect>
#include <QVector>
#include <QWidget>

class QEventLoop;
class TMybtnPoP;

class TMyPopForm : public QWidget
{
    Q_OBJECT
public:
    explicit TMyPopForm(TMybtnPoP* owner);
    ~TMyPopForm() override;

    int Execute();
    void CloseMenu(); // acts once

    int Scale(int v) const;
    QFont CanvasFont() const;
    void LayoutItems();

    int HotIndex = -1; // row under the mouse or chosen with the arrow keys
    int ChosenIndex = -1; // item index; -1 = cancelled
    bool Finished = false;
    int MonitorPpi = 96;
    QVector<QRect> RowRects; // one per shown row
    QVector<int> RowItems; // item index of each row (hidden items have no row)

    int ItemAtPos(const QPoint& p) const; // row index or -1

protected:
    void paintEvent(QPaintEvent* ev) override;
    void mousePressEvent(QMouseEvent* ev) override;
    void mouseMoveEvent(QMouseEvent* ev) override;
    void mouseReleaseEvent(QMouseEvent* ev) override;
    void leaveEvent(QEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    void showEvent(QShowEvent* ev) override;
    void hideEvent(QHideEvent* ev) override;

private:
    bool rowChoosable(int row) const;
    void setHot(int row);
    void DrawCheck(class QPainter& p, const QRect& row, const QColor& color);

    QPointer<TMybtnPoP> m_owner;
    QEventLoop* m_loop = nullptr;
};
