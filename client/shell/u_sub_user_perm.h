#pragma once
// The rights catalogue of the sub-account dialog and the texts made from it: the short summary of a member's
// rights, the codes a member holds, and which catalogue entries a stored rights text names.
#include <QString>
#include <QVector>

#include "core/json.h"

class QCheckBox;

// One right of the catalogue, in catalogue order.
struct TPermItem
{
    QCheckBox* Box = nullptr; // its check box on pnl_perms, owned by the form
    QString Code; // as sent in "ps="
    QString Name; // the check box caption
    QString Group; // its group caption ("其他权限" when the catalogue gives none)
};

namespace qv::subuser {

// "data"."items" of "s=Xkuser.permissionList" as catalogue entries (no boxes yet).
QVector<TPermItem> ParseCatalogue(const qv::Json& items);

// "浏览" → "览", "增加" → "增", "修改" → "改", "删除" → "删"; any other name unchanged.
QString ShortActionName(const QString& name);

// The member's "permissions" array joined with ","; empty when it is not an array.
QString MemberPermissionCsv(const qv::Json& member);

// "无权限" for blank codes; otherwise each run of consecutive held entries of one group as the group text
// without "管理权限", "(" and the short action names ")", the runs joined by one blank. Codes are split at ","
// only and match exactly.
QString PermissionSummary(const QVector<TPermItem>& items, const QString& codes);

// For each entry, whether `text` names it: "[", "]", double quotes and blanks removed, split at ",", each
// piece checking the first entry whose code equals it. Takes a comma list or the text of a JSON array.
QVector<bool> PermissionMarks(const QVector<TPermItem>& items, const QString& text);

} // namespace qv::subuser
