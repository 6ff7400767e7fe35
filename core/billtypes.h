#pragma once
// The four bill types and everything that depends on the type: captions, price key, journal direction and
// category, rights group. Client and server take every type-dependent choice from this table alone.
#include <array>
#include <string>
#include <string_view>

namespace qv {

struct BillTypeInfo
{
    const char* key; // "in", "pr", "out", "sr": sent as "type=" and "tpl_key="
    const char* title; // BillTitle: "采购入库单" ...
    bool receipt; // money is received for the bill ("out", "pr")
    bool purchase; // priced at cost, rights group "cg" ("in", "pr")
    const char* paidCaption; // "本单收款" / "本单付款"
    const char* moneyButton; // "收款" / "付款"
    int journalIo; // 1 income, 2 expense
    const char* journalCategory; // "采购支出" ...
    const char* priceKey; // "cost_price" / "sale_price" of a goods record
    const char* priceCaption; // "进价" / "售价"
    const char* group; // rights group "cg" / "xs"
    bool autoGoods; // "auto_goods=1" may be sent (purchase in only)
    const char* numberPrefix; // first letters of a bill number the server makes
};

inline constexpr const char* kDefaultBillType = "out";

// The table in the order "in", "pr", "out", "sr".
const std::array<BillTypeInfo, 4>& BillTypes();

// nullptr for any text other than the four keys (exact, case-sensitive).
const BillTypeInfo* FindBillType(std::string_view key);
bool IsBillTypeKey(std::string_view key);

// The entry of `key`, or of the default type "out" when `key` is not one of the four.
const BillTypeInfo& BillTypeOrDefault(std::string_view key);

// The bill type a journal entry of direction `io` (1 income, 2 expense) and `category` is the payment or refund
// of, when that entry names a company: only such an entry counts toward the company's debt (the rule of
// server/db/debtstore.h).
// nullptr: the entry counts toward no debt.
const BillTypeInfo* SettledBillType(int io, std::string_view category);

inline bool IsReceiptBill(std::string_view key)
{
    return BillTypeOrDefault(key).receipt;
}
inline bool IsPurchaseBill(std::string_view key)
{
    return BillTypeOrDefault(key).purchase;
}

} // namespace qv
