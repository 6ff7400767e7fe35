/*
 * Builds a bill's print data from plain header pairs, column descriptions and grid row texts.
 * Header captions become keys through LabelKey and then UniqueKey. Column titles become one key
 * per column, and every printed row reuses those keys. Rows whose code and name cells are both
 * blank are skipped.
 */
#include "modules/bill/billprintdata.h"

#include "modules/common/billcolumns.h"

namespace qv::bill {

QString LabelKey(const QString& caption)
{
    QString s = caption.trimmed();
    // Only the first full-width colon is removed, wherever it stands, not only a trailing one.
    const int colon = s.indexOf(QChar(0xFF1A)); // "："
    if (colon >= 0)
        s.remove(colon, 1);
    s = s.trimmed();
    if (s.endsWith(QLatin1Char(':'))) {
        s.chop(1);
        s = s.trimmed();
    }
    return s;
}

QString UniqueKey(const qv::Json& object, const QString& key)
{
    if (!object.contains(key.toStdString()))
        return key;
    // Counts up from 2 until a free key is found, e.g. with "X" and "X2" taken it returns "X3". It
    // ends because the object holds finitely many keys.
    for (int n = 2;; ++n) {
        const QString k = key + QString::number(n);
        if (!object.contains(k.toStdString()))
            return k;
    }
}

namespace {

QString Cell(const QStringList& row, int id)
{
    // An id outside the row gives empty text, so a short row prints empty cells instead of
    // failing.
    return id >= 0 && id < row.size() ? row[id].trimmed() : QString();
}

} // namespace

qv::Json BuildPrintData(const PrintDataInput& in)
{
    qv::Json main = qv::Json::object();
    for (const auto& [caption, value] : in.header)
        main[UniqueKey(main, LabelKey(caption)).toStdString()] = value.trimmed().toStdString();

    // Keys of the columns, the same for every row. The bill's own columns keep their titles wherever the
    // user moved them; a custom column titled like one of them is the one that gets a number.
    std::vector<std::string> keys(in.columns.size());
    qv::Json taken = qv::Json::object();
    // Two passes: the bill's own columns (ids below ColExt1) claim their titles first, then the
    // custom ones. A custom column titled like a built-in one therefore gets the numbered key,
    // e.g. a second "X" becomes "X2". A column with an empty key is left out of every row.
    for (const bool custom : { false, true }) {
        for (size_t i = 0; i < in.columns.size(); ++i) {
            const PrintColumn& c = in.columns[i];
            const QString title = c.title.trimmed();
            if (title.isEmpty() || (c.id >= ColExt1) != custom)
                continue;
            keys[i] = UniqueKey(taken, title).toStdString();
            taken[keys[i]] = true;
        }
    }

    qv::Json sub = qv::Json::array();
    for (const QStringList& row : in.rows) {
        if (Cell(row, ColCode).isEmpty() && Cell(row, ColName).isEmpty())
            continue;
        qv::Json obj = qv::Json::object();
        for (size_t i = 0; i < in.columns.size(); ++i)
            if (!keys[i].empty())
                obj[keys[i]] = Cell(row, in.columns[i].id).toStdString();
        sub.push_back(std::move(obj));
    }

    qv::Json data = qv::Json::object();
    data["main"] = std::move(main);
    data["sub"] = std::move(sub);
    return data;
}

} // namespace qv::bill
