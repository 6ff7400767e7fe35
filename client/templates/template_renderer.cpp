#include "templates/template_renderer.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include <sys/mman.h>

#include "app/appstart.h"
#include "templates/template_barcode.h"
#include "templates/template_binding.h"
#include "templates/template_picture.h"
#include "templates/template_table.h"

namespace qv {
namespace {

// A text item never shows more than this; a longer (damaged) text only costs layout time and memory.
constexpr int kMaxTextChars = 20000;

// Faces that stand behind every template font for the characters it lacks.
const QStringList& ChineseFallbacks()
{
    static const QStringList list { QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Droid Sans Fallback") };
    return list;
}

int HAlign(int alignment)
{
    switch (alignment) {
    case 1:
        return Qt::AlignRight;
    case 2:
        return Qt::AlignHCenter;
    default:
        return Qt::AlignLeft;
    }
}

void ResetSurface(QPainter& p, double scaleY)
{
    p.setFont(TemplateFont(QStringLiteral("Arial"), 12, 0, scaleY));
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
}

void DrawTextItem(QPainter& p, const TTextItem& it, const Json* data, const QRect& box, double scaleY)
{
    p.setFont(
        TemplateFont(it.FontName.isEmpty() ? QStringLiteral("Arial") : it.FontName, it.FontSize, it.FontStyle, scaleY));
    p.setPen(TemplateColor(it.FontColor));
    QString s = ResolveBinding(it.Text, data);
    if (s.size() > kMaxTextChars)
        s.truncate(kMaxTextChars);
    if (it.WordWrap)
        s = PrepareWrapText(QFontMetricsF(p.font(), p.device()), s, box.width() - 4);
    if (!s.isEmpty() && box.width() > 0 && box.height() > 0) {
        const int flags = Qt::AlignVCenter | HAlign(it.Alignment) | Qt::TextDontClip
            | (it.WordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
        QRect r = box;
        if (HAlign(it.Alignment) == Qt::AlignLeft)
            r.setLeft(box.left() + 2);
        p.save();
        p.setClipRect(box, Qt::IntersectClip);
        p.drawText(r, flags, s);
        p.restore();
    }
    p.setPen(QPen(Qt::black, 1));
    const int l = box.left(), t = box.top(), r = box.left() + box.width(), b = box.top() + box.height();
    if (it.BorderLeft)
        p.drawLine(l, t, l, b);
    if (it.BorderTop)
        p.drawLine(l, t, r, t);
    if (it.BorderRight)
        p.drawLine(r, t, r, b);
    if (it.BorderBottom)
        p.drawLine(l, b, r, b);
}

void DrawImageItem(QPainter& p, const TImageItem& it, const Json* data, const QRect& box, double scaleX, double scaleY)
{
    const TemplatePicture pic = LoadTemplatePicture(ResolveBinding(it.FilePath, data));
    if (pic.image.isNull() || pic.image.width() <= 0 || pic.image.height() <= 0)
        return;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (it.Stretch) {
        p.drawImage(QRectF(box), pic.image);
    } else {
        // Its own size in millimetres, not its pixels: a device's pixels differ in size.
        const QSizeF mm = PictureSizeMM(pic);
        p.drawImage(QRectF(box.topLeft(), QSizeF(mm.width() * scaleX, mm.height() * scaleY)), pic.image);
    }
    p.restore();
}

void DrawFooter(QPainter& p, const TTemplate& tpl, int originX, int originY, double scaleX, double scaleY,
    int pageIndex, int pageCount, const QSize& printable)
{
    p.setFont(TemplateFont(QStringLiteral("Arial"), 9, 0, scaleY));
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    int right = originX + MMToPixels(tpl.PageWidthMM, scaleX) - MMToPixels(2, scaleX);
    int bottom = originY + MMToPixels(tpl.PageHeightMM, scaleY) - MMToPixels(1, scaleY);
    // Measured from the page, the footer lies where almost no printer prints: it keeps the same distance
    // from the edges of what the device can print.
    if (printable.isValid()) {
        right = std::min(right, printable.width() - MMToPixels(2, scaleX));
        bottom = std::min(bottom, printable.height() - MMToPixels(1, scaleY));
    }
    const int left = std::min(originX, right);
    const int top = bottom - MMToPixels(6, scaleY);
    const QString text = QStringLiteral("第 %1 页，共 %2 页").arg(pageIndex + 1).arg(pageCount);
    p.drawText(QRect(left, top, right - left, bottom - top),
        Qt::AlignRight | Qt::AlignBottom | Qt::TextSingleLine | Qt::TextDontClip, text);
}

} // namespace

int MMToPixels(double mm, double scale)
{
    const double v = mm * scale;
    double r = std::round(v);
    if (std::fabs(v - std::trunc(v)) == 0.5)
        r = 2.0 * std::round(v / 2.0);
    return static_cast<int>(std::clamp(r, -1.0e9, 1.0e9));
}

int FontPixelHeight(int points, double scaleY)
{
    if (points <= 0)
        points = 10;
    return std::max(1, MMToPixels(points, scaleY * kMMPerInch / 72.0));
}

void ApplyFontSize(QFont& font, int points, double scaleY)
{
    font.setPixelSize(FontPixelHeight(points, scaleY));
}

QFont TemplateFont(const QString& family, int points, int style, double scaleY)
{
    static std::once_flag substitutions;
    std::call_once(substitutions, [] { InstallFontSubstitutions(); });
    QFont f;
    QStringList families { family };
    families += ChineseFallbacks();
    f.setFamilies(families);
    ApplyFontSize(f, points, scaleY);
    f.setBold(style & fsBold);
    f.setItalic(style & fsItalic);
    f.setUnderline(style & fsUnderline);
    f.setStrikeOut(style & fsStrikeOut);
    return f;
}

QColor TemplateColor(int bbggrr)
{
    if (bbggrr < 0 || bbggrr > 0xFFFFFF)
        return QColor(Qt::black);
    return QColor(bbggrr & 0xFF, (bbggrr >> 8) & 0xFF, (bbggrr >> 16) & 0xFF);
}

void RenderTemplatePage(const TTemplate& tpl, QPainter& painter, bool printing, double scaleX, double scaleY,
    int pageIndex, int pageCount, const QSize& printable)
{
    const Json* data = tpl.DataPtr();
    // A paint engine hears of a pen only when it changes. The pen a painter starts with is the one every item
    // draws its lines with (black, one pixel), so a PDF engine would never be told and draw them as hairlines,
    // on the pages before some other pen happened to reach it and not after.
    painter.setPen(Qt::NoPen);
    painter.setPen(QPen(Qt::black, 1));
    const int originX = MMToPixels(tpl.PageMarginLeftMM + tpl.PrintOffsetXMM, scaleX);
    const int originY = MMToPixels(tpl.PageMarginTopMM + tpl.PrintOffsetYMM, scaleY);

    if (!printing && !tpl.BackgroundFilePath.isEmpty() && QFileInfo(tpl.BackgroundFilePath).isFile()) {
        const QImage bg(tpl.BackgroundFilePath);
        if (!bg.isNull()) {
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(
                QRectF(originX, originY, MMToPixels(tpl.PageWidthMM, scaleX), MMToPixels(tpl.PageHeightMM, scaleY)),
                bg);
            painter.restore();
        }
    }

    for (const auto& item : tpl.Items) {
        painter.save();
        ResetSurface(painter, scaleY);
        const QRect box(MMToPixels(item->XMM, scaleX) + originX, MMToPixels(item->YMM, scaleY) + originY,
            MMToPixels(std::max(0, item->WMM), scaleX), MMToPixels(std::max(0, item->HMM), scaleY));
        try {
            switch (item->ItemType()) {
            case itText:
                DrawTextItem(painter, static_cast<const TTextItem&>(*item), data, box, scaleY);
                break;
            case itTable:
                DrawTable(
                    painter, static_cast<const TTableItem&>(*item), data, box, scaleX, scaleY, pageIndex, pageCount);
                break;
            case itImage:
                DrawImageItem(painter, static_cast<const TImageItem&>(*item), data, box, scaleX, scaleY);
                break;
            case itBarcode: {
                const auto& bc = static_cast<const TBarcodeItem&>(*item);
                DrawBarcode(painter, box, bc.BarcodeType, ResolveBinding(bc.Content, data), bc.ShowText, scaleY);
                break;
            }
            }
        } catch (...) {
            painter.restore();
            throw;
        }
        painter.restore();
    }

    if (pageCount > 1)
        DrawFooter(painter, tpl, originX, originY, scaleX, scaleY, pageIndex, pageCount, printable);
}

int CalcPageCount(const TTemplate& tpl)
{
    const Json* data = tpl.DataPtr();
    if (!data)
        return 1;
    int pages = 1;
    for (const auto& item : tpl.Items)
        if (item->ItemType() == itTable)
            pages = std::max(pages, TablePageCount(static_cast<const TTableItem&>(*item), data));
    return pages;
}

} // namespace qv

int TemplateRenderer::pageCount() const
{
    return qv::CalcPageCount(m_tpl);
}

QSize TemplateRenderer::pageSizePixels(double dpiX, double dpiY) const
{
    return QSize(qv::MMToPixels(m_tpl.PageWidthMM, dpiX / qv::kMMPerInch),
        qv::MMToPixels(m_tpl.PageHeightMM, dpiY / qv::kMMPerInch));
}

QString TemplateRenderer::renderPage(QPainter& painter, int pageIndex, double dpiX, double dpiY, bool forScreen) const
{
    try {
        qv::RenderTemplatePage(
            m_tpl, painter, !forScreen, dpiX / qv::kMMPerInch, dpiY / qv::kMMPerInch, pageIndex, pageCount());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

QString TemplateRenderer::renderAll(
    QPainter& painter, QPagedPaintDevice& device, double dpiX, double dpiY, bool forScreen) const
{
    const int pages = pageCount();
    for (int p = 0; p < pages; ++p) {
        if (p > 0 && !device.newPage())
            return QStringLiteral("cannot start page %1").arg(p + 1);
        try {
            qv::RenderTemplatePage(m_tpl, painter, !forScreen, dpiX / qv::kMMPerInch, dpiY / qv::kMMPerInch, p, pages);
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    }
    return QString();
}

QImage TemplateRenderer::renderImage(int pageIndex, double dpi, bool forScreen, QString* error) const
{
    QImage img;
    const QString err = renderImageInto(img, pageIndex, dpi, forScreen);
    if (error)
        *error = err;
    return img;
}

namespace {

// A white-to-be page picture in RGB32. A large one sits on 2 MB pages where the system offers them: a
// vertical grid line or a column of glyphs touches a new 4 kB page on every pixel row, and the address
// translations of those misses cost more than drawing the pixels.
QImage NewPagePicture(const QSize& size)
{
    constexpr qint64 kHuge = 2LL << 20;
    const qint64 bytes = qint64(std::max(0, size.width())) * 4 * std::max(0, size.height());
    if (bytes < 2 * kHuge || bytes > (1LL << 30))
        return QImage(size, QImage::Format_RGB32);
    const size_t rounded = static_cast<size_t>((bytes + kHuge - 1) / kHuge * kHuge);
    void* mem = std::aligned_alloc(static_cast<size_t>(kHuge), rounded);
    if (!mem)
        return QImage(size, QImage::Format_RGB32);
    madvise(mem, rounded, MADV_HUGEPAGE);
    return QImage(
        static_cast<uchar*>(mem), size.width(), size.height(), qsizetype(size.width()) * 4, QImage::Format_RGB32,
        [](void* m) { std::free(m); }, mem);
}

} // namespace

QString TemplateRenderer::renderImageInto(QImage& img, int pageIndex, double dpi, bool forScreen) const
{
    const QSize size = pageSizePixels(dpi, dpi);
    // A 300 dpi A4 page is 35 MB: allocating it afresh for every page cost more than drawing most pages.
    if (img.size() != size || img.format() != QImage::Format_RGB32 || !img.isDetached())
        img = NewPagePicture(size);
    if (img.isNull())
        return QStringLiteral("page too large for an image");
    const int dpm = static_cast<int>(std::lround(dpi / 0.0254));
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    // White is every byte 0xFF in this format; memset streams a page this size past the cache, about a third
    // faster than QImage::fill's stores.
    std::memset(img.bits(), 0xFF, static_cast<size_t>(img.sizeInBytes()));
    QPainter p(&img);
    return renderPage(p, pageIndex, dpi, dpi, forScreen);
}

namespace {

// Page pictures drawn at once by renderImages hold at most this much memory together (four A4 pages at 300 dpi).
constexpr qint64 kParallelPageBytes = 160LL << 20;

} // namespace

QString TemplateRenderer::renderImages(
    double dpi, bool forScreen, const std::function<bool(int, const QImage&)>& sink) const
{
    const int pages = pageCount();
    const QSize size = pageSizePixels(dpi, dpi);
    const qint64 pageBytes = std::max<qint64>(1, qint64(size.width()) * size.height() * 4);
    const int slotCount = static_cast<int>(std::clamp<qint64>(
        std::min<qint64>({ QThread::idealThreadCount(), pages, kParallelPageBytes / pageBytes }), 1, 64));

    // Each slot (the calling thread's and one per pool thread) draws the next unclaimed page on its image and
    // keeps it until that page was handed over. Pages are claimed in order, so the lowest page not yet handed
    // over is always being drawn or ready: nothing waits for a slot that waits in turn.
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed;
        int nextClaim = 0;
        bool stop = false;
        int running = 0;
        std::map<int, std::pair<int, QString>> ready; // page -> slot, error
        std::vector<QImage> images;
        std::vector<bool> busy;
    } sh;
    sh.images.resize(static_cast<size_t>(slotCount));
    sh.busy.assign(static_cast<size_t>(slotCount), false);

    // Claims a page for `slot` under the lock; -1 when there is none left or the work stopped.
    auto claim = [&](int slot) {
        if (sh.stop || sh.busy[slot] || sh.nextClaim >= pages)
            return -1;
        sh.busy[slot] = true;
        return sh.nextClaim++;
    };
    auto draw = [&](int slot, int page) {
        QString err = renderImageInto(sh.images[static_cast<size_t>(slot)], page, dpi, forScreen);
        const std::lock_guard<std::mutex> lock(sh.mutex);
        sh.ready.emplace(page, std::make_pair(slot, std::move(err)));
        sh.changed.notify_all();
    };

    QThreadPool* pool = QThreadPool::globalInstance();
    for (int slot = 1; slot < slotCount; ++slot) {
        {
            const std::lock_guard<std::mutex> lock(sh.mutex);
            ++sh.running;
        }
        const bool started = pool->tryStart([&sh, &claim, &draw, slot, pages] {
            std::unique_lock<std::mutex> lock(sh.mutex);
            for (;;) {
                const int page = claim(slot);
                if (page >= 0) {
                    lock.unlock();
                    draw(slot, page);
                    lock.lock();
                    continue;
                }
                if (sh.stop || sh.nextClaim >= pages)
                    break;
                sh.changed.wait(lock);
            }
            --sh.running;
            sh.changed.notify_all();
        });
        if (!started) {
            // A busy pool: the pages go to the slots that did start, the calling thread's at least.
            const std::lock_guard<std::mutex> lock(sh.mutex);
            --sh.running;
            break;
        }
    }

    // However this ends (a failed page, a stop, an exception from the sink), no pool thread is left
    // drawing with what lives on this stack.
    struct Finish
    {
        Shared& sh;
        ~Finish()
        {
            std::unique_lock<std::mutex> lock(sh.mutex);
            sh.stop = true;
            sh.changed.notify_all();
            sh.changed.wait(lock, [this] { return sh.running == 0; });
        }
    } finish { sh };

    QString error;
    std::unique_lock<std::mutex> lock(sh.mutex);
    for (int next = 0; next < pages;) {
        const auto it = sh.ready.find(next);
        if (it != sh.ready.end()) {
            const int slot = it->second.first;
            error = std::move(it->second.second);
            sh.ready.erase(it);
            if (!error.isEmpty())
                break;
            lock.unlock();
            const bool more = sink(next, sh.images[static_cast<size_t>(slot)]);
            lock.lock();
            sh.busy[slot] = false;
            sh.changed.notify_all();
            if (!more)
                break;
            ++next;
            continue;
        }
        const int page = claim(0);
        if (page >= 0) {
            lock.unlock();
            draw(0, page);
            lock.lock();
            continue;
        }
        sh.changed.wait(lock);
    }
    return error;
}

QString TemplateRenderer::writePdf(const QString& path, int dpi) const
{
    QPdfWriter pdf(path);
    pdf.setResolution(dpi);
    // A page size is kept portrait; a wide page is its transposed size turned to landscape.
    const int w = m_tpl.PageWidthMM, h = m_tpl.PageHeightMM;
    const bool wide = w > h;
    pdf.setPageLayout(QPageLayout(QPageSize(wide ? QSizeF(h, w) : QSizeF(w, h), QPageSize::Millimeter),
        wide ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter p;
    if (!p.begin(&pdf))
        return QStringLiteral("cannot write %1").arg(path);
    const QString err = renderAll(p, pdf, dpi, dpi, false);
    p.end();
    return err;
}
