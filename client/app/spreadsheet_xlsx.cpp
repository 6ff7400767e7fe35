// .xlsx: reading through libzip and QXmlStreamReader, writing through libxlsxwriter.
#include <zip.h>

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QVector>
#include <QXmlStreamReader>
#include <cstring>
#include <xlsxwriter.h>

#include "app/spreadsheet_formats.h"

namespace qv::sheetio {

namespace {

// The limits of an .xlsx sheet. A cell read beyond them is dropped, and a table larger than them
// is refused before any file is made.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;

// How reading one part ended. Missing is kept apart from the failures because callers take an
// absent relationships, shared-strings or styles part as empty, while TooLarge and Encrypted map
// to their own messages in PartFailure.
enum class PartResult { Ok, Missing, TooLarge, Broken, Encrypted };

// The parts of a ZIP package by their checked, lower-case names.
class Package
{
public:
    Package() = default;
    ~Package()
    {
        // zip_discard closes the archive without writing anything back, which suits an archive
        // opened read-only from memory.
        if (m_zip)
            zip_discard(m_zip);
    }
    // Copying is refused: two copies would both discard the same zip_t.
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    bool open(const QByteArray& bytes)
    {
        // The bytes are held in m_bytes because the buffer source reads that memory directly (its
        // freep argument is 0, so libzip does not own it), and it must stay valid while m_zip is
        // open.
        m_bytes = bytes;
        zip_error_t err;
        zip_error_init(&err);
        zip_source_t* src = zip_source_buffer_create(m_bytes.constData(), zip_uint64_t(m_bytes.size()), 0, &err);
        if (!src) {
            zip_error_fini(&err);
            return false;
        }
        m_zip = zip_open_from_source(src, ZIP_RDONLY, &err);
        zip_error_fini(&err);
        // When opening fails the source still belongs to the caller, so it is freed here; once the
        // archive is open, it owns the source.
        if (!m_zip) {
            zip_source_free(src);
            return false;
        }
        const zip_int64_t n = zip_get_num_entries(m_zip, 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            const char* raw = zip_get_name(m_zip, zip_uint64_t(i), ZIP_FL_ENC_RAW);
            if (!raw)
                continue;
            // libzip hands back the raw bytes unchanged when it takes the name for UTF-8 (flagged or valid).
            const char* guessed = zip_get_name(m_zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
            const bool utf8 = guessed && std::strcmp(raw, guessed) == 0;
            // Each entry is indexed under the name ZipEntryPartName gives it. An entry with no
            // usable name is skipped, and when two entries map to the same name the first one in
            // the directory wins.
            std::optional<QString> name = ZipEntryPartName(QByteArray(raw), utf8);
            if (name && !m_entries.contains(*name))
                m_entries.insert(*name, zip_uint64_t(i));
        }
        return true;
    }

    // Looks the part up lower-cased, to match the keys open() stored. A part the directory already
    // declares too large is refused before it is inflated, and the inflated bytes are then counted
    // against kMaxPartBytes as well. On any result but Ok, out is left empty.
    PartResult read(const QString& part, QByteArray& out) const
    {
        out.clear();
        auto it = m_entries.find(part.toLower());
        if (it == m_entries.end())
            return PartResult::Missing;
        zip_stat_t st;
        zip_stat_init(&st);
        // A stat that fails or has no size is not a failure; the size limit is then kept only by
        // the count below.
        if (zip_stat_index(m_zip, *it, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)
            && st.size > zip_uint64_t(kMaxPartBytes))
            return PartResult::TooLarge;
        zip_file_t* f = zip_fopen_index(m_zip, *it, 0);
        if (!f) {
            // A failure for want of a password, or with a wrong one, marks the part as encrypted;
            // any other failure marks it broken.
            const int code = zip_error_code_zip(zip_get_error(m_zip));
            return code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD ? PartResult::Encrypted : PartResult::Broken;
        }
        // The size in the directory may lie; what is inflated is counted.
        char buf[65536];
        PartResult result = PartResult::Ok;
        for (;;) {
            const zip_int64_t got = zip_fread(f, buf, sizeof buf);
            if (got < 0) {
                result = PartResult::Broken;
                break;
            }
            if (got == 0)
                break;
            // Checked before appending, so out never grows past kMaxPartBytes even when the
            // directory's size was small.
            if (out.size() + got > kMaxPartBytes) {
                result = PartResult::TooLarge;
                break;
            }
            out.append(buf, int(got));
        }
        zip_fclose(f);
        // A partly read part is never handed back.
        if (result != PartResult::Ok)
            out.clear();
        return result;
    }

private:
    QByteArray m_bytes; // libzip reads from it for as long as the archive is open
    zip_t* m_zip = nullptr;
    QHash<QString, zip_uint64_t> m_entries;
};

struct Relationship
{
    QString type;
    QString target; // resolved part name; empty for an external or escaping target
};

QString Attr(const QXmlStreamReader& xml, const char* localName)
{
    for (const QXmlStreamAttribute& a : xml.attributes())
        if (a.name() == QLatin1String(localName))
            return a.value().toString();
    return {};
}

// The relationships part of `source` ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"), by id in order.
bool ReadRelationships(const Package& pkg, const QString& source, QVector<QPair<QString, Relationship>>& rels,
    bool& present, PartResult& failure)
{
    rels.clear();
    const int slash = source.lastIndexOf('/');
    // Builds the relationships part's name next to its source. For "xl/workbook.xml", slash is 2,
    // which gives "xl/" + "_rels/" + "workbook.xml" + ".rels". For an empty source, slash is -1,
    // which gives "_rels/.rels", the package's own relationships.
    const QString relsPart
        = (slash < 0 ? QString() : source.left(slash + 1)) + "_rels/" + source.mid(slash + 1) + ".rels";
    QByteArray bytes;
    const PartResult r = pkg.read(relsPart, bytes);
    // A missing relationships part is no error: rels stays empty and present reports the absence.
    // failure is written only when false is returned.
    present = r != PartResult::Missing;
    if (r == PartResult::Missing)
        return true;
    if (r != PartResult::Ok) {
        failure = r;
        return false;
    }
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("Relationship"))
            continue;
        Relationship rel;
        rel.type = Attr(xml, "Type");
        // An external target is never resolved, and neither is one ResolveRelTarget refuses; both
        // keep an empty target, which callers skip.
        if (Attr(xml, "TargetMode").compare("External", Qt::CaseInsensitive) != 0)
            rel.target = ResolveRelTarget(source, Attr(xml, "Target")).value_or(QString());
        // Every Relationship element is kept in document order, even one without an Id, so FindRel
        // returns the first with a given id.
        rels.push_back({ Attr(xml, "Id"), rel });
    }
    if (xml.hasError()) {
        failure = PartResult::Broken;
        return false;
    }
    return true;
}

const Relationship* FindRel(const QVector<QPair<QString, Relationship>>& rels, const QString& id)
{
    // A linear search; the first relationship with the id wins, and an id not found gives null.
    for (const auto& [relId, rel] : rels)
        if (relId == id)
            return &rel;
    return nullptr;
}

const Relationship* FindRelByType(const QVector<QPair<QString, Relationship>>& rels, const char* typeEnd)
{
    // Only the end of the type URI is compared, so whatever precedes the suffix is accepted. The
    // first match in document order wins.
    for (const auto& p : rels)
        if (p.second.type.endsWith(QLatin1String(typeEnd)))
            return &p.second;
    return nullptr;
}

// At the start of <si> or <is>: the text of its <t> elements, runs joined, phonetic guides (<rPh>) left out.
QString ReadStringItem(QXmlStreamReader& xml)
{
    QString text;
    // depth counts open elements from the <si> or <is> itself, so the loop ends at its end tag.
    // For <si><r><t>a</t></r><rPh><t>b</t></rPh></si>, depth goes 2, 3 and back to 2 as
    // readElementText consumes </t>, and "a" is taken. Inside <rPh>, phonetic is 1, so "b" is
    // skipped while its tags are still counted, and </si> brings depth to 0.
    int depth = 1;
    int phonetic = 0;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && phonetic == 0) {
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
                // readElementText has already consumed the </t> end tag, so the depth its start
                // tag added is taken back here.
                --depth;
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
            break;
        default:
            break;
        }
    }
    return DecodeOoxmlEscapes(text);
}

bool ReadSharedStrings(const QByteArray& bytes, QVector<QString>& out)
{
    // Items are appended in document order, so the index a t="s" cell stores is a position in out.
    // A parse error fails the whole read rather than leaving a shorter table.
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("si"))
            out.push_back(ReadStringItem(xml));
    }
    return !xml.hasError();
}

// How the cell formats of the workbook show numbers, by the cell's style index ("s").
struct NumberStyles
{
    // One entry per <xf> of cellXfs, in order, so a cell's s attribute indexes it directly.
    QVector<NumberKind> byXf;
    bool date1904 = false;

    NumberKind of(const QString& styleIndex) const
    {
        // A style index that is missing, not a number or out of range reads as Plain.
        bool ok = false;
        const int i = styleIndex.toInt(&ok);
        return ok && i >= 0 && i < byXf.size() ? byXf.at(i) : NumberKind::Plain;
    }
};

bool ReadStyles(const QByteArray& bytes, NumberStyles& out)
{
    QHash<int, QString> codes;
    QXmlStreamReader xml(bytes);
    bool inCellXfs = false;
    bool inNumFmts = false; // the formats of conditional formatting (dxfs) are not the cells'
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType tok = xml.readNext();
        if (tok == QXmlStreamReader::EndElement && xml.name() == QLatin1String("cellXfs"))
            inCellXfs = false;
        if (tok == QXmlStreamReader::EndElement && xml.name() == QLatin1String("numFmts"))
            inNumFmts = false;
        if (tok != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("numFmts")) {
            inNumFmts = true;
        } else if (inNumFmts && xml.name() == QLatin1String("numFmt")) {
            // The custom codes are gathered as they come. An xf read before its numFmt, or using a
            // built-in id, gets an empty code from codes.value.
            codes.insert(Attr(xml, "numFmtId").toInt(), Attr(xml, "formatCode"));
        } else if (xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = true;
        } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
            const int id = Attr(xml, "numFmtId").toInt();
            out.byXf.push_back(NumberKindOf(id, codes.value(id)));
            // More than 65536 cell formats make the styles part refused.
            if (out.byXf.size() > 65536)
                return false;
        }
    }
    return !xml.hasError();
}

QString CellText(const QString& type, const QString& value, const QString& inlineText, bool hasInline,
    const QVector<QString>& shared, const NumberStyles& styles, const QString& style)
{
    // Maps a cell's t attribute to the text shown. For t="s" the value " 3 " is trimmed and picks
    // shared item 3; an index out of range gives empty text, and the caller skips that cell.
    if (type == QLatin1String("s")) {
        bool ok = false;
        const int i = value.trimmed().toInt(&ok);
        return ok && i >= 0 && i < shared.size() ? shared.at(i) : QString();
    }
    if (type == QLatin1String("inlineStr"))
        return hasInline ? inlineText : DecodeOoxmlEscapes(value);
    if (type == QLatin1String("str"))
        return DecodeOoxmlEscapes(value);
    if (type == QLatin1String("b")) {
        const QString v = value.trimmed();
        // For t="b", "1" reads TRUE and "0" reads FALSE; any other value is shown trimmed as it
        // is.
        return v == "1" ? QStringLiteral("TRUE") : v == "0" ? QStringLiteral("FALSE") : v;
    }
    if (type.isEmpty() || type == QLatin1String("n")) {
        bool ok = false;
        const double d = value.trimmed().toDouble(&ok);
        // A number that does not parse is shown untrimmed, as written.
        return ok ? FormattedNumberText(d, styles.date1904, styles.of(style)) : value;
    }
    if (type == QLatin1String("d")) {
        // An ISO date and time as the other date cells read.
        const QString v = value.trimmed();
        // Only the first 19 characters, the date and time to the second, are parsed, so fractions
        // of a second and a zone suffix are dropped. A value at midnight shows as a date alone.
        const QDateTime at = QDateTime::fromString(v.left(19), Qt::ISODate);
        if (!at.isValid())
            return v;
        return at.time() == QTime(0, 0) ? at.date().toString("yyyy-MM-dd") : at.toString("yyyy-MM-dd hh:mm:ss");
    }
    return value; // "e": the error code as written
}

bool ReadWorksheet(
    const QByteArray& bytes, const QVector<QString>& shared, const NumberStyles& styles, SheetData& out, QString* error)
{
    QXmlStreamReader xml(bytes);
    // row and col carry the last position, so that a row or cell without an r attribute takes the
    // next one. For example, <row r="5"> sets row 4, and a following <row> without r sets row 5.
    int row = -1;
    int col = -1;
    bool inData = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType tok = xml.readNext();
        if (tok == QXmlStreamReader::EndElement && xml.name() == QLatin1String("sheetData"))
            inData = false;
        if (tok != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("sheetData")) {
            inData = true;
            continue;
        }
        if (!inData)
            continue;
        if (xml.name() == QLatin1String("row")) {
            bool ok = false;
            const int r = Attr(xml, "r").toInt(&ok);
            row = ok && r >= 1 ? r - 1 : row + 1;
            col = -1;
            continue;
        }
        if (xml.name() != QLatin1String("c"))
            continue;

        const QString ref = Attr(xml, "r");
        const QString type = Attr(xml, "t");
        const QString style = Attr(xml, "s");
        // The cell's own reference wins over the running column. Its digits, when they parse, also
        // override the row from <row>: for "C7" the letters are skipped and cellRow becomes 6.
        const int refCol = ColumnFromRef(ref);
        col = refCol >= 0 ? refCol : col + 1;
        int cellRow = row < 0 ? 0 : row;
        if (refCol >= 0) {
            int i = 0;
            while (i < ref.size() && ref.at(i).isLetter())
                ++i;
            bool ok = false;
            const int r = ref.mid(i).toInt(&ok);
            if (ok && r >= 1)
                cellRow = r - 1;
        }
        QString value, inlineText;
        bool hasInline = false;
        bool hasValue = false;
        bool formula = false;
        // depth counts the <c> element itself. The <v> and <is> children are read whole by the
        // calls below, which consume their end tags, so only other elements, <f> among them, raise
        // depth.
        int depth = 1;
        while (depth > 0 && !xml.atEnd()) {
            const QXmlStreamReader::TokenType t = xml.readNext();
            if (t == QXmlStreamReader::StartElement) {
                if (xml.name() == QLatin1String("v")) {
                    value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    hasValue = true;
                } else if (xml.name() == QLatin1String("f")) {
                    formula = true;
                    ++depth;
                } else if (xml.name() == QLatin1String("is")) {
                    inlineText = ReadStringItem(xml);
                    hasInline = true;
                } else {
                    ++depth;
                }
            } else if (t == QXmlStreamReader::EndElement) {
                --depth;
            }
        }
        // A cell past the limits is dropped only after its children are read, so parsing resumes
        // after the cell's end tag.
        if (cellRow >= kMaxRows || col >= kMaxColumns)
            continue;
        // A file written by a program that does not calculate holds the formula only; reading it as empty
        // would import a computed column as blanks.
        // Such writers leave out <v> or write it empty; only a text result can truly be empty.
        if (formula && !hasInline && (!hasValue || (value.isEmpty() && type != QLatin1String("str")))) {
            // The read stops at the first such cell. For example, <c><f>A1*2</f><v></v></c> stops
            // it, while the same cell with t="str" reads as empty text and is skipped.
            if (error)
                *error = MsgFormulaWithoutValue(cellRow, col);
            return false;
        }
        const QString text = CellText(type, value, inlineText, hasInline, shared, styles, style);
        // Empty text is never stored, so a blank cell leaves no entry.
        if (text.isEmpty())
            continue;
        out.set(cellRow, col, text);
        // Checked after each stored cell, so the read stops at the first cell beyond kMaxCells.
        if (out.cellCount() > kMaxCells) {
            if (error)
                *error = MsgTooLarge();
            return false;
        }
    }
    // A parse error fails the read even after cells were stored; out keeps those cells.
    if (xml.hasError()) {
        if (error)
            *error = MsgDamaged();
        return false;
    }
    return true;
}

QString PartFailure(PartResult r)
{
    switch (r) {
    case PartResult::TooLarge:
        return MsgTooLarge();
    case PartResult::Encrypted:
        return MsgEncrypted();
    // Missing and Broken both read as damaged here; callers that treat a missing part otherwise
    // check for it first.
    default:
        return MsgDamaged();
    }
}

} // namespace

bool ReadXlsx(const QByteArray& bytes, SheetData& out, QString* error)
{
    out.clear();
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    Package pkg;
    if (!pkg.open(bytes))
        return fail(MsgDamaged());

    // The workbook part is named by the package's own relationships; "xl/workbook.xml" is only the usual name.
    QVector<QPair<QString, Relationship>> rootRels;
    bool present = false;
    // failure starts as Broken and is overwritten by ReadRelationships only when it returns false.
    PartResult failure = PartResult::Broken;
    if (!ReadRelationships(pkg, QString(), rootRels, present, failure))
        return fail(PartFailure(failure));
    QString workbookPart = "xl/workbook.xml";
    // The first root relationship whose type ends in /officeDocument names the workbook. Without
    // one, or when its target is empty, the usual name is tried.
    if (const Relationship* r = FindRelByType(rootRels, "/officeDocument"); r && !r->target.isEmpty())
        workbookPart = r->target;

    QByteArray workbook;
    // A missing workbook part means the package is not a spreadsheet; any other failure keeps its
    // own message.
    if (PartResult r = pkg.read(workbookPart, workbook); r != PartResult::Ok)
        return fail(r == PartResult::Missing ? MsgNotSpreadsheet() : PartFailure(r));
    QVector<QPair<QString, Relationship>> rels;
    if (!ReadRelationships(pkg, workbookPart, rels, present, failure))
        return fail(PartFailure(failure));

    // The first worksheet in tab order; chart sheets are passed over.
    QString sheetPart;
    NumberStyles styles;
    {
        QXmlStreamReader xml(workbook);
        // The loop stops at the first sheet that resolves to a worksheet, so workbookPr sets
        // date1904 only when it comes before that sheet.
        while (!xml.atEnd() && sheetPart.isEmpty()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("workbookPr")) {
                const QString v = Attr(xml, "date1904").trimmed().toLower();
                styles.date1904 = v == "1" || v == "true";
            }
            if (xml.name() != QLatin1String("sheet"))
                continue;
            QString id;
            // The sheet's id is matched by its local name and a namespace ending in
            // /relationships, whatever prefix the file uses.
            for (const QXmlStreamAttribute& a : xml.attributes())
                if (a.name() == QLatin1String("id") && a.namespaceUri().endsWith(QLatin1String("/relationships")))
                    id = a.value().toString();
            const Relationship* rel = FindRel(rels, id);
            // A sheet whose id has no relationship, or whose target is empty, is passed over too.
            if (rel && rel->type.endsWith(QLatin1String("/worksheet")) && !rel->target.isEmpty())
                sheetPart = rel->target;
        }
        if (xml.hasError())
            return fail(MsgDamaged());
    }
    if (sheetPart.isEmpty())
        return true; // a workbook without a worksheet holds no data

    QVector<QString> shared;
    // The shared strings and the styles are optional. A missing part leaves the table empty or
    // every style Plain, while any other failure fails the read.
    if (const Relationship* r = FindRelByType(rels, "/sharedStrings"); r && !r->target.isEmpty()) {
        QByteArray sst;
        const PartResult res = pkg.read(r->target, sst);
        if (res != PartResult::Ok && res != PartResult::Missing)
            return fail(PartFailure(res));
        if (res == PartResult::Ok && !ReadSharedStrings(sst, shared))
            return fail(MsgDamaged());
    }

    if (const Relationship* r = FindRelByType(rels, "/styles"); r && !r->target.isEmpty()) {
        QByteArray bytes;
        const PartResult res = pkg.read(r->target, bytes);
        if (res != PartResult::Ok && res != PartResult::Missing)
            return fail(PartFailure(res));
        if (res == PartResult::Ok && !ReadStyles(bytes, styles))
            return fail(MsgDamaged());
    }

    QByteArray sheet;
    if (PartResult r = pkg.read(sheetPart, sheet); r != PartResult::Ok)
        return fail(PartFailure(r));
    // styles carries date1904 from workbookPr along with the cell formats.
    return ReadWorksheet(sheet, shared, styles, out, error);
}

bool WriteXlsx(const QString& path, const QString& sheetName, const SheetTable& table, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // The limits are checked on the whole table before workbook_new is called, so a refused table
    // starts no file.
    if (table.size() > kMaxRows)
        return fail(QString::fromUtf8("行数超过Excel表格的上限（1048576行）"));
    for (const QStringList& line : table)
        if (line.size() > kMaxColumns)
            return fail(QString::fromUtf8("列数超过Excel表格的上限（16384列）"));

    lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
    if (!wb)
        return fail(MsgCannotOpen());
    // A null worksheet is turned into a parameter error. The loop below is then skipped, and the
    // workbook is still closed.
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheetName.toUtf8().constData());
    lxw_error err = ws ? LXW_NO_ERROR : LXW_ERROR_PARAMETER_VALIDATION;
    for (int r = 0; ws && r < table.size() && err == LXW_NO_ERROR; ++r) {
        const QStringList& line = table.at(r);
        for (int c = 0; c < line.size() && err == LXW_NO_ERROR; ++c) {
            // Every cell is written as a string, numbers included; text that CapCellText leaves
            // empty is not written.
            const QString text = CapCellText(line.at(c));
            if (!text.isEmpty())
                err = worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), text.toUtf8().constData(), nullptr);
        }
    }
    // workbook_close is called on every path that opened wb. An error from the writes found
    // earlier wins over the result of the close.
    const lxw_error closed = workbook_close(wb);
    if (err == LXW_NO_ERROR)
        err = closed;
    if (err != LXW_NO_ERROR)
        return fail(QString::fromUtf8(lxw_strerror(err)));
    return true;
}

} // namespace qv::sheetio
