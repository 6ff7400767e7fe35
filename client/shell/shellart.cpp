/*
 * Paints every picture the shell shows with QPainter at run time, so no image files are needed for
 * them. Small helpers build the shared pieces: a fixed text font, a transparent canvas, a gradient
 * tile holding one character, and a coloured disc that takes a drawing callback for its white
 * sign. The public functions put these together into the left-bar picture lists, the login
 * artwork, the contact cards with their QR code, the welcome banner and the program icon. Each
 * picture draws into its own painter or saves and restores the caller's, so none of them changes
 * painter state that the others see.
 */
#include "shell/shellart.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <zint.h>

namespace qv::art {

namespace {

const QColor kBlue("#2E86DE");
const QColor kGreen("#10AC84");
const QColor kRed("#EE5253");
const QColor kOrange("#F39C12");
const QColor kGrey("#8395A7");
const QColor kNavy("#184884");

// Font for all the drawn captions. The size is set in pixels rather than points, so the text keeps
// the same size against the fixed pixel geometry whatever the screen's DPI.
QFont CjkFont(int px, bool bold = true)
{
    QFont f(QString::fromUtf8("微软雅黑"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Fills with transparent because a new QPixmap's contents are undefined. The corners left outside
// a rounded tile or a disc would otherwise show garbage.
QPixmap Canvas(int w, int h)
{
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    return pm;
}

// A rounded tile with one white character: the item pictures.
QPixmap GlyphTile(const QColor& color, const QString& glyph)
{
    // The gradient runs from a lighter to a darker shade of the given colour. The text box is 27
    // pixels high instead of 28, which moves the centred glyph up by half a pixel to make up for
    // the font's descent.
    QPixmap pm = Canvas(28, 28);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient g(0, 0, 0, 28);
    g.setColorAt(0, color.lighter(112));
    g.setColorAt(1, color.darker(108));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(1, 1, 26, 26), 7, 7);
    p.setPen(Qt::white);
    p.setFont(CjkFont(16));
    p.drawText(QRect(0, 0, 28, 27), Qt::AlignCenter, glyph);
    return pm;
}

// A coloured disc with a white sign on it: the group pictures.
template <class DrawSign> QPixmap DiscPicture(const QColor& color, DrawSign sign)
{
    // The disc fills the whole 36 x 36 canvas. The pen is already NoPen when `sign` runs, so a
    // sign that wants an outline must set its own pen.
    QPixmap pm = Canvas(36, 36);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(0, 0, 36, 36));
    sign(p);
    return pm;
}

QPixmap CartPicture()
{
    // An open path for the basket and handle, drawn with a round-capped white stroke, plus two
    // filled wheels under it. The brush is cleared first so the path is not filled.
    return DiscPicture(kBlue, [](QPainter& p) {
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath cart;
        cart.moveTo(8, 10);
        cart.lineTo(11, 10);
        cart.lineTo(14, 22);
        cart.lineTo(26, 22);
        cart.lineTo(28, 13);
        cart.lineTo(12, 13);
        p.drawPath(cart);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(15.5, 26.5), 1.6, 1.6);
        p.drawEllipse(QPointF(24.5, 26.5), 1.6, 1.6);
    });
}

QPixmap BoxesPicture()
{
    // Three white boxes stacked as a pyramid, each with a short dark line down from its top edge.
    // The half-pixel rectangle origins put the 1.2-pixel outline on pixel centres.
    return DiscPicture(kGreen, [](QPainter& p) {
        p.setPen(QPen(kGreen.darker(130), 1.2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(8.5, 18.5, 9, 9));
        p.drawRect(QRectF(18.5, 18.5, 9, 9));
        p.drawRect(QRectF(13.5, 8.5, 9, 9));
        p.drawLine(QPointF(11, 18.5), QPointF(11, 21));
        p.drawLine(QPointF(21, 18.5), QPointF(21, 21));
        p.drawLine(QPointF(16, 8.5), QPointF(16, 11));
    });
}

QPixmap TagPicture()
{
    // A closed five-point tag filled white, with a hole punched in it by a small disc painted in
    // the background red. The pen is still NoPen from DiscPicture, so neither shape gets an
    // outline.
    return DiscPicture(kRed, [](QPainter& p) {
        QPainterPath tag;
        tag.moveTo(9, 10);
        tag.lineTo(18, 9);
        tag.lineTo(28, 19);
        tag.lineTo(19, 28);
        tag.lineTo(9, 18);
        tag.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(tag);
        p.setBrush(kRed);
        p.drawEllipse(QPointF(13.5, 13.5), 2, 2);
    });
}

QPixmap CoinPicture()
{
    return DiscPicture(kOrange, [](QPainter& p) {
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(8, 8, 20, 20));
        p.setFont(CjkFont(14));
        p.drawText(QRect(8, 8, 20, 20), Qt::AlignCenter, QString::fromUtf8("¥"));
    });
}

// One cardboard box: a rounded body with a darker outline, a lid seam at 38% of the height, and a
// translucent tape strip at the top. The strip is centred, 24% of the width wide and 36% of the
// height tall. Each part is sized as a fraction of `r`, so the same look works at any rectangle
// size.
void Box(QPainter& p, const QRectF& r, const QColor& c)
{
    p.setPen(QPen(c.darker(125), 2));
    p.setBrush(c);
    p.drawRoundedRect(r, 4, 4);
    p.setPen(QPen(c.darker(140), 2));
    p.drawLine(QPointF(r.left() + 4, r.top() + r.height() * 0.38), QPointF(r.right() - 4, r.top() + r.height() * 0.38));
    p.setBrush(QColor(255, 255, 255, 170));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(r.center().x() - r.width() * 0.12, r.top() + 2, r.width() * 0.24, r.height() * 0.36));
}

} // namespace

QVector<QPixmap> GroupPictures()
{
    // The order must follow the header's GroupPicture enum (purchase, basic, sales, finance),
    // because callers use those values as indexes into this vector.
    return { CartPicture(), BoxesPicture(), TagPicture(), CoinPicture() };
}

QVector<QPixmap> ItemPictures()
{
    // The 19 tiles line up one by one with the header's ItemPicture enum, ending just before
    // ItemPictureCount. Adding, removing or reordering a tile without changing the enum to match
    // shifts every later picture.
    auto g = [](const char* s) { return QString::fromUtf8(s); };
    return { GlyphTile(kBlue, g("入")), GlyphTile(kBlue, g("退")), GlyphTile(kBlue, g("存")), GlyphTile(kBlue, g("对")),
        GlyphTile(kGreen, g("商")), GlyphTile(kGreen, g("客")), GlyphTile(kRed, g("出")), GlyphTile(kRed, g("退")),
        GlyphTile(kRed, g("存")), GlyphTile(kRed, g("对")), GlyphTile(kOrange, g("账")), GlyphTile(kOrange, g("付")),
        GlyphTile(kOrange, g("收")), GlyphTile(kOrange, g("统")), GlyphTile(kGrey, g("户")), GlyphTile(kGrey, g("密")),
        GlyphTile(kGrey, g("修")), GlyphTile(kGrey, g("机")), GlyphTile(kGrey, g("服")) };
}

QPixmap LoginArtwork(const QSize& size)
{
    // The pixmap is not cleared first because the gradient fill covers it completely.
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const qreal w = size.width(), h = size.height();
    // Everything is laid out in a 750 x 750 design space and scaled by `k`. For example, a 750 x
    // 750 size gives k = 1, and a 1000 x 600 size gives k = 0.8 with the picture anchored at the
    // top left.
    const qreal k = std::min(w, h) / 750.0;

    QLinearGradient bg(0, 0, w, h);
    bg.setColorAt(0, QColor("#1F5FA8"));
    bg.setColorAt(1, kNavy);
    p.fillRect(QRectF(0, 0, w, h), bg);

    // Soft light circles in the background.
    for (const auto& c : { QRectF(-120, -80, 420, 420), QRectF(480, 470, 380, 380), QRectF(520, 60, 160, 160) }) {
        // The circles are drawn before the painter is scaled, so their centres, radii and
        // rectangles are multiplied by `k` by hand here. Moving this loop after the scale() call
        // would scale them twice.
        QRadialGradient rg(c.center() * k, c.width() / 2 * k);
        rg.setColorAt(0, QColor(255, 255, 255, 40));
        rg.setColorAt(1, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(rg);
        p.drawEllipse(QRectF(c.topLeft() * k, c.size() * k));
    }

    p.save();
    // From here until restore(), coordinates are in the 750 design space.
    p.scale(k, k);

    // A bill sheet.
    p.setPen(Qt::NoPen);
    // Each card first draws a translucent dark copy of itself offset down and right, which acts as
    // a drop shadow.
    p.setBrush(QColor(0, 0, 0, 45));
    p.drawRoundedRect(QRectF(236, 196, 250, 310), 14, 14);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(228, 186, 250, 310), 14, 14);
    p.setBrush(QColor("#FF8000"));
    p.drawRoundedRect(QRectF(228, 186, 250, 54), 14, 14);
    // A square strip over the lower part of the rounded header fills in its bottom corners, so
    // only the top of the header is rounded where it meets the white sheet.
    p.drawRect(QRectF(228, 220, 250, 20));
    p.setPen(Qt::white);
    p.setFont(CjkFont(24));
    p.drawText(QRectF(228, 186, 250, 54), Qt::AlignCenter, QString::fromUtf8("销售出库单"));
    p.setPen(Qt::NoPen);
    // Six rows 34 units apart, starting at y = 262. Each row has a wide bar for a label and a
    // narrower bar for a value.
    for (int i = 0; i < 6; ++i) {
        const qreal y = 262 + i * 34;
        p.setBrush(QColor("#D6E4F5"));
        p.drawRoundedRect(QRectF(250, y, 120, 12), 6, 6);
        p.setBrush(QColor("#A9C4E8"));
        p.drawRoundedRect(QRectF(392, y, 64, 12), 6, 6);
    }
    p.setBrush(QColor("#2E86DE"));
    p.drawRoundedRect(QRectF(372, 458, 84, 20), 10, 10);

    // A bar chart.
    p.setBrush(QColor(0, 0, 0, 45));
    p.drawRoundedRect(QRectF(478, 318, 180, 160), 12, 12);
    p.setBrush(QColor("#F7FBFF"));
    p.drawRoundedRect(QRectF(470, 308, 180, 160), 12, 12);
    const qreal bars[] = { 50, 82, 66, 108 };
    const QColor barColors[] = { kBlue, kGreen, kOrange, kRed };
    for (int i = 0; i < 4; ++i) {
        p.setBrush(barColors[i]);
        // The bars stand on a common bottom at y = 446 and grow upwards by their height in `bars`,
        // for example the last one from 338 to 446. They sit 38 units apart, starting at x = 492,
        // and the axis line at 447 runs just under them.
        p.drawRoundedRect(QRectF(492 + i * 38, 446 - bars[i], 24, bars[i]), 4, 4);
    }
    p.setPen(QPen(QColor("#8395A7"), 2));
    p.drawLine(QPointF(486, 447), QPointF(636, 447));

    // Stacked goods boxes.
    p.setPen(Qt::NoPen);
    Box(p, QRectF(96, 402, 96, 84), QColor("#E0A85A"));
    Box(p, QRectF(150, 318, 96, 84), QColor("#EBB96C"));
    Box(p, QRectF(58, 318, 90, 84), QColor("#D99A4A"));

    // Title lines.
    p.setPen(Qt::white);
    p.setFont(CjkFont(44));
    p.drawText(QRectF(0, 70, 750, 64), Qt::AlignCenter, QString::fromUtf8("进销存 · 简单实用"));
    p.setFont(CjkFont(22, false));
    p.setPen(QColor(255, 255, 255, 220));
    p.drawText(QRectF(0, 132, 750, 36), Qt::AlignCenter, QString::fromUtf8("采购 · 销售 · 库存 · 财务，一目了然"));

    // Three short promises at the bottom.
    const char* points[] = { "开单快", "对账准", "库存清" };
    for (int i = 0; i < 3; ++i) {
        // Three 140-wide pills 170 apart, starting at x = 135. Their centres are at 205, 375 and
        // 545, so the middle pill is centred on the 750-wide design space.
        const QRectF pill(135 + i * 170, 560, 140, 48);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 38));
        p.drawRoundedRect(pill, 24, 24);
        p.setPen(Qt::white);
        p.setFont(CjkFont(22));
        p.drawText(pill, Qt::AlignCenter, QString::fromUtf8(points[i]));
    }
    p.setFont(CjkFont(16, false));
    p.setPen(QColor(255, 255, 255, 170));
    p.drawText(QRectF(0, 680, 750, 30), Qt::AlignCenter, QString::fromUtf8("Quorvane进销存软件"));
    p.restore();
    return pm;
}

QImage QrImage(const QString& text)
{
    // Uses the zint barcode library. Every path after a successful create reaches ZBarcode_Delete,
    // including a failed encode.
    zint_symbol* sym = ZBarcode_Create();
    if (!sym)
        return {};
    sym->symbology = BARCODE_QRCODE;
    sym->input_mode = UNICODE_MODE;
    // ECI 26 marks the data as UTF-8, which matches the bytes passed in from toUtf8().
    sym->eci = 26; // UTF-8
    sym->output_options |= BARCODE_QUIET_ZONES;
    sym->scale = 0.5f; // one pixel per module
    const QByteArray utf8 = text.toUtf8();
    QImage img;
    const int rc
        = ZBarcode_Encode_and_Buffer(sym, reinterpret_cast<const unsigned char*>(utf8.constData()), utf8.size(), 0);
    // Codes below ZINT_ERROR are only warnings, and their bitmap is still used. Any error leaves
    // `img` null, which the header says callers should expect.
    if (rc < ZINT_ERROR && sym->bitmap && sym->bitmap_width > 0 && sym->bitmap_height > 0) {
        img = QImage(sym->bitmap_width, sym->bitmap_height, QImage::Format_RGB32);
        // zint's bitmap is packed RGB, three bytes per pixel in row order, so `px` steps by 3 for
        // each pixel.
        const unsigned char* px = sym->bitmap;
        for (int y = 0; y < sym->bitmap_height; ++y)
            for (int x = 0; x < sym->bitmap_width; ++x, px += 3)
                img.setPixel(x, y, qRgb(px[0], px[1], px[2]));
    }
    ZBarcode_Delete(sym);
    return img;
}

QPixmap ContactPicture(Contact kind)
{
    const bool wx = kind == Contact::WeChat;
    QPixmap pm(210, 210);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor accent = wx ? QColor("#07C160") : QColor("#12B7F5");
    p.setPen(QPen(accent, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1.5, 1.5, 207, 207));

    const QImage qr = QrImage(QString::fromUtf8(wx ? "Quorvane进销存软件 微信客服" : "Quorvane进销存软件 QQ客服"));
    if (!qr.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Whole pixels per module keep every module the same size.
        const int k = std::max(1, 160 / std::max(qr.width(), qr.height()));
        const QSize sz = qr.size() * k;
        p.drawImage(QRect((210 - sz.width()) / 2, 8 + (160 - sz.height()) / 2, sz.width(), sz.height()), qr);
    }
    p.setPen(accent.darker(115));
    p.setFont(CjkFont(16));
    p.drawText(
        QRect(0, 172, 210, 30), Qt::AlignCenter, QString::fromUtf8(wx ? "微信扫一扫，联系客服" : "QQ扫一扫，联系客服"));
    return pm;
}

// Saves the caller's painter and restores it at the end, because the banner is drawn into a
// painter that the caller owns.
void PaintWelcomeBanner(QPainter& p, const QRect& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient bg(r.topLeft(), r.bottomRight());
    bg.setColorAt(0, QColor("#2D6CB5"));
    bg.setColorAt(1, kNavy);
    p.fillRect(r, bg);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 22));
    // Two faint discs, each partly outside `r`. The painter is not clipped here, so anything
    // outside `r` reaches the device unless the caller has set a clip.
    p.drawEllipse(QPointF(r.right() - 80, r.top() + 40), 160, 160);
    p.drawEllipse(QPointF(r.left() + 40, r.bottom() + 10), 120, 120);

    const int cx = r.center().x();
    p.setPen(Qt::white);
    p.setFont(CjkFont(36));
    p.drawText(QRect(r.left(), r.top() + 34, r.width(), 56), Qt::AlignCenter,
        QString::fromUtf8("欢迎使用 Quorvane进销存软件"));
    p.setFont(CjkFont(18, false));
    p.setPen(QColor(255, 255, 255, 215));
    p.drawText(QRect(r.left(), r.top() + 92, r.width(), 30), Qt::AlignCenter,
        QString::fromUtf8("专注简单实用软件开发 · 新手也能快速打单"));

    // The everyday road of goods and money, as four steps.
    struct Step
    {
        const char* glyph;
        const char* caption;
        QColor color;
    };
    const Step steps[] = { { "购", "采购入库", kBlue }, { "存", "库存统计", kGreen }, { "销", "销售出库", kRed },
        { "账", "对账收款", kOrange } };
    const int gap = 170, d = 76;
    const int y = r.top() + 150;
    // Four circles 170 apart, centred on `cx`: x0 = cx - 255, so the centres are at cx - 255, cx -
    // 85, cx + 85 and cx + 255.
    const int x0 = cx - (3 * gap) / 2;
    for (int i = 0; i < 4; ++i) {
        const int x = x0 + i * gap;
        // The first three steps get a connector to the next one. The dash runs from 50 to 114 past
        // this circle's centre, the arrowhead tip is at 122, and the next circle's edge is at 132
        // (170 - 38), so the arrow stops just short of it.
        if (i < 3) {
            p.setPen(QPen(QColor(255, 255, 255, 160), 3, Qt::DashLine, Qt::RoundCap));
            p.drawLine(QPointF(x + d / 2 + 12, y + d / 2), QPointF(x + gap - d / 2 - 18, y + d / 2));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 200));
            QPainterPath head;
            const qreal hx = x + gap - d / 2 - 10;
            head.moveTo(hx, y + d / 2);
            head.lineTo(hx - 10, y + d / 2 - 7);
            head.lineTo(hx - 10, y + d / 2 + 7);
            head.closeSubpath();
            p.drawPath(head);
        }
        p.setPen(QPen(Qt::white, 3));
        p.setBrush(steps[i].color);
        p.drawEllipse(QRectF(x - d / 2, y, d, d));
        p.setPen(Qt::white);
        p.setFont(CjkFont(30));
        p.drawText(QRectF(x - d / 2, y, d, d), Qt::AlignCenter, QString::fromUtf8(steps[i].glyph));
        p.setFont(CjkFont(18));
        p.drawText(QRectF(x - 70, y + d + 8, 140, 28), Qt::AlignCenter, QString::fromUtf8(steps[i].caption));
    }
    p.restore();
}

QImage ProgramIconImage(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn in a 256 x 256 design space scaled to `size`. A 16-pixel icon uses a factor of 0.0625,
    // so every shape shrinks by the same proportion.
    p.scale(size / 256.0, size / 256.0);
    p.setPen(Qt::NoPen);
    QLinearGradient back(0, 0, 0, 256);
    back.setColorAt(0, QColor("#2F6FC4"));
    back.setColorAt(1, QColor("#184884"));
    p.setBrush(back);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
    // The ledger page with its ruled lines.
    p.setBrush(QColor("#FFFFFF"));
    p.drawRoundedRect(QRectF(52, 40, 124, 164), 14, 14);
    p.setBrush(QColor("#184884"));
    for (int i = 0; i < 4; ++i)
        p.drawRoundedRect(QRectF(74, 72 + i * 28, i == 3 ? 48 : 80, 10), 5, 5);
    // The rising arrow on an orange disc.
    p.setBrush(QColor("#FF8000"));
    p.drawEllipse(QPointF(178, 178), 50, 50);
    p.setBrush(QColor("#FFFFFF"));
    QPainterPath arrow;
    arrow.moveTo(178, 146);
    arrow.lineTo(206, 178);
    arrow.lineTo(188, 178);
    arrow.lineTo(188, 208);
    arrow.lineTo(168, 208);
    arrow.lineTo(168, 178);
    arrow.lineTo(150, 178);
    arrow.closeSubpath();
    p.drawPath(arrow);
    return img;
}

QIcon ProgramIcon()
{
    QIcon icon;
    // QIcon picks the closest of these pixmaps for each size it is asked for, which keeps the
    // small sizes from being scaled down from 256.
    for (int size : { 16, 24, 32, 48, 64, 128, 256 })
        icon.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
    return icon;
}

} // namespace qv::art
