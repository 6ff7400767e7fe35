/*
 * Helpers over the parsed catalogue and member JSON. None of them touches the Box pointers the
 * entries carry. ParseCatalogue keeps the server's order, and PermissionSummary and
 * PermissionMarks both walk that order. The summary text and the box checks therefore follow the
 * catalogue, not the order in which a member's codes arrive.
 */
#include "shell/u_sub_user_perm.h"

#include <QStringList>

namespace qv::subuser {

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

QString Text(const qv::Json& obj, const char* key, const char* def = "")
{
    return QString::fromStdString(qv::JsonStr(obj, key, def));
}

} // namespace

QVector<TPermItem> ParseCatalogue(const qv::Json& items)
{
    QVector<TPermItem> out;
    if (!items.is_array())
        return out;
    for (const qv::Json& it : items) {
        TPermItem p;
        p.Code = Text(it, "code");
        p.Name = Text(it, "name");
        p.Group = Text(it, "group", "其他权限");
        // Every array element gives an entry, even one with no code or name, which then reads as
        // empty.
        out.push_back(p);
    }
    return out;
}

QString ShortActionName(const QString& name)
{
    if (name == U("浏览"))
        return U("览");
    if (name == U("增加"))
        return U("增");
    if (name == U("修改"))
        return U("改");
    if (name == U("删除"))
        return U("删");
    return name;
}

QString MemberPermissionCsv(const qv::Json& member)
{
    auto it = member.is_object() ? member.find("permissions") : member.end();
    // Anything other than an object with a permissions array gives an empty string.
    if (!member.is_object() || it == member.end() || !it->is_array())
        return QString();
    QStringList codes;
    for (const qv::Json& v : *it)
        codes << QString::fromStdString(qv::JsonValueStr(v));
    return codes.join(',');
}

QString PermissionSummary(const QVector<TPermItem>& items, const QString& codes)
{
    if (codes.trimmed().isEmpty())
        return U("无权限");
    // Example: held "a1,a2", where both are in group "账目管理权限" with names 浏览 and 增加, gives
    // "账目(览增)".
    const QStringList held = codes.split(',');
    QStringList runs;
    QString group;
    QString actions;
    bool open = false;
    // Adds a run only once one has been opened, so the first group change and a final empty state
    // emit nothing.
    auto closeRun = [&] {
        if (open)
            runs << QString(group).remove(U("管理权限")) + "(" + actions + ")";
    };
    for (const TPermItem& p : items) {
        // A code the member holds that is absent from the catalogue adds nothing to the summary.
        if (!held.contains(p.Code))
            continue;
        if (!open || p.Group != group) {
            closeRun();
            group = p.Group;
            actions.clear();
            open = true;
        }
        actions += ShortActionName(p.Name);
    }
    closeRun();
    return runs.join(' ');
}

QVector<bool> PermissionMarks(const QVector<TPermItem>& items, const QString& text)
{
    QVector<bool> marks(items.size(), false);
    QString clean = text;
    // Example: the text ["a1", "b2"] becomes a1,b2. An empty text yields one empty piece, which
    // matches only an entry whose code is empty.
    clean.remove('[').remove(']').remove('"').remove(' ');
    for (const QString& piece : clean.split(',')) {
        for (int i = 0; i < items.size(); ++i) {
            if (items[i].Code == piece) {
                marks[i] = true;
                break;
            }
        }
    }
    return marks;
}

} // namespace qv::subuser
