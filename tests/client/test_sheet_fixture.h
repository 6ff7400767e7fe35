#pragma once
// Spreadsheet fixtures made at run time: ZIP packages put together part by part (for .xlsx files no office
// program writes), and files written by /usr/bin/python3 with openpyxl (.xlsx) or xlwt (.xls). The python3
// first on PATH lacks these modules, hence the fixed path.
#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <vector>

namespace sheettest {

struct Part
{
    QByteArray name; // raw bytes of the entry name
    QByteArray data;
};

// A ZIP file of `parts` in order; names that are not UTF-8 are stored without the UTF-8 flag.
inline bool WriteZip(const QString& path, const std::vector<Part>& parts)
{
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za)
        return false;
    for (const Part& p : parts) {
        zip_source_t* src = zip_source_buffer(za, p.data.constData(), zip_uint64_t(p.data.size()), 0);
        if (!src || zip_file_add(za, p.name.constData(), src, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE) < 0) {
            if (src)
                zip_source_free(src);
            zip_discard(za);
            return false;
        }
    }
    return zip_close(za) == 0;
}

inline const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const char* kPkgRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";

inline QByteArray RelType(const char* kind)
{
    return QByteArray(kRelNs) + "/" + kind;
}

// A relationships part from (id, type, target) triples.
inline QByteArray Rels(const std::vector<std::vector<QByteArray>>& rels)
{
    QByteArray x = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"") + kPkgRelNs + "\">";
    for (const auto& r : rels)
        x += "<Relationship Id=\"" + r[0] + "\" Type=\"" + RelType(r[1].constData()) + "\" Target=\"" + r[2] + "\"/>";
    return x + "</Relationships>";
}

// A workbook part listing sheets by (name, relationship id) in tab order.
inline QByteArray Workbook(const std::vector<std::pair<QByteArray, QByteArray>>& sheets)
{
    QByteArray x = QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"") + kMainNs
        + "\" xmlns:r=\"" + kRelNs + "\"><sheets>";
    int n = 1;
    for (const auto& [name, id] : sheets)
        x += "<sheet name=\"" + name + "\" sheetId=\"" + QByteArray::number(n++) + "\" r:id=\"" + id + "\"/>";
    return x + "</sheets></workbook>";
}

inline QByteArray Worksheet(const QByteArray& sheetData)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") + kMainNs + "\" xmlns:r=\""
        + kRelNs + "\"><dimension ref=\"A1\"/><sheetData>" + sheetData + "</sheetData></worksheet>";
}

inline QByteArray SharedStrings(const QByteArray& items)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"") + kMainNs + "\">" + items + "</sst>";
}

// The usual package: root relationships to xl/workbook.xml, one sheet "Sheet1" in xl/worksheets/sheet1.xml,
// and shared strings when `sst` is not null.
inline std::vector<Part> SimplePackage(const QByteArray& sheetData, const QByteArray& sst = QByteArray())
{
    std::vector<std::vector<QByteArray>> rels { { "rId1", "worksheet", "worksheets/sheet1.xml" } };
    if (!sst.isNull())
        rels.push_back({ "rId2", "sharedStrings", "sharedStrings.xml" });
    std::vector<Part> parts {
        { "_rels/.rels", Rels({ { "rId1", "officeDocument", "xl/workbook.xml" } }) },
        { "xl/workbook.xml", Workbook({ { "Sheet1", "rId1" } }) },
        { "xl/_rels/workbook.xml.rels", Rels(rels) },
        { "xl/worksheets/sheet1.xml", Worksheet(sheetData) },
    };
    if (!sst.isNull())
        parts.push_back({ "xl/sharedStrings.xml", SharedStrings(sst) });
    return parts;
}

inline const char* kPython = "/usr/bin/python3";

// Whether /usr/bin/python3 can import `module`.
inline bool HasPythonModule(const QString& module)
{
    if (!QFile::exists(kPython))
        return false;
    QProcess p;
    p.start(kPython, { "-c", "import " + module });
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Runs `script` with /usr/bin/python3; its standard output in `out`. False with the error output when it
// fails.
inline bool RunPython(const QString& script, QString* out = nullptr, QString* err = nullptr)
{
    QProcess p;
    p.start(kPython, { "-c", script });
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        if (err)
            *err = "python did not finish";
        return false;
    }
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    if (err)
        *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitCode() == 0;
}

// A Python string literal of `s` (UTF-8 text, escaped).
inline QString PyStr(const QString& s)
{
    QString out = "'";
    for (QChar ch : s) {
        if (ch == '\\' || ch == '\'')
            out += '\\';
        out += ch;
    }
    return out + "'";
}

} // namespace sheettest
