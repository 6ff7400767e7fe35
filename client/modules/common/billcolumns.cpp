/*
 * Holds the fixed table of the 14 bill-line columns, indexed by column id, and reads and writes
 * the field-settings record. ReadFieldSettings starts from the FieldSettings defaults and lays the
 * reply's members over them. It checks each member on its own, so a bad one keeps its default.
 * FieldSaveParams turns the record back into request lines, replacing an order that is not a
 * permutation and clamping widths. The FieldSettings accessors fall back to the table when a title
 * is blank or a width is 0.
 */
#include "modules/common/billcolumns.h"

#include <algorithm>
#include <set>

namespace qv::bill {

namespace {

struct ColumnDef
{
    const char* title;
    int width;
    bool readOnly;
    const char* key;
};

// The row index is the column id, so the rows must stay in ColumnId order; the sequence column has
// no line key.
const ColumnDef kColumns[kColumnCount] = {
    { "序号", 48, true, "" },
    { "商品编码", 110, false, "code" },
    { "商品名称", 210, false, "name" },
    { "规格", 110, false, "spec" },
    { "单位", 70, false, "unit" },
    { "数量", 100, false, "qty" },
    { "单价", 105, false, "price" },
    { "金额", 100, true, "amount" },
    { "备注", 150, false, "remark" },
    { "自定义1", 110, false, "ext1" },
    { "自定义2", 110, false, "ext2" },
    { "自定义3", 110, false, "ext3" },
    { "自定义4", 110, false, "ext4" },
    { "自定义5", 110, false, "ext5" },
};

bool ValidId(int id)
{
    return id >= 0 && id < kColumnCount;
}

// Takes an integer, a float with no fraction, or a trimmed numeric string: 3.0 gives 3, " 7 "
// gives 7, 3.5 and "x" are refused.
bool ReadInt(const qv::Json& v, int& out)
{
    if (v.is_number_integer()) {
        out = v.get<int>();
        return true;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (d != static_cast<int>(d))
            return false;
        out = static_cast<int>(d);
        return true;
    }
    if (v.is_string()) {
        bool ok = false;
        out = QString::fromStdString(v.get<std::string>()).trimmed().toInt(&ok);
        return ok;
    }
    return false;
}

} // namespace

QString DefaultColumnTitle(int id)
{
    return ValidId(id) ? QString::fromUtf8(kColumns[id].title) : QString();
}
int DefaultColumnWidth(int id)
{
    return ValidId(id) ? kColumns[id].width : 100;
}
bool ColumnReadOnly(int id)
{
    // Decided by id, matching the rows of the table flagged read-only.
    return id == ColSeq || id == ColAmount;
}
const char* ColumnLineKey(int id)
{
    return ValidId(id) ? kColumns[id].key : "";
}

FieldSettings::FieldSettings()
{
    // Five custom fields, one per element of TExtFieldCfgArr; each numbered from 1.
    for (int i = 0; i < 5; ++i) {
        header[i].Title = item[i].Title = QString::fromUtf8("自定义%1").arg(i + 1);
    }
    for (int i = 0; i < kColumnCount; ++i) {
        order[i] = i;
        width[i] = 0;
    }
}

QString FieldSettings::ColumnTitle(int id) const
{
    // Only the custom columns take a user title: id 10 reads item[1], and a blank title falls back
    // to the table's default.
    if (id >= ColExt1 && id < kColumnCount) {
        const QString t = item[id - ColExt1].Title.trimmed();
        if (!t.isEmpty())
            return t;
    }
    return DefaultColumnTitle(id);
}

int FieldSettings::ColumnWidth(int id) const
{
    // A stored width of 0 means the table width: width[2] = 0 gives 210.
    if (ValidId(id) && width[id] > 0)
        return width[id];
    return DefaultColumnWidth(id);
}

// The code column follows codeVisible, custom columns their item field; other valid ids are always
// shown and an invalid id never.
bool FieldSettings::ColumnVisible(int id) const
{
    if (id == ColCode)
        return codeVisible;
    if (id >= ColExt1 && id < kColumnCount)
        return item[id - ColExt1].Visible;
    return ValidId(id);
}

FieldSettings ReadFieldSettings(const qv::Json& data, bool* orderChanged)
{
    FieldSettings s;
    if (orderChanged)
        *orderChanged = false;
    // Non-object data returns the defaults with loaded still false.
    if (!data.is_object())
        return s;
    ReadExtFieldArray(data, "header", s.header);
    ReadExtFieldArray(data, "item", s.item);
    // Only "0" hides the code column; a missing member reads "1", so it stays visible.
    s.codeVisible = QString::fromStdString(qv::JsonStr(data, "code_visible", "1")).trimmed() != "0";

    auto ord = data.find("item_order");
    // Exactly 14 entries, each a readable, valid and unseen id; one bad entry keeps the whole
    // default order, and orderChanged stays false.
    if (ord != data.end() && ord->is_array() && ord->size() == kColumnCount) {
        std::array<int, kColumnCount> o {};
        std::set<int> seen;
        bool ok = true;
        for (int p = 0; p < kColumnCount && ok; ++p) {
            ok = ReadInt((*ord)[p], o[p]) && ValidId(o[p]) && seen.insert(o[p]).second;
        }
        if (ok) {
            if (orderChanged)
                *orderChanged = o != s.order;
            s.order = o;
        }
    }
    auto wid = data.find("item_width");
    if (wid != data.end() && wid->is_array()) {
        // Widths are read per id: a shorter array leaves the rest at 0, and an unreadable or
        // non-positive entry becomes 0, the default.
        for (int id = 0; id < kColumnCount && id < static_cast<int>(wid->size()); ++id) {
            int w = 0;
            s.width[id] = ReadInt((*wid)[id], w) && w > 0 ? w : 0;
        }
    }
    // Set for any object data, even when none of its members were present.
    s.loaded = true;
    return s;
}

void ReadExtFieldArray(const qv::Json& data, const char* member, TExtFieldCfgArr& out)
{
    auto it = data.find(member);
    if (it == data.end() || !it->is_array())
        return;
    // Elements past the fifth are ignored. A field stays visible unless "visible" is a JSON false
    // or reads "0". A blank title keeps the one already in `out`.
    for (size_t i = 0; i < 5 && i < it->size(); ++i) {
        const qv::Json& el = (*it)[i];
        // A JSON false is what the clients themselves write for a hidden field: it reads back as hidden.
        const auto vis = el.is_object() ? el.find("visible") : el.end();
        out[i].Visible
            = !(vis != el.end() && vis->is_boolean() && !vis->get<bool>()) && qv::JsonStr(el, "visible", "1") != "0";
        const QString title = QString::fromStdString(qv::JsonStr(el, "title")).trimmed();
        if (!title.isEmpty())
            out[i].Title = title;
    }
}

bool IsColumnPermutation(const std::array<int, kColumnCount>& order)
{
    // Fourteen distinct valid ids in fourteen slots must cover every id 0..13, so no separate
    // coverage check is needed.
    bool seen[kColumnCount] = {};
    for (int id : order) {
        if (!ValidId(id) || seen[id])
            return false;
        seen[id] = true;
    }
    return true;
}

namespace {

QString FieldArrayText(const TExtFieldCfgArr& fields)
{
    qv::Json arr = qv::Json::array();
    for (const TExtFieldCfg& f : fields)
        arr.push_back(qv::Json { { "visible", f.Visible }, { "title", f.Title.toStdString() } });
    return QString::fromStdString(qv::DumpJson(arr));
}

QString IntArrayText(const std::array<int, kColumnCount>& values)
{
    qv::Json arr = qv::Json::array();
    for (int v : values)
        arr.push_back(v);
    return QString::fromStdString(qv::DumpJson(arr));
}

} // namespace

QStringList FieldSaveParams(const TExtFieldCfgArr& header, const TExtFieldCfgArr& item,
    const std::array<int, kColumnCount>& order, const std::array<int, kColumnCount>& width, bool codeVisible)
{
    std::array<int, kColumnCount> sentOrder = order;
    // A broken order is sent as the default 0..13 rather than passed on.
    if (!IsColumnPermutation(order))
        sentOrder = FieldSettings().order;
    std::array<int, kColumnCount> sentWidth {};
    // Each width is clamped to 0..kMaxStoredWidth: -5 is sent as 0 and 5000 as 4000.
    for (int id = 0; id < kColumnCount; ++id)
        sentWidth[id] = std::clamp(width[id], 0, kMaxStoredWidth);
    return { "s=Xbill.fieldSave", "header=" + FieldArrayText(header), "item=" + FieldArrayText(item),
        "item_order=" + IntArrayText(sentOrder), "item_width=" + IntArrayText(sentWidth),
        QString("code_visible=") + (codeVisible ? "1" : "0") };
}

QStringList FieldSaveParams(const FieldSettings& s)
{
    return FieldSaveParams(s.header, s.item, s.order, s.width, s.codeVisible);
}

} // namespace qv::bill
