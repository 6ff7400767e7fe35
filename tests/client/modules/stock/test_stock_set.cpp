// The stock grouping dialog: which boxes the current keys tick, the result in the table's order whatever the
// order given, unknown keys ignored, OK refused with nothing ticked, cancelling (button, title bar, not Esc)
// giving nothing, and the layout of the boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/msgbox.h"
#include "controls/myspbutton.h"
#include "modules/stock/u_stockset.h"
#include "support/whenmodal.h"

namespace {

// Chinese literals are UTF-8 bytes and are decoded before being compared with captions.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Runs `act` on the dialog once it is shown modally.
void WhenDialogShows(std::function<void(Tf_stockset*)> act)
{
    qvt::WhenModalShows<Tf_stockset>(std::move(act), 500);
}

// Walks the nine boxes in index order, which is the table's order, so the captions come out in
// that order whatever order the keys were given in.
QStringList Ticked(const Tf_stockset& d)
{
    QStringList out;
    for (int i = 0; i < 9; ++i) {
        if (d.FChecks[size_t(i)]->isChecked())
            out << d.FChecks[size_t(i)]->text();
    }
    return out;
}

class StockSet : public ::testing::Test
{
protected:
    // Collects every message text in place of showing a box, and answers true.
    void SetUp() override
    {
        qv::SetMessageHook([this](qv::MsgKind, const QString& text) {
            messages << text;
            return true;
        });
    }
    // Removing the hook keeps the other tests from collecting into a fixture that no longer
    // exists.
    void TearDown() override { qv::SetMessageHook(nullptr); }
    QStringList messages;
};

TEST_F(StockSet, CurrentKeysTickTheirBoxesAndComeBackInTableOrder)
{
    const struct
    {
        QStringList current;
        QStringList ticked; // captions
        QStringList result;
    } cases[] = {
        { { "name", "ext2" }, { U("商品名称"), U("自定义2") }, { "name", "ext2" } },
        { { "unit", "code" }, { U("商品编码"), U("单位") }, { "code", "unit" } },
        { { "Code", "name ", "price", "ext5" }, { U("自定义5") }, { "ext5" } }, // exact keys only
        { { "ext5", "ext1", "spec", "name", "code", "unit", "ext3", "ext2", "ext4" },
            { U("商品编码"), U("商品名称"), U("规格"), U("单位"), U("自定义1"), U("自定义2"), U("自定义3"),
                U("自定义4"), U("自定义5") },
            { "code", "name", "spec", "unit", "ext1", "ext2", "ext3", "ext4", "ext5" } },
    };
    for (const auto& c : cases) {
        Tf_stockset d;
        QStringList seen;
        WhenDialogShows([&](Tf_stockset* dlg) {
            seen = Ticked(*dlg);
            dlg->btn_okClick();
        });
        // Prefilling `chosen` shows that Execute replaces it rather than adding to it.
        QStringList chosen { "left over" };
        EXPECT_TRUE(d.Execute(nullptr, c.current, chosen)) << c.current.join(",").toStdString();
        EXPECT_EQ(seen, c.ticked) << c.current.join(",").toStdString();
        EXPECT_EQ(chosen, c.result) << c.current.join(",").toStdString();
    }
    // A valid choice produces no message at all.
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(StockSet, OkWithNothingTickedSaysSoAndStaysOpen)
{
    Tf_stockset d;
    bool stillOpen = false;
    WhenDialogShows([&](Tf_stockset* dlg) {
        EXPECT_TRUE(Ticked(*dlg).isEmpty());
        dlg->btn_okClick();
        // Checked right after the refused OK, while the dialog is still the active modal window.
        stillOpen = dlg->isVisible() && QApplication::activeModalWidget() == dlg;
        // Box 1 is 商品名称 in the table order, so the result is {"name"}.
        dlg->FChecks[1]->setChecked(true);
        // A real mouse click goes through the button's own signal, unlike the direct call above.
        QTest::mouseClick(dlg->btn_ok, Qt::LeftButton);
    });
    QStringList chosen;
    // No current keys, so no box starts ticked.
    EXPECT_TRUE(d.Execute(nullptr, {}, chosen));
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(messages, QStringList { U("请至少勾选一个分组字段") });
    EXPECT_EQ(chosen, QStringList { "name" });
}

TEST_F(StockSet, CancellingGivesNothingWhateverIsTicked)
{
    const std::function<void(Tf_stockset*)> cancels[] = {
        [](Tf_stockset* d) { QTest::mouseClick(d->btn_cancel, Qt::LeftButton); },
        [](Tf_stockset* d) { d->close(); }, // the title bar's close button
    };
    for (const auto& cancel : cancels) {
        Tf_stockset d;
        bool escKeptOpen = false;
        WhenDialogShows([&](Tf_stockset* dlg) {
            // Ticking a box before cancelling shows that ticks never reach the result.
            dlg->FChecks[3]->setChecked(true);
            // Esc is sent first and must not close the dialog, so the explicit cancel that follows
            // is what ends it.
            QTest::keyClick(dlg, Qt::Key_Escape);
            escKeptOpen = dlg->isVisible();
            cancel(dlg);
        });
        // Prefilled so that the cancel can be seen clearing it.
        QStringList chosen { "x" };
        EXPECT_FALSE(d.Execute(nullptr, { "name" }, chosen));
        EXPECT_TRUE(chosen.isEmpty());
        EXPECT_TRUE(escKeptOpen);
    }
}

TEST_F(StockSet, BoxesSitInTwoColumnsUnderTheTip)
{
    Tf_stockset d;
    // Building with no keys lays out all nine boxes unticked.
    d.BuildChecks({});
    EXPECT_EQ(d.windowTitle(), U("库存分组设置"));
    EXPECT_EQ(d.lab_tip->geometry(), QRect(20, 16, 532, 64));
    EXPECT_TRUE(d.lab_tip->wordWrap());
    EXPECT_TRUE(d.lab_tip->text().contains(U("区分\"同一商品\"的明细字段")));
    for (int i = 0; i < 9; ++i) {
        // Boxes 0 to 4 form the left column at x 36, and boxes 5 to 8 the right column at x 300,
        // with rows 42 apart from y 96. For example, box 6 sits at (300, 138).
        const QRect want = i < 5 ? QRect(36, 96 + 42 * i, 200, 34) : QRect(300, 96 + 42 * (i - 5), 200, 34);
        EXPECT_EQ(d.FChecks[size_t(i)]->geometry(), want) << i;
        EXPECT_EQ(d.FChecks[size_t(i)]->text(), Tf_stockset::GroupKeyCaption(i));
    }
    EXPECT_EQ(d.btn_cancel->geometry(), QRect(20, 376, 170, 44));
    EXPECT_EQ(d.btn_ok->geometry(), QRect(368, 374, 170, 44));
    EXPECT_EQ(d.btn_ok->text(), U("确 定"));
    // Building again reuses the boxes.
    d.BuildChecks({ "spec" });
    EXPECT_EQ(d.JppBasicPanel1->findChildren<QCheckBox*>().size(), 9);
    EXPECT_EQ(Ticked(d), QStringList { U("规格") });
}

} // namespace
