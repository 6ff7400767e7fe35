#include "app/spreadsheet_formats.h"

#include <QStringDecoder>
#include <QStringList>
#include <cmath>

namespace qv::sheetio {

QString MsgCannotOpen()
{
    return QString::fromUtf8("无法打开文件");
}

QString MsgNotSpreadsheet()
{
    return QString::fromUtf8("文件不是 .xlsx 或 .xls 格式的Excel表格");
}

QString MsgDamaged()
{
    return QString::fromUtf8("文件已损坏或格式无法识别");
}

QString MsgTooLarge()
{
    return QString::fromUtf8("文件过大");
}

QString MsgEncrypted()
{
    return QString::fromUtf8("文件已加密，请先取消密码");
}

namespace {

// Splits a path at "/" and resolves "." and ".."; nothing when ".." climbs above the start.
std::optional<QString> NormalizePath(const QString& path)
{
    QStringList out;
    for (const QString& seg : path.split('/')) {
        if (seg.isEmpty() || seg == ".")
            continue;
        if (seg == "..") {
            if (out.isEmpty())
                return std::nullopt;
            out.removeLast();
            continue;
        }
        out << seg;
    }
    if (out.isEmpty())
        return std::nullopt;
    return out.join('/');
}

} // namespace

std::optional<QString> ZipEntryPartName(const QByteArray& raw, bool utf8Flag)
{
    if (raw.isEmpty())
        return std::nullopt;
    QString name;
    {
        QStringDecoder utf8(QStringDecoder::Utf8);
        name = utf8.decode(raw);
        if (utf8.hasError() && !utf8Flag) {
            QStringDecoder gbk("GB18030");
            if (gbk.isValid())
                name = gbk.decode(raw);
        }
    }
    name.replace('\\', '/');
    // Absolute names and drive letters point outside any folder the package could be read into.
    if (name.startsWith('/') || (name.size() >= 2 && name.at(1) == ':'))
        return std::nullopt;
    std::optional<QString> norm = NormalizePath(name);
    if (!norm)
        return std::nullopt;
    return norm->toLower();
}

std::optional<QString> ResolveRelTarget(const QString& source, const QString& target)
{
    QString t = target;
    t.replace('\\', '/');
    QString path = t.mid(1);
    if (!t.startsWith('/')) {
        const int slash = source.lastIndexOf('/');
        path = (slash < 0 ? QString() : source.left(slash + 1)) + t;
    }
    std::optional<QString> norm = NormalizePath(path);
    if (!norm)
        return std::nullopt;
    return norm->toLower();
}

QString DecodeOoxmlEscapes(const QString& text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == '_' && i + 6 < text.size() && text.at(i + 1) == 'x' && text.at(i + 6) == '_') {
            bool ok = false;
            const uint code = text.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                i += 6;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

QString NumberText(double v)
{
    if (!std::isfinite(v))
        return QString::number(v);
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(static_cast<qint64>(v));
    return QString::number(v, 'g', 15);
}

int ColumnFromRef(const QString& ref)
{
    int col = 0;
    int i = 0;
    for (; i < ref.size(); ++i) {
        const QChar ch = ref.at(i).toUpper();
        if (ch < 'A' || ch > 'Z')
            break;
        col = col * 26 + (ch.unicode() - 'A' + 1);
        if (col > 16384)
            return -1;
    }
    return i == 0 ? -1 : col - 1;
}

QString CapCellText(const QString& text)
{
    if (text.size() <= kMaxCellChars)
        return text;
    return text.left(text.at(kMaxCellChars - 1).isHighSurrogate() ? kMaxCellChars - 1 : kMaxCellChars);
}

} // namespace qv::sheetio
