#pragma once
// A collapsible group of menu items for the main window's left bar: a header with picture, caption and a
// chevron that folds the group, and below it rows of items with a picture and a caption.
#include <QPixmap>
#include <QString>
#include <QVector>
#include <QWidget>
#include <functional>

class TMyXPBar : public QWidget
{
    Q_OBJECT
public:
    struct Item
    {
        QString caption;
        QPixmap picture;
        std::function<void()> onClick;
    };

    explicit TMyXPBar(const QString& caption, QWidget* parent = nullptr);

    QString caption() const { return m_caption; }
    void setHeaderPicture(const QPixmap& pm); // null: no picture
    void setHeaderHeight(int h);
    int headerHeight() const { return m_headerHeight; }
    void setItemHeight(int h);
    int itemHeight() const { return m_itemHeight; }

    int addItem(const QString& caption, const QPixmap& picture, std::function<void()> onClick);
    int itemCount() const { return m_items.size(); }
    const Item& item(int i) const { return m_items.at(i); }
    // Runs the item's handler as a click on it would.
    void clickItem(int i);

    bool collapsed() const { return m_collapsed; }
    // Emits collapsedChanged when the state changes, whoever changes it.
    void setCollapsed(bool c);

    // Rectangles in widget coordinates.
    QRect headerRect() const;
    QRect itemRect(int i) const;
    int itemAt(const QPoint& pos) const; // -1 when none

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void collapsedChanged(TMyXPBar* bar, bool collapsed);
    void itemClicked(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void setHot(int hot); // -2: header, -1: nothing, else an item
    void refit();

    QString m_caption;
    QPixmap m_headerPicture;
    QVector<Item> m_items;
    int m_headerHeight = 46;
    int m_itemHeight = 50;
    bool m_collapsed = false;
    int m_hot = -1;
    int m_pressed = -1;
};
