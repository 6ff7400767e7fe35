#pragma once
// A layout that places its widgets left to right and wraps onto the next line when the width runs out
// (Qt has none). Each widget keeps its own margins; a line break takes a whole line of its own.
#include <QLayout>
#include <QMargins>
#include <QVector>

class FlowLayout : public QLayout
{
    Q_OBJECT
public:
    explicit FlowLayout(QWidget* parent = nullptr);
    ~FlowLayout() override;

    // Appends `w` with empty space of `margins` around it.
    void addWidget(QWidget* w, const QMargins& margins);
    // Appends a transparent 1-pixel-high widget that fills the rest of the line and the whole next one,
    // so what follows starts a new line; gives the widget.
    QWidget* addLineBreak();

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

    static bool IsLineBreak(const QWidget* w);

private:
    struct Entry
    {
        QLayoutItem* item = nullptr;
        QMargins margins;
        bool lineBreak = false;
    };
    int doLayout(const QRect& rect, bool apply) const;

    QVector<Entry> m_entries;
};
