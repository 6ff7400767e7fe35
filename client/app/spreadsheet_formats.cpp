/*
 * Holds the small rules the spreadsheet readers and writers share: the failure texts shown to the
 * user, part names and relationship targets of .xlsx packages, OOXML escapes, and the text a cell
 * shows for a number, a date serial or a column. ZipEntryPartName and ResolveRelTarget both end in
 * NormalizePath and lower case, so a ZIP entry and a relationship target naming the same part
 * compare equal. NumberKindOf picks how a format shows its number, and FormattedNumberText tries
 * SerialDateText first, falling back to NumberText when the serial cannot be a date.
 */
#include "app/spreadsheet_formats.h"

#include <QDate>
#include <QStringDecoder>
#include <QStringList>
#include <QTime>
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
    // A path with no real segment, such as "./" or "", also gives nothing rather than an empty
    // name.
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
        // GB18030 is tried only when UTF-8 decoding failed and the entry lacks the UTF-8 flag; if
        // that codec is unavailable, the lossy UTF-8 result is kept.
        if (utf8.hasError() && !utf8Flag) {
            QStringDecoder gbk("GB18030");
            if (gbk.isValid())
                name = gbk.decode(raw);
        }
    }
    // Backslashes become "/" before the checks, so "..\" segments and "\name" are caught like
    // their "/" forms.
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
    // Only used when the target is absolute; the leading "/" is dropped. Otherwise
    // "worksheets/sheet1.xml" seen from "xl/workbook.xml" becomes "xl/worksheets/sheet1.xml", and
    // "../docProps/app.xml" becomes "docProps/app.xml".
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
        // The closing "_" must sit six places on, so "_x0041_" gives "A". Four characters that are
        // not hex stay as written. After "_x005F_x0041_" decodes its first escape to "_", scanning
        // resumes at "x0041_", so the result is "_x0041_".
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
    // Whole numbers below 1e15 print through qint64, so 1e14 gives "100000000000000" rather than
    // an exponent form; larger ones go through 'g' with 15 digits.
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
        // Letters count in base 26 from 1: "AB" is 1*26+2 = 28, returned as 27. Anything past
        // 16384 gives -1. A reference that starts with a digit gives -1, because i stays 0.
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
    // When the last unit kept would be a high surrogate, the cut takes 32766 units so the pair is
    // not split.
    return text.left(text.at(kMaxCellChars - 1).isHighSurrogate() ? kMaxCellChars - 1 : kMaxCellChars);
}

QString CellPlace(int row, int col)
{
    QString letters;
    // Bijective base 26: col 27 gives c = 28, so the last letter is 'B', then c = 1 adds 'A',
    // giving "AB".
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar('A' + (c - 1) % 26));
    return QString::fromUtf8("第%1行%2列").arg(row + 1).arg(letters);
}

QString MsgFormulaWithoutValue(int row, int col)
{
    return CellPlace(row, col)
        + QString::fromUtf8("是没有保存计算结果的公式，请用Excel或WPS打开并保存后再导入，或把公式换成数值");
}

NumberKind NumberKindOf(int formatId, const QString& code)
{
    if ((formatId >= 14 && formatId <= 17) || formatId == 22 || (formatId >= 27 && formatId <= 31)
        || (formatId >= 34 && formatId <= 36) || (formatId >= 50 && formatId <= 58))
        return NumberKind::Date;
    if ((formatId >= 18 && formatId <= 21) || formatId == 32 || formatId == 33 || formatId == 45 || formatId == 47)
        return NumberKind::Time;
    // A format below 164 without a code of its own is plain. A format of the file's own with an
    // empty code also ends plain after the loop.
    if (formatId < 164 && code.isEmpty())
        return NumberKind::Plain;
    bool date = false;
    bool time = false;
    bool month = false; // "m" that is a month only beside date letters; alone with h or s it is minutes
    for (int i = 0; i < code.size(); ++i) {
        const QChar ch = code.at(i).toLower();
        if (ch == '"') {
            const int end = code.indexOf('"', i + 1);
            if (end < 0)
                break;
            i = end;
        } else if (ch == '\\' || ch == '_' || ch == '*') {
            ++i;
        } else if (ch == '[') {
            const int end = code.indexOf(']', i + 1);
            if (end < 0)
                break;
            const QString inside = code.mid(i + 1, end - i - 1).toLower();
            // An elapsed time counts hours, not a time of day.
            if (inside == "h" || inside == "hh" || inside == "m" || inside == "mm" || inside == "s" || inside == "ss")
                return NumberKind::Plain;
            i = end;
        } else if (ch == ';') {
            break; // the first section decides
        } else if (ch == 'y' || ch == 'd') {
            date = true;
        } else if (ch == 'h' || ch == 's') {
            time = true;
        } else if (ch == 'm') {
            month = true;
        } else if (ch == '@') {
            return NumberKind::Plain;
        }
    }
    if (date)
        return NumberKind::Date;
    if (time)
        return NumberKind::Time;
    return month ? NumberKind::Date : NumberKind::Plain;
}

QString SerialDateText(double serial, bool date1904, NumberKind kind)
{
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return {};
    // Rounding to whole seconds first lets 0.9999999 become the next midnight instead of 23:59:59.
    const qint64 seconds = std::llround(serial * 86400.0);
    qint64 days = seconds / 86400;
    const qint64 secs = seconds % 86400;
    const QTime time = QTime(0, 0).addSecs(int(secs));
    // A Time value with whole days is shown with its date: 1.5 gives "1900-01-01 12:00:00".
    if (kind == NumberKind::Time && days == 0)
        return time.toString("hh:mm:ss");
    QDate base;
    if (date1904) {
        base = QDate(1904, 1, 1);
    } else {
        // Excel counts a 29 February 1900 (day 60, read here as the 28th); the days before it start a day later.
        base = QDate(1899, 12, 30);
        // Serial 59 becomes day 60, which is 1900-02-28. Serial 60 also lands on 1900-02-28, and
        // serial 61 gives 1900-03-01.
        if (days < 60)
            ++days;
    }
    const QDate date = base.addDays(days);
    QString text = date.toString("yyyy-MM-dd");
    if (secs != 0)
        text += " " + time.toString("hh:mm:ss");
    return text;
}

QString FormattedNumberText(double v, bool date1904, NumberKind kind)
{
    if (kind != NumberKind::Plain) {
        const QString text = SerialDateText(v, date1904, kind);
        // An empty text means the serial was out of range, so the number is shown plain.
        if (!text.isEmpty())
            return text;
    }
    return NumberText(v);
}

} // namespace qv::sheetio
