/*
 * Pure rules for the main window's caption text, API addresses and sizes. They work on plain
 * values, so they run without any widget, and text inputs are trimmed with TrimCtl before use.
 */
#include "shell/mainlayout.h"

#include <algorithm>

#include "core/text.h"

namespace qv::mainwin {

namespace {
QString Trim(const QString& s)
{
    return QString::fromStdString(qv::TrimCtl(s.toStdString()));
}
} // namespace

QString UserCaptionText(const QString& nickname, const QString& username)
{
    const QString nick = Trim(nickname);
    const QString user = Trim(username);
    QString text;
    if (!nick.isEmpty() && !user.isEmpty())
        text = nick + QString::fromUtf8("（") + user + QString::fromUtf8("）");
    else if (!nick.isEmpty())
        text = nick;
    else
        text = user;
    // For example, nickname "小王" and user "wang01" give "小王（wang01）", with full-width brackets.
    return text.isEmpty() ? QString::fromUtf8("当前用户") : text;
}

QString ApiFileUrlOf(const QString& base, const QString& fileName)
{
    QString b = Trim(base);
    // Every trailing slash goes: base "x/api//" with "f.txt" gives "x/api/f.txt".
    while (b.endsWith('/'))
        b.chop(1);
    return b + "/" + Trim(fileName);
}

int ClampLeftWidth(int stored)
{
    return std::clamp(stored, kMinLeft, kMaxLeft);
}

QSize RestoredWindowSize(int winwidth, int winheight, const QSize& designed, const QSize& workArea)
{
    // A stored value of 0 or less in either dimension counts as nothing stored.
    if (winwidth <= 0 || winheight <= 0)
        return designed;
    int w = std::max(winwidth, kMinWidth);
    int h = std::max(winheight, kMinHeight);
    // A work-area dimension of 0 sets no upper limit. The cap is applied after the minimum, so a
    // work area smaller than 1024 x 680 wins.
    if (workArea.width() > 0)
        w = std::min(w, workArea.width());
    if (workArea.height() > 0)
        h = std::min(h, workArea.height());
    return { w, h };
}

QSize GripDragSize(const QSize& startSize, const QPoint& startMouse, const QPoint& mouseNow)
{
    const QPoint d = mouseNow - startMouse;
    return { std::max(kMinWidth, startSize.width() + d.x()), std::max(kMinHeight, startSize.height() + d.y()) };
}

QVector<QPoint> GripDotCentres(const QSize& panel)
{
    QVector<QPoint> dots;
    for (int r = 0; r <= 3; ++r) {
        // Rows grow from one dot at the top to four at the bottom, 6 px apart. The bottom row sits
        // 5 px above the lower edge and the right column 4 px from the right edge, so a 20 x 30
        // panel has its top dot at (16, 7).
        const int y = panel.height() - 5 - (3 - r) * 6;
        for (int k = 0; k <= r; ++k)
            dots.append(QPoint(panel.width() - 4 - k * 6, y));
    }
    return dots;
}

} // namespace qv::mainwin
