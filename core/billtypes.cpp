/*
 * Keeps the single table of the four bill types and looks entries up by key, or by journal
 * direction and category. Every lookup is a linear scan of the four entries. FindBillType and
 * SettledBillType return nullptr when nothing matches, while BillTypeOrDefault falls back to the
 * entry of kDefaultBillType.
 */
#include "core/billtypes.h"

namespace qv {

namespace {

const std::array<BillTypeInfo, 4> kBillTypes = { {
    { "in", "采购入库单", false, true, "本单付款", "付款", 2, "采购支出", "cost_price", "进价", "cg", true, "CGRK" },
    { "pr", "采购退货单", true, true, "本单收款", "收款", 1, "采购退货", "cost_price", "进价", "cg", false, "CGTH" },
    { "out", "销售出库单", true, false, "本单收款", "收款", 1, "销售收入", "sale_price", "售价", "xs", false, "XSCK" },
    { "sr", "销售退货单", false, false, "本单付款", "付款", 2, "销售退货", "sale_price", "售价", "xs", false, "XSTH" },
} };

} // namespace

const std::array<BillTypeInfo, 4>& BillTypes()
{
    return kBillTypes;
}

const BillTypeInfo* FindBillType(std::string_view key)
{
    for (const auto& t : kBillTypes)
        if (key == t.key)
            return &t;
    return nullptr;
}

bool IsBillTypeKey(std::string_view key)
{
    return FindBillType(key) != nullptr;
}

const BillTypeInfo* SettledBillType(int io, std::string_view category)
{
    // The four categories in the table are all different, so at most one entry matches; for
    // example, io 2 with the category of the "in" row gives the "in" row.
    for (const auto& t : kBillTypes)
        if (t.journalIo == io && category == t.journalCategory)
            return &t;
    return nullptr;
}

const BillTypeInfo& BillTypeOrDefault(std::string_view key)
{
    const BillTypeInfo* t = FindBillType(key);
    // The default key "out" is one of the table's keys, so this dereference always finds an entry.
    return t ? *t : *FindBillType(kDefaultBillType);
}

} // namespace qv
