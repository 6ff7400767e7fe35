// "列表设置": what it shows for stored values, its checks in order, and OK writing the signed-in state and the
// settings file together while Cancel writes nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include "app/inifile.h"
#include "modules/lists/u_billlist_set.h"
#include "client/test_list_fake.h"

namespace {

// Builds a QString from UTF-8 bytes so the Chinese literals compare as text.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

class BillListSet : public ::testing::Test
{
protected:
    listtest::Session session { "http://127.0.0.1:9/" };
};

TEST_F(BillListSet, ShowsStoredValuesAndFallsBackForOddOnes)
{
    // Each case pairs stored values with what the dialog should show. The cases fit index =
    // decimals minus two, so QtyDec 3 shows index 1 and PriceDec 4 shows index 2. Values outside
    // the lists, such as QtyDec 1, PriceDec 5 or DateSet 5 and -1, show index 0. A per-page text
    // that is not a number shows "20", and " 50 " shows trimmed.
    const struct
    {
        const char* perPage;
        int dateSet, qtyDec, priceDec;
        const char* shownPerPage;
        int dateIndex, qtyIndex, priceIndex;
    } cases[] = {
        { " 50 ", 1, 3, 4, "50", 1, 1, 2 },
        { "abc", 5, 1, 5, "20", 0, 0, 0 },
        { "", -1, 4, 2, "20", 0, 2, 0 },
    };
    for (const auto& c : cases) {
        sysmain()->PerPage = c.perPage;
        sysmain()->DateSet = c.dateSet;
        sysmain()->QtyDec = c.qtyDec;
        sysmain()->PriceDec = c.priceDec;
        // The dialog takes the stored values when it is built, so each case builds a new one after
        // setting them.
        Tf_billlist_set dlg;
        EXPECT_EQ(dlg.edt_perpage->text(), c.shownPerPage) << c.perPage;
        EXPECT_EQ(dlg.cb_dateset->currentIndex(), c.dateIndex);
        EXPECT_EQ(dlg.cb_qtydec->currentIndex(), c.qtyIndex);
        EXPECT_EQ(dlg.cb_pricedec->currentIndex(), c.priceIndex);
    }
    Tf_billlist_set dlg;
    EXPECT_EQ(dlg.windowTitle(), U("列表设置"));
    EXPECT_EQ(dlg.cb_dateset->itemText(2), U("最近三个月"));
    EXPECT_EQ(dlg.cb_qtydec->itemText(0), U("2 位"));
    // A limit of four characters still lets the largest allowed value, 1000, be typed.
    EXPECT_EQ(dlg.edt_perpage->maxLength(), 4);
}

TEST_F(BillListSet, RefusesRowsPerPageOutsideOneToAThousand)
{
    sysmain()->PerPage = "20";
    // "0" and "1001" sit just outside the range, "-5" is negative, and "abc" and "" are not
    // numbers.
    for (const char* text : { "0", "1001", "abc", "", "-5" }) {
        session.messages.clear();
        Tf_billlist_set dlg;
        // Shown so that the dialog can hand focus back to the edit after refusing.
        dlg.show();
        dlg.edt_perpage->setText(text);
        dlg.btn_okClick();
        EXPECT_EQ(session.messages, QStringList { U("每页条数请输入 1 ~ 1000 之间的整数。") }) << text;
        EXPECT_EQ(dlg.focusWidget(), dlg.edt_perpage);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_TRUE(dlg.isVisible());
    }
    // None of the refused values may reach the signed-in state or the file.
    EXPECT_EQ(sysmain()->PerPage, "20");
    EXPECT_FALSE(SettingsIni()->ValueExists("myset", "perpage"));

    // Then the lists, in order.
    Tf_billlist_set dlg;
    dlg.edt_perpage->setText("30");
    // Both lists are cleared, and only the period message appears, which shows that the period is
    // checked before the quantity decimals.
    dlg.cb_qtydec->setCurrentIndex(-1);
    dlg.cb_dateset->setCurrentIndex(-1);
    session.messages.clear();
    dlg.btn_okClick();
    EXPECT_EQ(session.messages, QStringList { U("请选择默认查询时段。") });
}

TEST_F(BillListSet, OkWritesStateAndFileTogetherAndCancelNothing)
{
    sysmain()->PerPage = "20";
    sysmain()->DateSet = 5;
    {
        Tf_billlist_set dlg;
        dlg.edt_perpage->setText("1000");
        dlg.cb_qtydec->setCurrentIndex(1);
        dlg.btn_cancelClick();
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    EXPECT_EQ(sysmain()->PerPage, "20");
    // With no "myset" section at all, cancel wrote not even part of the settings.
    EXPECT_FALSE(SettingsIni()->SectionExists("myset"));

    Tf_billlist_set dlg;
    dlg.edt_perpage->setText("1000");
    dlg.cb_qtydec->setCurrentIndex(1);
    dlg.cb_pricedec->setCurrentIndex(2);
    dlg.btn_okClick();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(session.messages.isEmpty());
    EXPECT_EQ(sysmain()->PerPage, "1000");
    EXPECT_EQ(sysmain()->DateSet, 0); // an out-of-range period showed and stored as "本月"
    // Index 1 is stored as 3 and index 2 as 4, matching decimals = index + 2.
    EXPECT_EQ(sysmain()->QtyDec, 3);
    EXPECT_EQ(sysmain()->PriceDec, 4);
    // A fresh IniFile reads what reached the disk rather than what SettingsIni holds in memory.
    IniFile file(SettingsIni()->path());
    EXPECT_EQ(file.ReadString("myset", "perpage", ""), "1000");
    EXPECT_EQ(file.ReadInteger("myset", "dateset", -1), 0);
    EXPECT_EQ(file.ReadInteger("myset", "qtydec", -1), 3);
    EXPECT_EQ(file.ReadInteger("myset", "pricedec", -1), 4);
}

} // namespace
