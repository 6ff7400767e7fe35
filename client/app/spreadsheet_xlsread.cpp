// .xls reading of BIFF8 workbooks (Excel 97 and later, and what LibreOffice and WPS save as .xls) straight from
// the records: a formula reads as the result saved with it, a boolean as TRUE/FALSE, a number under a date
// format as a date, and a text spread over CONTINUE records whole. Older formats go to FreeXL.
#include <QHash>
#include <QSet>
#include <QVector>
#include <cstring>

#include "app/spreadsheet_formats.h"

namespace qv::sheetio {

namespace {

constexpr int kMaxXlsRows = 65536;
constexpr int kMaxXlsColumns = 256;

double GetDouble(const QByteArray& b, qint64 at)
{
    quint64 bits = quint64(Get32(b, at)) | quint64(Get32(b, at + 4)) << 32;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The streams of a compound file (the container of an .xls), read whole and checked against the file's size;
// a chain that loops or leaves the file makes the file damaged.
class CompoundReader
{
public:
    explicit CompoundReader(const QByteArray& file)
        : m_file(file)
    {
    }

    bool open()
    {
        if (m_file.size() < 512 || !m_file.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
            return false;
        const int shift = Get16(m_file, 30);
        const int miniShift = Get16(m_file, 32);
        if ((shift != 9 && shift != 12) || miniShift != 6)
            return false;
        m_sector = 1 << shift;
        m_miniSector = 1 << miniShift;
        m_miniCutoff = Get32(m_file, 56);
        const qint64 sectors = (m_file.size() - m_sector + m_sector - 1) / m_sector;
        if (sectors <= 0)
            return false;
        m_sectors = sectors;

        // The FAT sectors are listed in the header (109) and then in a chain of DIFAT sectors.
        QVector<quint32> fatSectors;
        const quint32 numFat = Get32(m_file, 44);
        if (numFat > quint32(sectors))
            return false;
        for (int i = 0; i < 109 && quint32(fatSectors.size()) < numFat; ++i)
            fatSectors.push_back(Get32(m_file, 76 + 4 * i));
        quint32 difat = Get32(m_file, 68);
        int guard = 0;
        while (quint32(fatSectors.size()) < numFat && difat < 0xFFFFFFFA) {
            if (++guard > sectors || !inFile(difat))
                return false;
            const qint64 at = offset(difat);
            const int per = m_sector / 4 - 1;
            for (int i = 0; i < per && quint32(fatSectors.size()) < numFat; ++i)
                fatSectors.push_back(Get32(m_file, at + 4 * i));
            difat = Get32(m_file, at + 4 * per);
        }
        for (quint32 s : fatSectors) {
            if (!inFile(s))
                return false;
            const qint64 at = offset(s);
            for (int i = 0; i < m_sector / 4; ++i)
                m_fat.push_back(Get32(m_file, at + 4 * i));
        }

        QByteArray dir;
        if (!chain(m_fat, Get32(m_file, 48), -1, dir))
            return false;
        for (qint64 at = 0; at + 128 <= dir.size(); at += 128) {
            Entry e;
            const int nameBytes = std::min<int>(Get16(dir, at + 64), 64);
            for (int i = 0; i + 1 < nameBytes; i += 2) {
                const quint16 ch = Get16(dir, at + i);
                if (ch == 0)
                    break;
                e.name += QChar(ch);
            }
            e.type = quint8(dir[at + 66]);
            e.start = Get32(dir, at + 116);
            e.size = Get32(dir, at + 120);
            m_entries.push_back(e);
        }
        if (m_entries.isEmpty() || m_entries.first().type != 5)
            return false;
        return true;
    }

    bool hasStream(const QString& name) const { return find(name) != nullptr; }

    bool stream(const QString& name, QByteArray& out)
    {
        const Entry* e = find(name);
        if (!e)
            return false;
        if (e->size >= m_miniCutoff)
            return chain(m_fat, e->start, e->size, out);
        // A small stream lives in the mini stream, kept in the root entry's chain.
        if (!m_miniLoaded) {
            m_miniLoaded = true;
            const Entry& root = m_entries.first();
            QByteArray miniFatBytes;
            if (!chain(m_fat, root.start, root.size, m_mini)
                || !chain(m_fat, Get32(m_file, 60), qint64(Get32(m_file, 64)) * m_sector, miniFatBytes))
                return false;
            for (qint64 at = 0; at + 4 <= miniFatBytes.size(); at += 4)
                m_miniFat.push_back(Get32(miniFatBytes, at));
        }
        out.clear();
        quint32 s = e->start;
        qint64 guard = 0;
        // No chain is longer than the sectors there are; a loop stops there.
        while (out.size() < qint64(e->size)) {
            if (s >= quint32(m_miniFat.size()) || ++guard > m_mini.size() / m_miniSector)
                return false;
            const qint64 at = qint64(s) * m_miniSector;
            if (at + m_miniSector > m_mini.size())
                return false;
            out.append(m_mini.constData() + at, m_miniSector);
            s = m_miniFat.at(int(s));
        }
        out.truncate(e->size);
        return true;
    }

private:
    struct Entry
    {
        QString name;
        quint8 type = 0;
        quint32 start = 0;
        quint32 size = 0;
    };

    const Entry* find(const QString& name) const
    {
        for (const Entry& e : m_entries)
            if (e.type == 2 && e.name.compare(name, Qt::CaseInsensitive) == 0)
                return &e;
        return nullptr;
    }

    qint64 offset(quint32 sector) const { return (qint64(sector) + 1) * m_sector; }
    bool inFile(quint32 sector) const { return sector < 0xFFFFFFFA && offset(sector) + m_sector <= m_file.size(); }

    // The sectors of a chain from `start`, `size` bytes of them (all of the chain when size < 0).
    bool chain(const QVector<quint32>& fat, quint32 start, qint64 size, QByteArray& out) const
    {
        out.clear();
        quint32 s = start;
        qint64 guard = 0;
        while (s != 0xFFFFFFFE && (size < 0 || out.size() < size)) {
            if (!inFile(s) || s >= quint32(fat.size()) || ++guard > m_sectors)
                return false;
            out.append(m_file.constData() + offset(s), m_sector);
            s = fat.at(int(s));
        }
        if (size >= 0) {
            if (out.size() < size)
                return false;
            out.truncate(size);
        }
        return true;
    }

    const QByteArray& m_file;
    int m_sector = 512;
    qint64 m_sectors = 0; // in the file
    int m_miniSector = 64;
    quint32 m_miniCutoff = 4096;
    QVector<quint32> m_fat;
    QVector<quint32> m_miniFat;
    QVector<Entry> m_entries;
    QByteArray m_mini;
    bool m_miniLoaded = false;
};

// A record's body with the bodies of the CONTINUE records after it. Plain values read across the seams; the
// characters of a text start again after a seam with a byte that says whether they are 8 or 16 bits wide.
class Body
{
public:
    QByteArray data;
    QVector<qint64> seams; // where each continuation starts in data

    bool ok() const { return m_ok; }
    qint64 pos() const { return m_pos; }
    void seek(qint64 p) { m_pos = p; }

    bool has(qint64 n)
    {
        if (m_pos + n > data.size())
            m_ok = false;
        return m_ok;
    }
    quint8 u8() { return has(1) ? quint8(data[m_pos++]) : 0; }
    quint16 u16()
    {
        if (!has(2))
            return 0;
        m_pos += 2;
        return Get16(data, m_pos - 2);
    }
    quint32 u32()
    {
        if (!has(4))
            return 0;
        m_pos += 4;
        return Get32(data, m_pos - 4);
    }
    void skip(qint64 n)
    {
        if (has(n))
            m_pos += n;
    }

    // An XLUnicodeString or an SST entry: count, flags, runs and extension sizes, characters, then the runs
    // and the extension skipped.
    QString text(bool wideCount = true)
    {
        const int count = wideCount ? u16() : u8();
        const quint8 flags = u8();
        const int runs = (flags & 0x08) ? u16() : 0;
        const qint64 ext = (flags & 0x04) ? qint64(u32()) : 0;
        QString s = chars(count, flags & 0x01);
        skip(4LL * runs);
        skip(ext);
        return s;
    }

private:
    qint64 seamAfter(qint64 p) const
    {
        for (qint64 s : seams)
            if (s > p)
                return s;
        return data.size();
    }

    QString chars(int count, bool wide)
    {
        QString s;
        s.reserve(count);
        while (m_ok && s.size() < count) {
            const qint64 end = seamAfter(m_pos);
            const qint64 room = (end - m_pos) / (wide ? 2 : 1);
            const qint64 take = std::min<qint64>(room, count - s.size());
            for (qint64 i = 0; i < take; ++i) {
                if (wide) {
                    s += QChar(Get16(data, m_pos));
                    m_pos += 2;
                } else {
                    s += QChar(quint8(data[m_pos++]));
                }
            }
            if (s.size() < count) {
                if (end >= data.size()) {
                    m_ok = false;
                    break;
                }
                m_pos = end;
                wide = u8() & 0x01;
            }
        }
        return s;
    }

    qint64 m_pos = 0;
    bool m_ok = true;
};

// The records of the workbook stream in order.
class Records
{
public:
    explicit Records(const QByteArray& stream)
        : m_s(stream)
    {
    }

    void seek(qint64 at) { m_next = at; }
    bool atEnd() const { return m_next + 4 > m_s.size(); }

    // The next record; false at the end or at a record that runs past the stream.
    bool next(quint16& type, Body& body)
    {
        if (atEnd())
            return false;
        type = Get16(m_s, m_next);
        const quint16 len = Get16(m_s, m_next + 2);
        if (m_next + 4 + len > m_s.size())
            return false;
        body = Body();
        body.data = m_s.mid(m_next + 4, len);
        m_next += 4 + len;
        while (m_next + 4 <= m_s.size() && Get16(m_s, m_next) == 0x003C) {
            const quint16 clen = Get16(m_s, m_next + 2);
            if (m_next + 4 + clen > m_s.size())
                return false;
            body.seams.push_back(body.data.size());
            body.data.append(m_s.constData() + m_next + 4, clen);
            m_next += 4 + clen;
        }
        return true;
    }

private:
    const QByteArray& m_s;
    qint64 m_next = 0;
};

double RkValue(quint32 rk)
{
    double v;
    if (rk & 0x02) {
        v = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 0x01) ? v / 100 : v;
}

QString ErrorText(quint8 code)
{
    switch (code) {
    case 0x00:
        return "#NULL!";
    case 0x07:
        return "#DIV/0!";
    case 0x0F:
        return "#VALUE!";
    case 0x17:
        return "#REF!";
    case 0x1D:
        return "#NAME?";
    case 0x24:
        return "#NUM!";
    default:
        return "#N/A";
    }
}

struct Globals
{
    QVector<QString> sst;
    QVector<quint16> xfFormat; // number format id per cell format
    QHash<int, QString> formats;
    QVector<NumberKind> xfKind;
    bool date1904 = false;
    qint64 sheetAt = -1;
};

// The formula cells of a sheet whose saved result is a number though their tokens give text. Both tables
// are bounded: the cells by the cells a sheet may hold (each such cell also holds a number), the text
// formulas shared by cells by the same count.
class FormulaCheck
{
public:
    void numberResult(int row, int col, const QByteArray& tokens)
    {
        if (const auto base = BiffFormulaBase(tokens)) {
            m_pointing.insert(Key(row, col), Key(base->first, base->second));
            return;
        }
        m_pointing.remove(Key(row, col));
        if (BiffFormulaGivesText(tokens))
            note(Key(row, col));
    }
    // False when the sheet holds more shared text formulas than it may hold cells.
    bool shared(int row, int col, const QByteArray& tokens)
    {
        if (!BiffFormulaGivesText(tokens))
            return true;
        m_textShared.insert(Key(row, col));
        return size_t(m_textShared.size()) <= kMaxCells;
    }
    // The first such cell in reading order (row, column).
    std::optional<std::pair<int, int>> firstWithoutValue()
    {
        for (auto it = m_pointing.cbegin(); it != m_pointing.cend(); ++it)
            if (m_textShared.contains(it.value()))
                note(it.key());
        if (!m_first)
            return std::nullopt;
        return std::make_pair(int(*m_first >> 16), int(*m_first & 0xFFFF));
    }

private:
    // Row before column, so that keys order as cells are read.
    static qint64 Key(int row, int col) { return qint64(row) << 16 | col; }
    void note(qint64 key)
    {
        if (!m_first || key < *m_first)
            m_first = key;
    }

    QHash<qint64, qint64> m_pointing; // cell -> the first cell of its shared or array formula
    QSet<qint64> m_textShared;
    std::optional<qint64> m_first;
};

// The cells of one worksheet, from its BOF to its EOF; charts and other sub-streams inside it are passed over.
bool ReadSheetCells(Records& recs, const Globals& g, SheetData& out, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    auto kind = [&g](quint16 xf) { return xf < g.xfKind.size() ? g.xfKind.at(xf) : NumberKind::Plain; };
    auto put = [&](int row, int col, const QString& text) {
        if (row >= kMaxXlsRows || col >= kMaxXlsColumns || text.isEmpty())
            return true;
        out.set(row, col, text);
        return out.cellCount() <= kMaxCells;
    };
    auto number = [&](quint16 xf, double v) { return FormattedNumberText(v, g.date1904, kind(xf)); };

    // A text formula saved with a number as its result holds no value. One that points at a shared or array
    // formula is judged by that formula's tokens, which come after the first cell that uses them.
    FormulaCheck formulas;
    int depth = 0;
    int stringRow = -1, stringCol = -1; // a formula whose text result comes in the next STRING record
    quint16 type = 0;
    Body b;
    while (recs.next(type, b)) {
        if (type == 0x0809) {
            ++depth;
            continue;
        }
        if (type == 0x000A) {
            if (--depth > 0)
                continue;
            if (const auto bad = formulas.firstWithoutValue())
                return fail(MsgFormulaWithoutValue(bad->first, bad->second));
            return true;
        }
        if (depth != 1)
            continue;
        bool ok = true;
        switch (type) {
        case 0x00FD: { // LABELSST
            const int r = b.u16(), c = b.u16();
            b.u16();
            const quint32 i = b.u32();
            if (!b.ok() || i >= quint32(g.sst.size()))
                return fail(MsgDamaged());
            ok = put(r, c, g.sst.at(int(i)));
            break;
        }
        case 0x0204: // LABEL
        case 0x00D6: { // RSTRING
            const int r = b.u16(), c = b.u16();
            b.u16();
            const QString s = b.text();
            if (!b.ok())
                return fail(MsgDamaged());
            ok = put(r, c, s);
            break;
        }
        case 0x0203: { // NUMBER
            const int r = b.u16(), c = b.u16();
            const quint16 xf = b.u16();
            if (!b.has(8))
                return fail(MsgDamaged());
            ok = put(r, c, number(xf, GetDouble(b.data, b.pos())));
            break;
        }
        case 0x027E: { // RK
            const int r = b.u16(), c = b.u16();
            const quint16 xf = b.u16();
            const quint32 rk = b.u32();
            if (!b.ok())
                return fail(MsgDamaged());
            ok = put(r, c, number(xf, RkValue(rk)));
            break;
        }
        case 0x00BD: { // MULRK
            const int r = b.u16();
            int c = b.u16();
            for (; ok && b.pos() + 6 + 2 <= b.data.size(); ++c) {
                const quint16 xf = b.u16();
                ok = put(r, c, number(xf, RkValue(b.u32())));
            }
            break;
        }
        case 0x0205: { // BOOLERR
            const int r = b.u16(), c = b.u16();
            b.u16();
            const quint8 value = b.u8(), isError = b.u8();
            if (!b.ok())
                return fail(MsgDamaged());
            ok = put(r, c, isError ? ErrorText(value) : value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
            break;
        }
        case 0x0006: { // FORMULA: the result saved with it
            const int r = b.u16(), c = b.u16();
            const quint16 xf = b.u16();
            if (!b.has(8))
                return fail(MsgDamaged());
            const qint64 at = b.pos();
            stringRow = stringCol = -1;
            if (Get16(b.data, at + 6) != 0xFFFF) {
                b.seek(at + 14);
                const int size = b.u16();
                if (c < kMaxXlsColumns && b.has(size)) // cells beyond the columns read are not looked at
                    formulas.numberResult(r, c, b.data.mid(b.pos(), size));
                ok = put(r, c, number(xf, GetDouble(b.data, at)));
                break;
            }
            switch (quint8(b.data[at])) {
            case 0:
                stringRow = r;
                stringCol = c;
                break;
            case 1:
                ok = put(r, c, b.data[at + 2] ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
                break;
            case 2:
                ok = put(r, c, ErrorText(quint8(b.data[at + 2])));
                break;
            default:
                break; // an empty text
            }
            break;
        }
        case 0x04BC: // SHRFMLA: range, two bytes, the tokens
        case 0x0221: { // ARRAY: range, six bytes, the tokens
            const int r = b.u16();
            b.u16();
            const int c = b.u8();
            b.skip(type == 0x04BC ? 3 : 7);
            const int size = b.u16();
            if (b.has(size))
                ok = formulas.shared(r, c, b.data.mid(b.pos(), size));
            break;
        }
        case 0x0207: { // STRING, the text result of the formula before it
            const QString s = b.text();
            if (!b.ok())
                return fail(MsgDamaged());
            if (stringRow >= 0)
                ok = put(stringRow, stringCol, s);
            stringRow = stringCol = -1;
            break;
        }
        default:
            break;
        }
        if (!ok)
            return fail(MsgTooLarge());
    }
    return fail(MsgDamaged()); // the stream ended inside the worksheet
}

} // namespace

BiffResult ReadBiff8(const QByteArray& file, SheetData& out, QString* error)
{
    out.clear();
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return BiffResult::Failed;
    };
    CompoundReader cfb(file);
    if (!cfb.open())
        return fail(MsgDamaged());
    QByteArray stream;
    if (!cfb.hasStream("Workbook"))
        return cfb.hasStream("Book") ? BiffResult::NotBiff8 : fail(MsgNotSpreadsheet());
    if (!cfb.stream("Workbook", stream))
        return fail(MsgDamaged());
    if (stream.size() < 8 || Get16(stream, 0) != 0x0809 || Get16(stream, 4) != 0x0600)
        return BiffResult::NotBiff8;

    Globals g;
    Records recs(stream);
    quint16 type = 0;
    Body b;
    bool ended = false;
    while (!ended && recs.next(type, b)) {
        switch (type) {
        case 0x002F: // FILEPASS
            return fail(MsgEncrypted());
        case 0x0022: // DATEMODE
            g.date1904 = b.u16() == 1;
            break;
        case 0x041E: { // FORMAT
            const int id = b.u16();
            const QString code = b.text();
            if (b.ok())
                g.formats.insert(id, code);
            break;
        }
        case 0x00E0: // XF
            b.u16();
            g.xfFormat.push_back(b.u16());
            break;
        case 0x0085: { // BOUNDSHEET8: the first worksheet
            const quint32 at = b.u32();
            b.u8();
            const quint8 kind = b.u8();
            if (b.ok() && kind == 0 && g.sheetAt < 0)
                g.sheetAt = at;
            break;
        }
        case 0x00FC: { // SST
            b.u32();
            const quint32 unique = b.u32();
            for (quint32 i = 0; i < unique && b.ok() && b.pos() < b.data.size(); ++i) {
                const QString s = b.text();
                if (b.ok())
                    g.sst.push_back(s);
            }
            break;
        }
        case 0x000A: // EOF of the globals
            ended = true;
            break;
        default:
            break;
        }
    }
    if (!ended)
        return fail(MsgDamaged());
    if (g.sheetAt < 0)
        return BiffResult::Done; // no worksheet, no data
    for (quint16 id : g.xfFormat)
        g.xfKind.push_back(NumberKindOf(id, g.formats.value(id)));
    recs.seek(g.sheetAt);
    if (!ReadSheetCells(recs, g, out, error))
        return BiffResult::Failed;
    return BiffResult::Done;
}

} // namespace qv::sheetio
