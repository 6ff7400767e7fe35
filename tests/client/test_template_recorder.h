/*
 * Captures QPainter output as plain records so that tests can check geometry instead of pixels.
 * RecordingDevice owns one RecordingEngine and returns it from paintEngine. QPainter reports pen
 * and brush changes to updateState before drawing, and those are stored so that each recorded
 * line, rectangle and text run carries the current colour. textLines groups the recorded text runs
 * by rounded baseline and joins neighbouring runs; allText, count and contains are all built on
 * it. metric describes a 96 dpi, 32-bit device of the size given to the constructor.
 */
#pragma once
// A paint device that records what the template renderer draws (lines, filled rectangles, pictures, text
// runs with their font), so tests assert on geometry instead of on pixels.
#include <QFont>
#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRectF>
#include <QTextItem>

#include <algorithm>
#include <map>
#include <vector>

namespace qvt {

struct RecLine
{
    QLineF line;
    QColor color;
};
struct RecRect
{
    QRectF rect;
    QColor color;
};
struct RecText
{
    QPointF pos; // baseline start
    QString text;
    QFont font;
    QColor color;
    // Advance width of the run. textLines uses it to find where a run ends, and so to decide
    // whether the next run on the baseline belongs to another cell.
    double width = 0;
};

class RecordingEngine : public QPaintEngine
{
public:
    // Announces every feature so that QPainter hands lines, rectangles, images and text items to
    // the overrides below.
    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    // Only the parts flagged dirty are copied, so the pen and brush stay current across state
    // updates that change other things.
    void updateState(const QPaintEngineState& st) override
    {
        if (st.state() & DirtyPen)
            m_pen = st.pen();
        if (st.state() & DirtyBrush)
            m_brush = st.brush();
        if (st.state() & DirtyFont)
            m_font = st.font();
    }
    // Both the float and the integer overloads record, since QPainter may call either one.
    void drawLines(const QLineF* lines, int n) override
    {
        for (int i = 0; i < n; ++i)
            this->lines.push_back({ lines[i], m_pen.color() });
    }
    void drawLines(const QLine* lines, int n) override
    {
        for (int i = 0; i < n; ++i)
            this->lines.push_back({ QLineF(lines[i]), m_pen.color() });
    }
    void drawRects(const QRectF* r, int n) override
    {
        for (int i = 0; i < n; ++i)
            rects.push_back({ r[i], m_brush.color() });
    }
    void drawRects(const QRect* r, int n) override
    {
        for (int i = 0; i < n; ++i)
            rects.push_back({ QRectF(r[i]), m_brush.color() });
    }
    // Only the target rectangle of a pixmap or image is kept, not its content.
    void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override { images.push_back(r); }
    void drawImage(const QRectF& r, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
    {
        images.push_back(r);
    }
    void drawTextItem(const QPointF& p, const QTextItem& ti) override
    {
        texts.push_back({ p, ti.text(), ti.font(), m_pen.color(), ti.width() });
    }
    // QPaintEngine requires this override; polygons are not recorded.
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }

    std::vector<RecLine> lines;
    std::vector<RecRect> rects;
    std::vector<QRectF> images;
    std::vector<RecText> texts;

private:
    QPen m_pen;
    QBrush m_brush;
    QFont m_font;
};

class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(int w = 4000, int h = 6000)
        : m_w(w)
        , m_h(h)
    {
    }
    // paintEngine is const but must return a mutable engine, which is why m_engine is declared
    // mutable.
    QPaintEngine* paintEngine() const override { return &m_engine; }
    RecordingEngine& rec() { return m_engine; }

    // Text runs joined per baseline, left to right (a line mixing scripts comes as several runs).
    std::vector<std::pair<QPointF, QString>> textLines() const
    {
        // Keyed by the baseline y rounded to whole pixels, so runs that differ by less than half a
        // pixel share a line. The std::map yields the lines from top to bottom.
        std::map<long long, std::vector<const RecText*>> byY;
        for (const RecText& t : m_engine.texts)
            byY[static_cast<long long>(std::lround(t.pos.y()))].push_back(&t);
        std::vector<std::pair<QPointF, QString>> out;
        for (auto& [y, runs] : byY) {
            std::sort(runs.begin(), runs.end(), [](auto* a, auto* b) { return a->pos.x() < b->pos.x(); });
            // Runs far apart on one baseline are different cells.
            QString cur;
            QPointF start;
            double end = -1e9;
            for (const RecText* t : runs) {
                // A run starting more than 3 pixels past the end of the previous one opens a new
                // entry. For example, with the previous run at x 100 and width 50, a run at 152
                // joins it while one at 160 splits.
                if (!cur.isEmpty() && t->pos.x() > end + 3) {
                    out.push_back({ start, cur });
                    cur.clear();
                }
                if (cur.isEmpty())
                    start = t->pos;
                cur += t->text;
                end = t->pos.x() + t->width;
            }
            if (!cur.isEmpty())
                out.push_back({ start, cur });
        }
        return out;
    }
    std::vector<QString> allText() const
    {
        std::vector<QString> v;
        for (auto& l : textLines())
            v.push_back(l.second);
        return v;
    }
    int count(const QString& s) const
    {
        int n = 0;
        for (auto& l : textLines())
            n += l.second == s ? 1 : 0;
        return n;
    }
    bool contains(const QString& part) const
    {
        for (auto& l : textLines())
            if (l.second.contains(part))
                return true;
        return false;
    }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return m_w;
        case PdmHeight:
            return m_h;
        case PdmWidthMM:
            // Integer millimetres at 96 dpi: pixels × 25.4 / 96, so the default 4000 pixels give
            // 1058 mm.
            return m_w * 254 / 960;
        case PdmHeightMM:
            return m_h * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    int m_w, m_h;
    mutable RecordingEngine m_engine;
};

} // namespace qvt
