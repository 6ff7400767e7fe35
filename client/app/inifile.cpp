/*
 * Holds the whole file in memory as ordered sections of ordered entries, so a rewrite keeps
 * comments and key order. Every change edits memory and then calls flush, which rewrites the
 * entire file. Between BeginUpdate and EndUpdate it only marks the file dirty. Lookups are linear
 * and case-blind, and with duplicate names the first match wins.
 */
#include "app/inifile.h"

#include <QFile>
#include <QSaveFile>

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
    // A missing or unreadable file leaves only the empty leading section.
    Reload();
}

void IniFile::Reload()
{
    m_sections.clear();
    // Section 0 always exists, so back() is valid for lines before any header; the lookups start
    // at 1 to skip it.
    m_sections.push_back(Section{});
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    QByteArray data = f.readAll();
    // A UTF-8 byte order mark is dropped so the first key is not prefixed by it.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    const QStringList lines = QString::fromUtf8(data).split('\n');
    for (QString line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QString t = line.trimmed();
        if (t.startsWith('[') && t.endsWith(']')) {
            // "[ Main ]" gives the name "Main"; a repeated header makes a second section that find
            // never reaches.
            m_sections.push_back(Section{t.mid(1, t.size() - 2).trimmed(), {}});
            continue;
        }
        // The split is at the first '=', so "a = b=c" gives key "a" and value "b=c".
        int eq = line.indexOf('=');
        if (t.isEmpty() || t.startsWith(';') || t.startsWith('#') || eq < 0) {
            // Blank lines are dropped; comments and lines without '=' are kept verbatim as keyless
            // entries.
            if (!t.isEmpty())
                m_sections.back().entries.push_back(Entry{QString(), line});
            continue;
        }
        m_sections.back().entries.push_back(Entry{line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
}

const IniFile::Section* IniFile::find(const QString& section) const
{
    for (size_t i = 1; i < m_sections.size(); ++i)
        if (m_sections[i].name.compare(section, Qt::CaseInsensitive) == 0)
            return &m_sections[i];
    return nullptr;
}

IniFile::Section* IniFile::find(const QString& section)
{
    // The non-const lookup reuses the const one; the cast is sound because this object is itself
    // non-const.
    return const_cast<Section*>(static_cast<const IniFile*>(this)->find(section));
}

IniFile::Section& IniFile::ensure(const QString& section)
{
    if (Section* s = find(section))
        return *s;
    m_sections.push_back(Section{section, {}});
    return m_sections.back();
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    if (const Section* s = find(section))
        for (const Entry& e : s->entries)
            if (!e.key.isEmpty() && e.key.compare(key, Qt::CaseInsensitive) == 0)
                return e.value;
    return def;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    bool ok = false;
    // Empty, "12abc" or out-of-range text fails toInt and yields def.
    int v = ReadString(section, key, QString()).trimmed().toInt(&ok);
    return ok ? v : def;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    const QString v = ReadString(section, key, QString()).trimmed();
    if (v == "1" || v.compare("true", Qt::CaseInsensitive) == 0)
        return true;
    if (v == "0" || v.compare("false", Qt::CaseInsensitive) == 0)
        return false;
    // An empty or missing value yields def too.
    return def;
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    Section& s = ensure(section);
    // Values are kept on one line.
    QString v = value;
    // "a\r\nb" is stored as "a  b", so a written value never splits into two lines.
    v.replace('\r', ' ').replace('\n', ' ');
    for (Entry& e : s.entries)
        if (!e.key.isEmpty() && e.key.compare(key, Qt::CaseInsensitive) == 0) {
            // An unchanged value skips the disk write.
            if (e.value == v)
                return;
            e.value = v;
            flush();
            return;
        }
    // A new key is appended at the end of its section, spelled as the caller gave it.
    s.entries.push_back(Entry{key, v});
    flush();
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

bool IniFile::SectionExists(const QString& section) const { return find(section) != nullptr; }

bool IniFile::ValueExists(const QString& section, const QString& key) const
{
    if (const Section* s = find(section))
        for (const Entry& e : s->entries)
            if (!e.key.isEmpty() && e.key.compare(key, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

QStringList IniFile::ReadSection(const QString& section) const
{
    QStringList keys;
    if (const Section* s = find(section))
        for (const Entry& e : s->entries)
            if (!e.key.isEmpty())
                keys << e.key;
    return keys;
}

void IniFile::EraseSection(const QString& section)
{
    for (size_t i = 1; i < m_sections.size(); ++i)
        if (m_sections[i].name.compare(section, Qt::CaseInsensitive) == 0) {
            // Only the first section of that name is removed.
            m_sections.erase(m_sections.begin() + static_cast<long>(i));
            flush();
            return;
        }
}

void IniFile::DeleteKey(const QString& section, const QString& key)
{
    if (Section* s = find(section))
        for (auto it = s->entries.begin(); it != s->entries.end(); ++it)
            if (!it->key.isEmpty() && it->key.compare(key, Qt::CaseInsensitive) == 0) {
                // Only the first matching key goes; later duplicates stay.
                s->entries.erase(it);
                flush();
                return;
            }
}

void IniFile::BeginUpdate() { ++m_updateDepth; }

void IniFile::EndUpdate()
{
    // An unbalanced EndUpdate is ignored; nested pairs write once, at the outermost end, and only
    // if something changed.
    if (m_updateDepth > 0 && --m_updateDepth == 0 && m_dirty)
        flush();
}

void IniFile::flush()
{
    if (m_updateDepth > 0) {
        m_dirty = true;
        return;
    }
    m_dirty = false;
    QByteArray out;
    for (size_t i = 0; i < m_sections.size(); ++i) {
        const Section& s = m_sections[i];
        // Section 0 has no header; each later header is preceded by a blank line unless it opens
        // the file.
        if (i > 0) {
            if (!out.isEmpty())
                out += "\n";
            out += "[" + s.name.toUtf8() + "]\n";
        }
        for (const Entry& e : s.entries)
            out += (e.key.isEmpty() ? e.value : e.key + "=" + e.value).toUtf8() + "\n";
    }
    // Written whole to a temporary file and renamed: a crash never leaves half a settings file.
    QSaveFile f(m_path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(out);
        f.commit();
    }
}
