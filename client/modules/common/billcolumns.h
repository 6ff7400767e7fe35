#pragma once
// The 14 columns of the bill editor's line grid and the account's field-settings record that names, shows,
// orders and sizes them. A column is known by its id (0..13); the id, never the position, says what the
// column holds.
#include <QString>
#include <QStringList>
#include <array>

#include "core/json.h"

struct TExtFieldCfg
{
    bool Visible = true;
    QString Title;
};
using TExtFieldCfgArr = std::array<TExtFieldCfg, 5>; // element i: "ext" + (i + 1)

namespace qv::bill {

inline constexpr int kColumnCount = 14;

enum ColumnId : int {
    ColSeq = 0,
    ColCode = 1,
    ColName = 2,
    ColSpec = 3,
    ColUnit = 4,
    ColQty = 5,
    ColPrice = 6,
    ColAmount = 7,
    ColRemark = 8,
    ColExt1 = 9, // .. ColExt1 + 4
};

QString DefaultColumnTitle(int id); // empty outside 0..13
int DefaultColumnWidth(int id); // 100 outside 0..13
bool ColumnReadOnly(int id); // the sequence and amount columns
// Member of a bill line shown in the column; empty for the sequence column and outside 0..13.
const char* ColumnLineKey(int id);

// The field-settings record as the editor holds it.
struct FieldSettings
{
    TExtFieldCfgArr header;
    TExtFieldCfgArr item;
    bool codeVisible = true;
    std::array<int, kColumnCount> order {}; // column id at each grid position, a permutation of 0..13
    std::array<int, kColumnCount> width {}; // stored width per column id, 0 = default
    bool loaded = false; // a reply has been applied

    FieldSettings(); // the defaults: every field visible as "自定义1".."自定义5", code shown, 0..13, widths 0

    QString ColumnTitle(int id) const;
    int ColumnWidth(int id) const;
    bool ColumnVisible(int id) const;
};

// Reads the "data" object of an Xbill.fieldGet reply over the defaults: a field is hidden only when its
// "visible" reads as "0"; "item_order" is taken only as a whole permutation of 0..13; widths one by one.
// `orderChanged` tells whether the order differs from 0..13.
FieldSettings ReadFieldSettings(const qv::Json& data, bool* orderChanged = nullptr);

// One of the record's field arrays ("header" or "item") over `fields`: up to five elements, a field hidden
// when its "visible" reads "0" or is false, a title taken when it is not blank.
void ReadExtFieldArray(const qv::Json& data, const char* member, TExtFieldCfgArr& fields);

// True when `order` holds each column id 0..13 once.
bool IsColumnPermutation(const std::array<int, kColumnCount>& order);

// The widest column width the record stores.
inline constexpr int kMaxStoredWidth = 4000;

// The lines of an Xbill.fieldSave from "s=" to "code_visible=" (the caller appends token, t and r): the
// whole record, "visible" as a JSON boolean. An order that is not a permutation is sent as 0..13, which is
// how every reader takes it.
QStringList FieldSaveParams(const TExtFieldCfgArr& header, const TExtFieldCfgArr& item,
    const std::array<int, kColumnCount>& order, const std::array<int, kColumnCount>& width, bool codeVisible);
QStringList FieldSaveParams(const FieldSettings& s);

} // namespace qv::bill
