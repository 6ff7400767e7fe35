/*
 * Paints and drives TMyXPBar: a header strip and, unless collapsed, fixed-height item rows stacked
 * beneath it. itemAt maps a point onto headerRect and itemRect, returning kHeaderHit for the
 * header. Mouse events use it to keep m_hot and m_pressed, which paintEvent reads for highlights.
 * A click counts only when press and release land on the same target: the header toggles collapse
 * and an item runs clickItem. Every change to height-affecting state goes through refit, so the
 * fixed height follows sizeHint.
 */
#include "controls/xpbar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

const QColor kHeaderText("#606060");
const QColor kHeaderBack("#FFFFFF");
const QColor kHeaderHot("#F3F6FA");
const QColor kItemText("#404040");
const QColor kItemHot("#E8F1FC");
const QColor kItemPressed("#D5E6FA");
const QColor kSeparator("#E6E6E6");
const QColor kChevron("#909090");

// Matches setHot's codes: −2 is the header, −1 is nothing.
constexpr int kHeaderHit = -2;
// Left padding before the header picture and caption.
constexpr int kPad = 14;

} // namespace

TMyXPBar::TMyXPBar(const QString& caption, QWidget* parent)
    : QWidget(parent)
    , m_caption(caption)
{
    // Tracking delivers move events without a button held, which hover highlighting needs.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Safe to declare opaque because paintEvent fills the whole rect first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    refit();
}

void TMyXPBar::refit()
{
    // The height is the header plus the rows: with defaults and 3 items, 46 + 150 = 196, or 46
    // when collapsed.
    setFixedHeight(sizeHint().height());
    updateGeometry();
}

void TMyXPBar::setHeaderPicture(const QPixmap& pm)
{
    m_headerPicture = pm;
    update();
}

void TMyXPBar::setHeaderHeight(int h)
{
    // Clamped to at least 1 px so rows and the header keep a height.
    m_headerHeight = std::max(1, h);
    refit();
    update();
}

void TMyXPBar::setItemHeight(int h)
{
    m_itemHeight = std::max(1, h);
    refit();
    update();
}

int TMyXPBar::addItem(const QString& caption, const QPixmap& picture, std::function<void()> onClick)
{
    m_items.append({ caption, picture, std::move(onClick) });
    refit();
    update();
    // The new item is last, so its index is size − 1.
    return m_items.size() - 1;
}

void TMyXPBar::clickItem(int i)
{
    if (i < 0 || i >= m_items.size())
        return;
    // The signal goes out before the handler runs.
    emit itemClicked(i);
    // Copy: the handler may rebuild the bar.
    auto handler = m_items[i].onClick;
    // An empty std::function is allowed and simply does nothing.
    if (handler)
        handler();
}

void TMyXPBar::setCollapsed(bool c)
{
    if (m_collapsed == c)
        return;
    m_collapsed = c;
    // Rows move or vanish, so the old hover target is cleared.
    m_hot = -1;
    refit();
    update();
    // Emitted after the new height is applied.
    emit collapsedChanged(this, c);
}

QRect TMyXPBar::headerRect() const
{
    return QRect(0, 0, width(), m_headerHeight);
}

QRect TMyXPBar::itemRect(int i) const
{
    // Collapsed bars return empty rects, so itemAt never hits hidden rows.
    if (m_collapsed || i < 0 || i >= m_items.size())
        return QRect();
    // With defaults, item 2 starts at y = 46 + 2 × 50 = 146.
    return QRect(0, m_headerHeight + i * m_itemHeight, width(), m_itemHeight);
}

int TMyXPBar::itemAt(const QPoint& pos) const
{
    // The header is tested first.
    if (headerRect().contains(pos))
        return kHeaderHit;
    for (int i = 0; i < m_items.size(); ++i)
        if (itemRect(i).contains(pos))
            return i;
    return -1;
}

QSize TMyXPBar::sizeHint() const
{
    // Width 160 is only a preference; the height is what refit fixes.
    const int h = m_headerHeight + (m_collapsed ? 0 : int(m_items.size()) * m_itemHeight);
    return QSize(160, h);
}

QSize TMyXPBar::minimumSizeHint() const
{
    return QSize(60, sizeHint().height());
}

void TMyXPBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect(), Qt::white);

    // Header: picture, grey bold caption, chevron.
    const QRect hr = headerRect();
    p.fillRect(hr, m_hot == kHeaderHit ? kHeaderHot : kHeaderBack);
    int x = kPad;
    if (!m_headerPicture.isNull()) {
        // Uses the logical size, so a 64 px pixmap at ratio 2 takes 32 px.
        const QSize ps = m_headerPicture.size() / m_headerPicture.devicePixelRatio();
        p.drawPixmap(QPoint(x, hr.top() + (hr.height() - ps.height()) / 2), m_headerPicture);
        x += ps.width() + 10;
    }
    QFont hf = font();
    hf.setPixelSize(16);
    hf.setBold(true);
    p.setFont(hf);
    p.setPen(kHeaderText);
    // Leaves 30 px on the right for the chevron.
    p.drawText(QRect(x, hr.top(), hr.width() - x - 30, hr.height()), Qt::AlignVCenter | Qt::AlignLeft, m_caption);

    const QPointF c(hr.right() - 18, hr.center().y() + 0.5);
    QPainterPath chevron;
    // A collapsed chevron points down; an expanded one points up.
    if (m_collapsed) {
        chevron.moveTo(c.x() - 5, c.y() - 2.5);
        chevron.lineTo(c.x(), c.y() + 2.5);
        chevron.lineTo(c.x() + 5, c.y() - 2.5);
    } else {
        chevron.moveTo(c.x() - 5, c.y() + 2.5);
        chevron.lineTo(c.x(), c.y() - 2.5);
        chevron.lineTo(c.x() + 5, c.y() + 2.5);
    }
    p.setPen(QPen(kChevron, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(chevron);
    p.setPen(kSeparator);
    // The half-pixel offset puts the 1 px line on one pixel row instead of blurring it over two.
    p.drawLine(QPointF(0, hr.bottom() + 0.5), QPointF(width(), hr.bottom() + 0.5));

    if (m_collapsed)
        return;
    QFont itf = font();
    itf.setBold(false);
    p.setFont(itf);
    for (int i = 0; i < m_items.size(); ++i) {
        const QRect ir = itemRect(i);
        // The pressed colour shows only while the pointer is still on the pressed row.
        if (i == m_pressed && i == m_hot)
            p.fillRect(ir, kItemPressed);
        else if (i == m_hot)
            p.fillRect(ir, kItemHot);
        // Item content is indented 22 px further than the header.
        int ix = kPad + 22;
        const QPixmap& pm = m_items[i].picture;
        if (!pm.isNull()) {
            const QSize ps = pm.size() / pm.devicePixelRatio();
            p.drawPixmap(QPoint(ix, ir.top() + (ir.height() - ps.height()) / 2), pm);
            ix += ps.width() + 12;
        }
        p.setPen(kItemText);
        p.drawText(QRect(ix, ir.top(), ir.width() - ix - 6, ir.height()), Qt::AlignVCenter | Qt::AlignLeft,
            m_items[i].caption);
    }
    p.setPen(kSeparator);
    p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

void TMyXPBar::setHot(int hot)
{
    if (m_hot == hot)
        return;
    m_hot = hot;
    // A pointing hand shows over the header or any item.
    setCursor(hot == -1 ? Qt::ArrowCursor : Qt::PointingHandCursor);
    update();
}

void TMyXPBar::mouseMoveEvent(QMouseEvent* e)
{
    setHot(itemAt(e->position().toPoint()));
}

void TMyXPBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // Holds −1, kHeaderHit or an item index.
    m_pressed = itemAt(e->position().toPoint());
    update();
}

void TMyXPBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const int pressed = m_pressed;
    m_pressed = -1;
    update();
    // The release must hit the same target as the press; dragging off cancels the click.
    if (pressed == -1 || itemAt(e->position().toPoint()) != pressed)
        return;
    if (pressed == kHeaderHit)
        setCollapsed(!m_collapsed);
    else
        clickItem(pressed);
}

void TMyXPBar::leaveEvent(QEvent*)
{
    setHot(-1);
}
