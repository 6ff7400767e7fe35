#pragma once
// A plain ini file that writes every change to disk at once. Section and key names compare without regard
// to letter case and stay readable UTF-8 text (QSettings would percent-encode Chinese names).
#include <QString>
#include <QStringList>
#include <vector>

class IniFile
{
public:
    explicit IniFile(QString path);

    const QString& path() const { return m_path; }

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // A value that is not a whole number gives `def`.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // "1"/"0" as written; "true"/"false" read too; anything else gives `def`.
    bool ReadBool(const QString& section, const QString& key, bool def) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value);

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSection(const QString& section) const; // key names in file order
    void EraseSection(const QString& section);
    void DeleteKey(const QString& section, const QString& key);

    // Writes several keys with one disk write (a grid layout of many columns).
    void BeginUpdate();
    void EndUpdate();

    // Reloads from disk (another object may have written the same file).
    void Reload();

private:
    struct Entry {
        QString key;   // empty for a comment or blank line kept as text
        QString value; // the value, or the whole line for comments
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
    };

    const Section* find(const QString& section) const;
    Section* find(const QString& section);
    Section& ensure(const QString& section);
    void flush();

    QString m_path;
    std::vector<Section> m_sections; // m_sections[0] holds lines before the first header (name empty)
    int m_updateDepth = 0;
    bool m_dirty = false;
};
