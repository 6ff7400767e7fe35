// .xls writing: a BIFF8 workbook of text cells (one worksheet, strings in the shared string table) in a
// version 3 compound file. No Debian library writes this format; this is the least Excel and FreeXL accept.
#include <QHash>
#include <algorithm>
#include <cmath>

#include "app/spreadsheet_formats.h"

namespace qv::sheetio {

namespace {

constexpr int kMaxXlsRows = 65536;
constexpr int kMaxXlsColumns = 256;
constexpr int kMaxRecordData = 8224; // BIFF8 record body limit; longer data goes on in CONTINUE records
constexpr quint16 kCellXf = 15; // the first cell format after the 15 style formats

constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFreeSector = 0xFFFFFFFF;
constexpr quint32 kFatSector = 0xFFFFFFFD;
constexpr quint32 kNoStream = 0xFFFFFFFF;
constexpr int kSector = 512;
constexpr int kMiniStreamCutoff = 4096;
constexpr int kHeaderFatSlots = 109;

void Put8(QByteArray& b, quint8 v)
{
    b.append(char(v));
}

void Set32(QByteArray& b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

void PutUtf16(QByteArray& b, const QString& s)
{
    for (QChar ch : s)
        Put16(b, ch.unicode());
}

void Record(QByteArray& stream, quint16 type, const QByteArray& data)
{
    Put16(stream, type);
    Put16(stream, quint16(data.size()));
    stream.append(data);
}

QByteArray Bof(quint16 kind)
{
    QByteArray d;
    Put16(d, 0x0600); // BIFF8
    Put16(d, kind); // 0x0005 workbook globals, 0x0010 worksheet
    Put16(d, 0x0DBB);
    Put16(d, 0x07CC);
    Put32(d, 0);
    Put32(d, 0x00000006);
    return d;
}

QByteArray Font()
{
    QByteArray d;
    Put16(d, 220); // 11 pt in twips
    Put16(d, 0);
    Put16(d, 0x7FFF); // automatic colour
    Put16(d, 400); // normal weight
    Put16(d, 0);
    Put8(d, 0);
    Put8(d, 0);
    Put8(d, 0x86); // GB2312
    Put8(d, 0);
    const QString name = QString::fromUtf8("宋体");
    Put8(d, quint8(name.size()));
    Put8(d, 1); // UTF-16
    PutUtf16(d, name);
    return d;
}

QByteArray Xf(bool style)
{
    QByteArray d;
    Put16(d, 0); // font
    Put16(d, 0); // number format "General"
    Put16(d, style ? 0xFFF5 : 0x0001); // locked; a style's parent is none, a cell's is style 0
    Put8(d, 0x20); // bottom aligned
    Put8(d, 0);
    Put8(d, 0);
    Put8(d, style ? 0xF4 : 0x00);
    Put32(d, 0);
    Put32(d, 0);
    Put16(d, 0x20C0); // default pattern colours
    return d;
}

// Shared strings, split over CONTINUE records as BIFF8 wants, with the index (EXTSST) Excel reads.
class SstWriter
{
public:
    SstWriter(QByteArray& stream, int total, int unique)
        : m_stream(stream)
    {
        Put32(m_rec, quint32(total));
        Put32(m_rec, quint32(unique));
        m_perBucket = std::max(8, int(std::ceil(unique / 1024.0)));
    }

    void add(const QString& s)
    {
        // FreeXL misreads a string spread over more than two records; one that fits two when it starts a
        // record of its own gets one.
        const int continued = (kMaxRecordData - 1) / 2; // characters a continuation record takes
        const bool fitsTwo = (kMaxRecordData - int(m_rec.size()) - 3) / 2 + continued >= s.size();
        const bool fitsTwoFresh = (kMaxRecordData - 3) / 2 + continued >= s.size();
        if (m_rec.size() + 3 + 2 > kMaxRecordData || (!fitsTwo && fitsTwoFresh))
            next(false);
        if (m_count % m_perBucket == 0) {
            Put32(m_index, quint32(m_stream.size() + 4 + m_rec.size()));
            Put16(m_index, quint16(4 + m_rec.size()));
            Put16(m_index, 0);
        }
        ++m_count;
        Put16(m_rec, quint16(s.size()));
        Put8(m_rec, 1); // UTF-16, no rich text, no phonetics
        int i = 0;
        while (i < s.size()) {
            int room = (kMaxRecordData - m_rec.size()) / 2;
            if (room == 0) {
                next(true);
                continue;
            }
            int take = std::min(room, int(s.size()) - i);
            if (take < s.size() - i && take > 1 && s.at(i + take - 1).isHighSurrogate())
                --take;
            PutUtf16(m_rec, s.mid(i, take));
            i += take;
        }
    }

    void finish()
    {
        Record(m_stream, m_type, m_rec);
        QByteArray ext;
        Put16(ext, quint16(m_perBucket));
        ext.append(m_index);
        Record(m_stream, 0x00FF, ext);
    }

private:
    // A string's characters going on in a new record start with its encoding byte again.
    void next(bool insideString)
    {
        Record(m_stream, m_type, m_rec);
        m_type = 0x003C;
        m_rec.clear();
        if (insideString)
            Put8(m_rec, 1);
    }

    QByteArray& m_stream;
    QByteArray m_rec;
    QByteArray m_index;
    quint16 m_type = 0x00FC;
    int m_perBucket = 8;
    int m_count = 0;
};

QByteArray DirEntry(const QString& name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    QByteArray d;
    QByteArray nameBytes;
    if (!name.isEmpty()) {
        PutUtf16(nameBytes, name);
        Put16(nameBytes, 0);
    }
    d.append(nameBytes);
    d.append(QByteArray(64 - nameBytes.size(), '\0'));
    Put16(d, quint16(nameBytes.size()));
    Put8(d, type);
    Put8(d, type == 0 ? 0 : 1); // black
    Put32(d, kNoStream);
    Put32(d, kNoStream);
    Put32(d, child);
    d.append(QByteArray(16 + 4 + 8 + 8, '\0')); // class id, state, times
    Put32(d, start);
    Put32(d, size);
    Put32(d, 0);
    return d;
}

// The workbook stream as the only stream of a compound file. The stream is kept at or above the mini-stream
// cutoff (trailing zeros after the last EOF record), so that it lives in ordinary sectors.
bool CompoundFile(QByteArray stream, QByteArray& out)
{
    if (stream.size() < kMiniStreamCutoff)
        stream.append(QByteArray(kMiniStreamCutoff - stream.size(), '\0'));
    const quint32 streamSize = quint32(stream.size());
    const int n = (stream.size() + kSector - 1) / kSector;
    stream.append(QByteArray(n * kSector - stream.size(), '\0'));
    int fatSectors = 1;
    while (fatSectors * (kSector / 4) < n + 1 + fatSectors)
        ++fatSectors;
    if (fatSectors > kHeaderFatSlots)
        return false;
    const quint32 dirSector = quint32(n);
    const quint32 firstFat = dirSector + 1;

    QByteArray h;
    h.append(QByteArray::fromHex("D0CF11E0A1B11AE1"));
    h.append(QByteArray(16, '\0'));
    Put16(h, 0x003E);
    Put16(h, 0x0003);
    Put16(h, 0xFFFE);
    Put16(h, 9); // 512-byte sectors
    Put16(h, 6); // 64-byte mini sectors
    h.append(QByteArray(6, '\0'));
    Put32(h, 0);
    Put32(h, quint32(fatSectors));
    Put32(h, dirSector);
    Put32(h, 0);
    Put32(h, kMiniStreamCutoff);
    Put32(h, kEndOfChain); // no mini FAT
    Put32(h, 0);
    Put32(h, kEndOfChain); // no DIFAT sectors
    Put32(h, 0);
    for (int i = 0; i < kHeaderFatSlots; ++i)
        Put32(h, i < fatSectors ? firstFat + quint32(i) : kFreeSector);

    QByteArray dir;
    dir.append(DirEntry("Root Entry", 5, 1, kEndOfChain, 0));
    dir.append(DirEntry("Workbook", 2, kNoStream, 0, streamSize));
    dir.append(DirEntry(QString(), 0, kNoStream, 0, 0));
    dir.append(DirEntry(QString(), 0, kNoStream, 0, 0));

    QByteArray fat;
    for (int i = 0; i < fatSectors * (kSector / 4); ++i) {
        quint32 v = kFreeSector;
        if (i < n - 1)
            v = quint32(i + 1);
        else if (i == n - 1 || quint32(i) == dirSector)
            v = kEndOfChain;
        else if (quint32(i) >= firstFat && quint32(i) < firstFat + quint32(fatSectors))
            v = kFatSector;
        Put32(fat, v);
    }

    out.clear();
    out.reserve(h.size() + stream.size() + dir.size() + fat.size());
    out.append(h);
    out.append(stream);
    out.append(dir);
    out.append(fat);
    return true;
}

} // namespace

bool BuildXls(const QString& sheetName, const SheetTable& table, QByteArray& out, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (table.size() > kMaxXlsRows)
        return fail(QString::fromUtf8("行数超过 .xls 格式的上限（65536行），请保存为 .xlsx 文件"));
    int columns = 0;
    for (const QStringList& line : table)
        columns = std::max(columns, int(line.size()));
    if (columns > kMaxXlsColumns)
        return fail(QString::fromUtf8("列数超过 .xls 格式的上限（256列），请保存为 .xlsx 文件"));

    // Each distinct text once in the shared string table.
    QHash<QString, quint32> index;
    QStringList strings;
    int cells = 0;
    for (const QStringList& line : table)
        for (const QString& cell : line) {
            const QString text = CapCellText(cell);
            if (text.isEmpty())
                continue;
            ++cells;
            if (!index.contains(text)) {
                index.insert(text, quint32(strings.size()));
                strings << text;
            }
        }

    QByteArray s;
    Record(s, 0x0809, Bof(0x0005));
    Record(s, 0x0042, QByteArray::fromHex("B004")); // code page: UTF-16
    QByteArray book;
    for (quint16 v : { 0, 0, 0x25BC, 0x1572, 0x0038, 0, 0, 1, 0x0258 }) // window, tabs shown, first tab current
        Put16(book, v);
    Record(s, 0x003D, book);
    Record(s, 0x0022, QByteArray(2, '\0')); // dates from 1900
    for (int i = 0; i < 4; ++i)
        Record(s, 0x0031, Font());
    for (int i = 0; i < 15; ++i)
        Record(s, 0x00E0, Xf(true));
    Record(s, 0x00E0, Xf(false));
    Record(s, 0x0293, QByteArray::fromHex("008000FF")); // the built-in style "Normal"
    const QString name = SheetNameFor(sheetName);
    QByteArray sheet;
    Put32(sheet, 0); // the sheet's offset, set below
    Put8(sheet, 0);
    Put8(sheet, 0);
    Put8(sheet, quint8(name.size()));
    Put8(sheet, 1);
    PutUtf16(sheet, name);
    const int sheetOffsetAt = s.size() + 4;
    Record(s, 0x0085, sheet);
    SstWriter sst(s, cells, int(strings.size()));
    for (const QString& str : strings)
        sst.add(str);
    sst.finish();
    Record(s, 0x000A, QByteArray());

    Set32(s, sheetOffsetAt, quint32(s.size()));
    Record(s, 0x0809, Bof(0x0010));
    QByteArray dim;
    Put32(dim, 0);
    Put32(dim, quint32(table.size()));
    Put16(dim, 0);
    Put16(dim, quint16(columns));
    Put16(dim, 0);
    Record(s, 0x0200, dim);
    for (int r = 0; r < table.size(); ++r) {
        const QStringList& line = table.at(r);
        for (int c = 0; c < line.size(); ++c) {
            const QString text = CapCellText(line.at(c));
            if (text.isEmpty())
                continue;
            QByteArray cell;
            Put16(cell, quint16(r));
            Put16(cell, quint16(c));
            Put16(cell, kCellXf);
            Put32(cell, index.value(text));
            Record(s, 0x00FD, cell);
        }
    }
    QByteArray window;
    for (quint16 v : { 0x06B6, 0, 0, 0x0040, 0, 0, 0, 0, 0 }) // grid, headers, zeros shown; selected
        Put16(window, v);
    Record(s, 0x023E, window);
    Record(s, 0x000A, QByteArray());

    if (!CompoundFile(s, out))
        return fail(QString::fromUtf8("导出的数据过多，.xls 文件放不下，请保存为 .xlsx 文件"));
    return true;
}

} // namespace qv::sheetio
