/*
 * Checks the bill-type table against a hand-written expectation for each key. Each of the four
 * keys must be found with every type-dependent field as listed, and the receipt and purchase
 * helpers must agree with the table's flags. Any other text, however close, must be refused and
 * fall back to the "out" type.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/billtypes.h"

namespace {

struct TypeCase
{
    const char* key;
    const char* title;
    bool receipt;
    bool purchase;
    const char* paidCaption;
    const char* moneyButton;
    int io;
    const char* category;
    const char* priceKey;
    const char* priceCaption;
    const char* group;
    bool autoGoods;
};

// One row per key. In these rows a receipt flag of true goes with io 1 and false with io 2, and
// only "in" turns on autoGoods.
const TypeCase kCases[] = {
    { "in", "采购入库单", false, true, "本单付款", "付款", 2, "采购支出", "cost_price", "进价", "cg", true },
    { "pr", "采购退货单", true, true, "本单收款", "收款", 1, "采购退货", "cost_price", "进价", "cg", false },
    { "out", "销售出库单", true, false, "本单收款", "收款", 1, "销售收入", "sale_price", "售价", "xs", false },
    { "sr", "销售退货单", false, false, "本单付款", "付款", 2, "销售退货", "sale_price", "售价", "xs", false },
};

TEST(BillTypes, TableHoldsEveryTypeDependentValue)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.key);
        const qv::BillTypeInfo* t = qv::FindBillType(c.key);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->title, c.title);
        EXPECT_EQ(t->receipt, c.receipt);
        EXPECT_EQ(t->purchase, c.purchase);
        EXPECT_STREQ(t->paidCaption, c.paidCaption);
        EXPECT_STREQ(t->moneyButton, c.moneyButton);
        EXPECT_EQ(t->journalIo, c.io);
        EXPECT_STREQ(t->journalCategory, c.category);
        EXPECT_STREQ(t->priceKey, c.priceKey);
        EXPECT_STREQ(t->priceCaption, c.priceCaption);
        EXPECT_STREQ(t->group, c.group);
        EXPECT_EQ(t->autoGoods, c.autoGoods);
        EXPECT_EQ(qv::IsReceiptBill(c.key), c.receipt);
        EXPECT_EQ(qv::IsPurchaseBill(c.key), c.purchase);
    }
    std::set<std::string> prefixes;
    for (const auto& t : qv::BillTypes())
        prefixes.insert(t.numberPrefix);
    // Distinct prefixes are counted over the whole table, so this also fails if a fifth type is
    // added without changing the 4.
    EXPECT_EQ(prefixes.size(), 4u) << "bill numbers of two types must not share a prefix";
}

TEST(BillTypes, OnlyTheFourExactKeysAreTypes)
{
    // Letter case, surrounding blanks, the group codes and longer texts are all refused, because
    // keys match exactly.
    for (const char* bad : { "", "IN", "Out", " out", "in ", "xs", "cg", "outx" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(qv::IsBillTypeKey(bad));
        EXPECT_EQ(qv::FindBillType(bad), nullptr);
        EXPECT_STREQ(qv::BillTypeOrDefault(bad).key, "out");
    }
}

} // namespace
