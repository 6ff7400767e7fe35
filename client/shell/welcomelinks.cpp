/*
 * Reads the JSON reply of the login-page help request into a list of HelpLink records. It also
 * turns a link's stored fields into drawing choices: a colour, whether its address may be opened,
 * and a font pixel size. ParseHelpReply walks "data.help" in order with three strict readers, each
 * of which fails on a missing member or on one of the wrong JSON kind. The list ends at the first
 * item that fails. The other three functions are independent of the parse and each takes one
 * stored field.
 */
#include "shell/welcomelinks.h"

#include <QUrl>
#include <algorithm>
#include <cmath>

#include "core/json.h"

namespace qv::welcome {

namespace {

// Negative, so by LinkPixelSize's sign rule it is a 20-pixel character height that each delta is
// added to.
constexpr int kTemplateHeight = -20;

bool ReadBool(const qv::Json& o, const char* name, bool& out)
{
    auto it = o.find(name);
    if (it == o.end() || !it->is_boolean())
        return false;
    out = it->get<bool>();
    return true;
}

bool ReadText(const qv::Json& o, const char* name, QString& out)
{
    auto it = o.find(name);
    if (it == o.end() || !it->is_string())
        return false;
    out = QString::fromStdString(it->get_ref<const std::string&>());
    return true;
}

bool ReadInt(const qv::Json& o, const char* name, int& out)
{
    auto it = o.find(name);
    if (it == o.end() || !it->is_number())
        return false;
    const double d = it->get<double>();
    // Any JSON number is accepted, but only a whole, finite value within ±1e6, so the cast cannot
    // overflow: 2.0 gives 2, while 2.5 or 1e7 fail.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 1.0e6)
        return false;
    out = static_cast<int>(d);
    return true;
}

} // namespace

QVector<HelpLink> ParseHelpReply(const QString& replyText)
{
    QVector<HelpLink> links;
    qv::Json root;
    if (!qv::ParseJson(replyText.toStdString(), root) || !root.is_object())
        return links;
    auto ret = root.find("ret");
    // The is_number check means a "ret" given as the string "200" counts as a failed reply.
    if (ret == root.end() || !ret->is_number() || ret->get<double>() != 200.0)
        return links;
    auto data = root.find("data");
    if (data == root.end() || !data->is_object())
        return links;
    auto help = data->find("help");
    if (help == data->end() || !help->is_array())
        return links;
    for (const auto& item : *help) {
        // This is a break and not a continue, so every item after the bad one is dropped as well.
        if (!item.is_object())
            break;
        HelpLink l;
        if (!ReadBool(item, "ishang", l.ownLine) || !ReadBool(item, "isbold", l.bold)
            || !ReadText(item, "acolor", l.color) || !ReadText(item, "aurl", l.url)
            || !ReadInt(item, "fontjia", l.fontDelta) || !ReadText(item, "atitle", l.title))
            break;
        links.append(l);
    }
    return links;
}

QColor LinkColor(const QString& acolor)
{
    const QString t = acolor.trimmed();
    bool ok = false;
    qlonglong v = 0;
    if (t.startsWith('$'))
        v = t.mid(1).toLongLong(&ok, 16);
    else
        v = t.toLongLong(&ok, 10);
    // For example, "$FF" is hex 255 and "65280" is decimal 0x00FF00. Anything unparsable, negative
    // or above 0xFFFFFF falls back to black.
    if (!ok || v < 0 || v > 0xFFFFFF)
        return QColor(0, 0, 0);
    // The low byte is red, as in $BBGGRR, so 0x00FF00 gives pure green and 255 gives pure red.
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

bool IsOpenableUrl(const QString& url)
{
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    // A relative address such as "#" parses as valid but has no host, so it is refused here before
    // the scheme is tested.
    if (!u.isValid() || u.host().isEmpty())
        return false;
    const QString scheme = u.scheme().toLower();
    return scheme == "http" || scheme == "https";
}

int LinkPixelSize(int fontDelta)
{
    const int height = kTemplateHeight + fontDelta;
    // A negative height is the character height in pixels; a positive one is the cell height.
    int px = -kTemplateHeight;
    // For example, a delta of 0 gives height -20 and 20 px, and a delta of 25 gives height 5 and
    // 5*4/5 = 4 px (the integer division truncates). A height of exactly 0 keeps the 20 px
    // default.
    if (height < 0)
        px = -height;
    else if (height > 0)
        px = height * 4 / 5;
    // A server typo must not make a page-high glyph.
    return std::clamp(px, 1, 200);
}

} // namespace qv::welcome
