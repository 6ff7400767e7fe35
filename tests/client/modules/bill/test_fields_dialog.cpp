// The custom-field dialog: titles made unique against earlier fields and the built-in captions, and
// Execute handing back the edited copies only on OK.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <functional>

#include "controls/myspbutton.h"
#include "modules/bill/u_fieldset.h"
#include "support/testdirs.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Builds five fields whose Visible flags alternate true, false, true, false, true by index parity,
// so every case can also check that renaming leaves each flag as it was.
TExtFieldCfgArr Titled(const std::array<const char*, 5>& titles)
{
    TExtFieldCfgArr a;
    for (size_t i = 0; i < 5; ++i)
        a[i] = TExtFieldCfg { i % 2 == 0, U(titles[i]) };
    return a;
}

TEST(FieldSetTitles, ClashesGetTheSmallestFreeNumber)
{
    struct Case
    {
        const char* what;
        bool header;
        std::array<const char*, 5> in;
        std::array<const char*, 5> out;
    };
    // Each `out` is what MakeTitlesUnique must leave in place. For "T2, T, T", the third "T"
    // clashes with the second; 2 is already used by the first field's "T2", so it becomes "T3".
    // For "单价", 2 is taken by a later field, so 3 is chosen. Matching is case-sensitive, and empty
    // titles never clash.
    const Case cases[] = {
        { "two equal header titles", true, { "车号", "车号", "", "", "" }, { "车号", "车号2", "", "", "" } },
        { "a line field named after a column", false, { "数量", "", "", "", "" }, { "数量2", "", "", "", "" } },
        { "the next number when 2 is taken", false, { "数量", "数量2", "", "", "" }, { "数量3", "数量2", "", "", "" } },
        { "a later field's typed title is taken", false, { "单价", "x", "单价2", "", "" },
            { "单价3", "x", "单价2", "", "" } },
        { "T2, T, T", true, { "T2", "T", "T", "", "" }, { "T2", "T", "T3", "", "" } },
        { "letter case differs", true, { "abc", "ABC", "Abc", "", "" }, { "abc", "ABC", "Abc", "", "" } },
        { "empty titles stay empty", true, { "", "", "", "", "" }, { "", "", "", "", "" } },
        { "three of a kind", true, { "甲", "甲", "甲", "甲", "" }, { "甲", "甲2", "甲3", "甲4", "" } },
        // Each list has its own built-ins: "规格" is a line column only, "联系人" a header caption only.
        { "a header field may be named 规格", true, { "规格", "联系人", "", "", "" },
            { "规格", "联系人2", "", "", "" } },
        { "a line field may be named 联系人", false, { "规格", "联系人", "", "", "" },
            { "规格2", "联系人", "", "", "" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TExtFieldCfgArr f = Titled(c.in);
        // The header flag selects which built-in caption list the titles are checked against. The
        // two lists differ, as the 规格 and 联系人 cases show.
        Tf_fieldset::MakeTitlesUnique(f, c.header ? Tf_fieldset::HeaderBuiltIns() : Tf_fieldset::LineBuiltIns());
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(f[i].Title, U(c.out[i])) << i;
            EXPECT_EQ(f[i].Visible, i % 2 == 0) << "visibility plays no part";
        }
    }
    // "备注" is a built-in of both lists: each array changes by its own list.
    TExtFieldCfgArr head = Titled({ "备注", "", "", "", "" });
    TExtFieldCfgArr item = Titled({ "备注", "", "", "", "" });
    Tf_fieldset::MakeTitlesUnique(head, Tf_fieldset::HeaderBuiltIns());
    Tf_fieldset::MakeTitlesUnique(item, Tf_fieldset::LineBuiltIns());
    EXPECT_EQ(head[0].Title, U("备注2"));
    EXPECT_EQ(item[0].Title, U("备注2"));
}

class FieldSetDialog : public ::testing::Test
{
protected:
    // Runs Execute on a fresh dialog; `act` works the dialog once it is shown modally.
    bool Run(const std::function<void(Tf_fieldset*)>& act)
    {
        // A fresh owner replaces the previous one on each Run, so the loop in the Cancel test
        // starts each pass with a new parent.
        owner = std::make_unique<QWidget>();
        auto* dlg = new Tf_fieldset(owner.get());
        bool acted = false;
        // Execute blocks in a modal loop, so `act` has to run from this 5 ms timer, which fires
        // inside that loop. It waits until `dlg` is the active modal widget. `acted` keeps `act`
        // to a single call even though the timer keeps firing until `poll` goes out of scope.
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (acted || QApplication::activeModalWidget() != dlg)
                return;
            acted = true;
            act(dlg);
        });
        poll.start();
        head = Titled({ "车号", "", "批次", "", "" });
        item = Titled({ "颜色", "尺码", "", "", "" });
        code = false;
        // Execute fills rHead, rItem and rCode from the dialog. `head` and `item` are only read,
        // which the final checks of the OK test rely on.
        const bool ok = dlg->Execute(owner.get(), head, item, true, rHead, rItem, rCode);
        delete dlg;
        // Fails the test if Execute returned before the dialog was ever seen as modal.
        EXPECT_TRUE(acted);
        return ok;
    }

    std::unique_ptr<QWidget> owner;
    TExtFieldCfgArr head, item, rHead, rItem;
    bool code = false;
    bool rCode = false;
};

TEST_F(FieldSetDialog, OkHandsBackTheEditedCopies)
{
    const bool ok = Run([](Tf_fieldset* d) {
        // What it was given.
        EXPECT_TRUE(d->cb_h[0]->isChecked());
        EXPECT_FALSE(d->cb_h[1]->isChecked());
        EXPECT_EQ(d->ed_h[0]->text(), U("车号"));
        EXPECT_EQ(d->ed_i[1]->text(), U("尺码"));
        // The code checkbox starts checked because Execute was passed `true`. Its title box stays
        // disabled.
        EXPECT_TRUE(d->cb_code->isChecked());
        EXPECT_EQ(d->ed_code->text(), U("商品编码"));
        EXPECT_FALSE(d->ed_code->isEnabled());
        // Esc and Enter leave it open.
        QTest::keyClick(d->ed_h[0], Qt::Key_Escape);
        QTest::keyClick(d->ed_h[0], Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());

        // This title is trimmed to "车号", which clashes with field 0, so the result is "车号2".
        d->ed_h[1]->setText(U("  车号 "));
        d->cb_h[1]->setChecked(true);
        d->cb_h[2]->setChecked(false);
        // "单位" comes back as "单位2", so it must be one of the line built-ins.
        d->ed_i[0]->setText(U("单位"));
        // A title of only spaces trims to empty. Empty titles are not renamed and come back as a
        // null QString.
        d->ed_i[2]->setText(U("   "));
        d->cb_code->setChecked(false);
        EXPECT_EQ(d->ed_h[3]->maxLength(), Tf_fieldset::kTitleMaxLength);
        QTest::mouseClick(d->btn_ok, Qt::LeftButton);
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(rHead[1].Title, U("车号2")); // trimmed, then unique
    EXPECT_TRUE(rHead[1].Visible);
    EXPECT_FALSE(rHead[2].Visible);
    EXPECT_EQ(rHead[2].Title, U("批次"));
    EXPECT_EQ(rItem[0].Title, U("单位2"));
    EXPECT_EQ(rItem[2].Title, QString());
    EXPECT_FALSE(rCode);
    // The caller's arrays are copies, untouched.
    EXPECT_EQ(head[1].Title, QString());
}

TEST_F(FieldSetDialog, CancelAndTheCloseButtonGiveFalse)
{
    // Cancelling through the button and closing the window must both make Execute return false.
    for (bool viaButton : { true, false }) {
        SCOPED_TRACE(viaButton);
        const bool ok = Run([viaButton](Tf_fieldset* d) {
            d->ed_h[0]->setText(U("改了"));
            if (viaButton)
                QTest::mouseClick(d->btn_cancel, Qt::LeftButton);
            else
                d->close();
        });
        EXPECT_FALSE(ok);
        // However the dialog was edited, the caller's input array keeps its original title.
        EXPECT_EQ(head[0].Title, U("车号"));
    }
}

} // namespace
