/*
 * Lays out and paints the preview sheet. The page size in pixels comes from TemplateRenderer at
 * 144 dpi, and page p sits at a fixed vertical step of page height plus gap. paintEvent works out
 * which pages the exposed rectangle touches, draws each from a small most-recently-used cache of
 * page pictures, and trims the cache afterwards. Relayout must follow any page-settings change,
 * since it both remeasures the pages and drops the cached pictures.
 */
#include "templates/template_preview_sheet.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/palette.h"
#include "templates/template_renderer.h"

namespace {

// Pictures kept besides the visible ones: enough to scroll back and forth without drawing again.
constexpr int kSpareCachedPages = 2;

void SetDpi(QImage& img, double dpi)
{
    // Qt stores resolution per metre, so 144 / 0.0254 rounds to 5669 dots per metre.
    const int dpm = static_cast<int>(std::lround(dpi / 0.0254));
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
}

} // namespace

TPreviewSheet::TPreviewSheet(const TTemplate& tpl, int pageCount, QWidget* parent)
    : QWidget(parent)
    , m_tpl(tpl)
    , m_pageCount(std::max(1, pageCount))
{
    setObjectName("ImagePreview");
    setAttribute(Qt::WA_OpaquePaintEvent);
    Relayout();
}

QSize TPreviewSheet::SheetSize() const
{
    // The height is computed in 64 bits and capped; with pages 1000 high and 3 pages the sheet is
    // 1020 × 3 + 20 = 3080 high.
    const qint64 h = qint64(m_page.height() + kGap) * m_pageCount + kGap;
    return QSize(m_page.width() + 2 * kGap, int(std::min<qint64>(h, std::numeric_limits<int>::max())));
}

QPoint TPreviewSheet::PageOrigin(int p) const
{
    return QPoint(kGap, kGap + p * (m_page.height() + kGap));
}

void TPreviewSheet::Relayout()
{
    m_page = TemplateRenderer(m_tpl).pageSizePixels(kDpi, kDpi);
    m_cache.clear();
    setFixedSize(SheetSize().boundedTo(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)));
    update();
}

QImage TPreviewSheet::PagePicture(int p) const
{
    QString error;
    // A null image means the page could not be made as a picture, and paintEvent then draws that
    // page directly.
    QImage img = TemplateRenderer(m_tpl).renderImage(p, kDpi, true, &error);
    if (img.isNull())
        return img;
    QPainter painter(&img);
    if (!error.isEmpty()) {
        painter.setPen(QColor(0xFF, 0, 0));
        painter.drawText(QPoint(10, 10 + painter.fontMetrics().ascent()), QStringLiteral("Render Error: ") + error);
    }
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, img.width() - 1, img.height() - 1);
    return img;
}

void TPreviewSheet::DrawShadow(QPainter& painter, int p) const
{
    const QPoint o = PageOrigin(p);
    painter.setPen(QPen(qv::pal::PreviewShadow, 1));
    // The shadow runs along the right and bottom edges one pixel outside the frame, starting 5
    // pixels in from the far corners.
    painter.drawLine(o.x() + m_page.width(), o.y() + 5, o.x() + m_page.width(), o.y() + m_page.height());
    painter.drawLine(o.x() + m_page.width(), o.y() + m_page.height(), o.x() + 5, o.y() + m_page.height());
}

QImage TPreviewSheet::SheetImage(QString* error) const
{
    const QSize size = SheetSize();
    QImage sheet;
    // This is the same height test as SheetSize but before the cap, so an overflowing sheet is
    // refused rather than cut short.
    if (qint64(m_page.height() + kGap) * m_pageCount + kGap <= std::numeric_limits<int>::max())
        sheet = QImage(size, QImage::Format_RGB888);
    if (sheet.isNull()) {
        if (error)
            *error = QString::fromUtf8("预览图片过大，无法生成");
        return sheet;
    }
    SetDpi(sheet, kDpi);
    sheet.fill(qv::pal::PreviewWorkspace);
    QPainter painter(&sheet);
    for (int p = 0; p < m_pageCount; ++p) {
        const QImage page = PagePicture(p);
        if (page.isNull()) {
            if (error)
                *error = QString::fromUtf8("预览图片过大，无法生成");
            return QImage();
        }
        painter.drawImage(PageOrigin(p), page);
        DrawShadow(painter, p);
    }
    return sheet;
}

// A hit moves the entry to the front without copying the image; a miss renders the page and adds
// it at the front, even when the picture is null.
const QImage& TPreviewSheet::Cached(int p)
{
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->first == p) {
            m_cache.splice(m_cache.begin(), m_cache, it);
            return m_cache.front().second;
        }
    }
    m_cache.emplace_front(p, PagePicture(p));
    return m_cache.front().second;
}

void TPreviewSheet::paintEvent(QPaintEvent* ev)
{
    QPainter painter(this);
    const QRect exposed = ev->rect();
    painter.fillRect(exposed, qv::pal::PreviewWorkspace);
    const int step = m_page.height() + kGap;
    if (step <= 0)
        return;
    // With a step of 1020 and an exposed band from 1500 to 2500, first is (1500 − 20) / 1020 = 1
    // and last is 2500 / 1020 = 2.
    const int first = std::clamp((exposed.top() - kGap) / step, 0, m_pageCount - 1);
    const int last = std::clamp(exposed.bottom() / step, 0, m_pageCount - 1);
    for (int p = first; p <= last; ++p) {
        const QPoint o = PageOrigin(p);
        const QRect pageRect(o, m_page);
        if (!pageRect.adjusted(0, 0, 1, 1).intersects(exposed))
            continue;
        const QImage& img = Cached(p);
        if (!img.isNull()) {
            painter.drawImage(o, img);
        } else {
            // Too large for a picture: drawn straight onto the screen, where only the exposed part is painted.
            painter.save();
            painter.fillRect(pageRect, Qt::white);
            painter.translate(o);
            painter.setClipRect(QRect(QPoint(0, 0), m_page));
            TemplateRenderer(m_tpl).renderPage(painter, p, kDpi, kDpi, true);
            painter.restore();
            painter.setPen(QPen(Qt::black, 1));
            painter.drawRect(pageRect.adjusted(0, 0, -1, -1));
        }
        DrawShadow(painter, p);
    }
    // Only as many pictures as pages just painted, plus two spares, stay; the least recently used
    // are dropped from the back.
    const int keep = (last - first + 1) + kSpareCachedPages;
    while (int(m_cache.size()) > keep)
        m_cache.pop_back();
}
