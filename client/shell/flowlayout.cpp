/*
 * Lays widgets out in rows that wrap. addWidget and addItem append entries, each holding its item,
 * its margins and whether it is a line-break marker. doLayout walks the entries in order, either
 * only measuring them (heightForWidth) or also placing them (setGeometry). A line break is a plain
 * widget tagged with a dynamic property, so IsLineBreak can recognise one from the widget alone.
 * The layout owns its QLayoutItems and deletes them in its destructor.
 */
#include "shell/flowlayout.h"

#include <QWidget>
#include <QWidgetItem>
#include <algorithm>

namespace {
constexpr const char* kBreakProperty = "qvLineBreak";
}

FlowLayout::FlowLayout(QWidget* parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
}

FlowLayout::~FlowLayout()
{
    // takeAt is called until it returns null. Only the layout items are deleted; the widgets stay
    // with their parent.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addWidget(QWidget* w, const QMargins& margins)
{
    // Reparents `w` to the widget the layout manages.
    addChildWidget(w);
    Entry e;
    e.item = new QWidgetItem(w);
    e.margins = margins;
    e.lineBreak = IsLineBreak(w);
    m_entries.append(e);
    invalidate();
}

QWidget* FlowLayout::addLineBreak()
{
    auto* w = new QWidget;
    w->setObjectName("flow_break");
    w->setProperty(kBreakProperty, true);
    w->setAttribute(Qt::WA_TranslucentBackground);
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The break's row adds 1 px to the layout's height.
    w->setFixedHeight(1);
    addWidget(w, QMargins());
    return w;
}

bool FlowLayout::IsLineBreak(const QWidget* w)
{
    return w && w->property(kBreakProperty).toBool();
}

void FlowLayout::addItem(QLayoutItem* item)
{
    Entry e;
    e.item = item;
    e.lineBreak = IsLineBreak(item->widget());
    m_entries.append(e);
    invalidate();
}

int FlowLayout::count() const
{
    return m_entries.size();
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries[index].item : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    QLayoutItem* item = m_entries[index].item;
    m_entries.remove(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    // Nothing stretches: every widget keeps its size hint, and any surplus space stays empty.
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // A dry run of doLayout at this width. The rectangle's height of 0 plays no part, since only
    // the width decides where lines wrap.
    return doLayout(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const Entry& e : m_entries) {
        // Breaks and hidden items are skipped. The minimum is the largest single entry with its
        // margins, since at the narrowest width every entry can end up on a line of its own.
        if (e.lineBreak || e.item->isEmpty())
            continue;
        const QSize s = e.item->minimumSize().grownBy(e.margins);
        size = size.expandedTo(s);
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, true);
}

int FlowLayout::doLayout(const QRect& rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    auto newLine = [&] {
        x = area.x();
        y += lineHeight;
        lineHeight = 0;
    };
    for (const Entry& e : m_entries) {
        // A hidden item takes no room, but a break is counted even when its widget is hidden.
        if (e.item->isEmpty() && !e.lineBreak)
            continue;
        if (e.lineBreak) {
            // Takes what is left of the current line when it is empty, otherwise a new line.
            if (x > area.x())
                newLine();
            if (apply)
                e.item->setGeometry(QRect(area.x(), y, std::max(1, area.width()), 1));
            lineHeight = 1;
            newLine();
            continue;
        }
        const QSize hint = e.item->sizeHint();
        const int outerW = hint.width() + e.margins.left() + e.margins.right();
        const int outerH = hint.height() + e.margins.top() + e.margins.bottom();
        // A line wraps only when it already holds something, so an entry wider than the area sits
        // alone on its line. area.right() + 1 is the first x past the area. For example, with an
        // area at x 0 and width 100, x at 60 and an outer width of 50, 110 > 100, so the entry
        // starts a new line.
        if (x > area.x() && x + outerW > area.right() + 1)
            newLine();
        if (apply)
            e.item->setGeometry(QRect(QPoint(x + e.margins.left(), y + e.margins.top()), hint));
        x += outerW;
        lineHeight = std::max(lineHeight, outerH);
    }
    // The height is measured from the top of `rect`, the last line's height plus the bottom
    // margin; `y` already includes the top margin through `area`.
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}
