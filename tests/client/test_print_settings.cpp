// Page settings: only values the template cannot store safely are refused, letters keep the paper size and
// zero a margin, the dialog writes a good page into the template, and the printer choice fills the size from
// its paper.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <array>

#include "app/msgbox.h"
#include "templates/template_page_settings.h"
#include "test_print_fixture.h"

namespace {

// Reads the literal's bytes as UTF-8, the encoding the Chinese titles and messages in these tests
// are written in, so they compare equal to the dialog's own strings.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Each case gives the eight field texts in the order of `current`. It expects either the index of
// the first refused field with its message, or field -1 with an empty message and the eight values
// to store. A width or height that is not a whole number falls back to `current`, so "abc" and
// "210.5" both keep 210. A margin or offset that is not a whole number becomes 0, so "4.5" is
// stored as 0, not rounded.
TEST(PageSettingsCheck, OnlyWhatCannotBeStoredSafelyIsRefused)
{
    // The template's values: width height left top right bottom offsetX offsetY.
    const std::array<int, qv::kPageFieldCount> current { 210, 297, 5, 6, 7, 8, -3, 2 };
    const struct
    {
        QStringList texts;
        int field; // -1: accepted
        const char* message;
        std::array<int, qv::kPageFieldCount> values; // when accepted
    } cases[] = {
        { { "210", "297", "0", "0", "0", "0", "0", "0" }, -1, "", { 210, 297, 0, 0, 0, 0, 0, 0 } },
        { { " 10 ", "2000", "4", "5", "4", "5", "-3", "2" }, -1, "", { 10, 2000, 4, 5, 4, 5, -3, 2 } },
        // Letters: the paper keeps its size, margins and offsets become 0.
        { { "abc", "", "x", "", "1e2", "?", "", "z" }, -1, "", { 210, 297, 0, 0, 0, 0, 0, 0 } },
        { { "210.5", "297", "4.5", "0", "0", "0", "0", "0" }, -1, "", { 210, 297, 0, 0, 0, 0, 0, 0 } },
        // Negative margins, margins wider than the paper and offsets beyond it are stored as typed.
        { { "100", "148", "-5", "-1000", "60", "200", "-150", "1000" }, -1, "",
            { 100, 148, -5, -1000, 60, 200, -150, 1000 } },
        { { "9", "297", "0", "0", "0", "0", "0", "0" }, 0, "宽度须为 10 到 2000 之间的整数（毫米）", {} },
        { { "2001", "297", "0", "0", "0", "0", "0", "0" }, 0, "宽度须为 10 到 2000 之间的整数（毫米）", {} },
        { { "-210", "297", "0", "0", "0", "0", "0", "0" }, 0, "宽度须为 10 到 2000 之间的整数（毫米）", {} },
        { { "210", "0", "0", "0", "0", "0", "0", "0" }, 1, "高度须为 10 到 2000 之间的整数（毫米）", {} },
        { { "210", "99999999999", "0", "0", "0", "0", "0", "0" }, 1, "高度须为 10 到 2000 之间的整数（毫米）", {} },
        { { "210", "297", "0", "0", "0", "-1001", "0", "0" }, 5, "页边距须为 -1000 到 1000 之间的整数（毫米）", {} },
        { { "210", "297", "1001", "0", "0", "0", "0", "0" }, 2, "页边距须为 -1000 到 1000 之间的整数（毫米）", {} },
        { { "210", "297", "0", "0", "0", "0", "1001", "0" }, 6, "打印偏移须为 -1000 到 1000 之间的整数（毫米）", {} },
        { { "210", "297", "0", "0", "0", "0", "0", "-4294967296" }, 7, "打印偏移须为 -1000 到 1000 之间的整数（毫米）",
            {} },
    };
    // SCOPED_TRACE tags every failure with the case's texts joined by commas, which shows which
    // row of the table failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texts.join(',').toStdString());
        const qv::PageSettingsCheck r = qv::CheckPageSettings(c.texts, current);
        EXPECT_EQ(r.field, c.field);
        EXPECT_EQ(r.message.toStdString(), std::string(c.message));
        // Refused cases leave `values` empty in the table, so values are compared only for
        // accepted ones.
        if (c.field < 0) {
            EXPECT_EQ(r.values, c.values);
        }
    }
}

// Every dialog test starts from a default TTemplate with left margin 5 and X offset -3, plus a
// fake list of three printers. A message hook records each message text in `messages` and returns
// true.
class PageSettingsDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Office gets no `paper` entry, so choosing it reports no paper; the other two give a size
        // in pixels and a resolution.
        printers.names = { "Office", "A4-600", "Roll-80" };
        printers.defaultName = "Office";
        // The dialog turns pixels into millimetres as the tests expect: 4960 / 600 × 25.4 ≈ 209.97
        // shows as 210, and 7016 / 600 × 25.4 ≈ 297.01 as 297. For Roll-80, 472 / 150 × 25.4 ≈
        // 79.93 gives 80 and 11811 / 150 × 25.4 ≈ 1999.99 gives 2000.
        printers.paper["A4-600"] = { QSize(4960, 7016), 600 };
        printers.paper["Roll-80"] = { QSize(472, 11811), 150 };
        t.PageMarginLeftMM = 5;
        t.PrintOffsetXMM = -3;
        // The hook captures `this`, so TearDown must clear it before the fixture is destroyed;
        // later tests would otherwise call into a dead object.
        qv::SetMessageHook([this](qv::MsgKind, const QString& text) {
            messages << text;
            return true;
        });
    }
    void TearDown() override { qv::SetMessageHook(nullptr); }

    // findChild returns nullptr for an unknown name, so these object names must match the dialog's
    // fields exactly.
    QLineEdit* edit(TFormPageSettings& d, const char* name) { return d.findChild<QLineEdit*>(name); }

    printtest::FakePrinters printers;
    TTemplate t;
    QStringList messages;
};

// The fields are filled from the template, and OK writes all eight back. The ones left alone
// (width, left margin, X offset) keep their values, and the three edited ones take the new text.
TEST_F(PageSettingsDialog, ShowsTheTemplateAndWritesAGoodPageBack)
{
    TFormPageSettings d(nullptr, t);
    EXPECT_EQ(d.windowTitle(), U("页面设置"));
    EXPECT_EQ(d.CmbPrinters->currentText(), QStringLiteral("Office")) << "the current printer";
    EXPECT_EQ(edit(d, "EdWidth")->text(), QStringLiteral("210"));
    EXPECT_EQ(edit(d, "EdMarginLeft")->text(), QStringLiteral("5"));
    EXPECT_EQ(edit(d, "EdOffsetX")->text(), QStringLiteral("-3"));

    // Saves a picture of the dialog into the build directory to look at by eye; nothing here
    // compares it.
    d.grab().save(QStringLiteral(QV_BINARY_DIR "/print_page_settings.png"));
    edit(d, "EdHeight")->setText("148");
    edit(d, "EdMarginTop")->setText("8");
    edit(d, "EdOffsetY")->setText("-2");
    d.BtnOk->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(t.PageWidthMM, 210);
    EXPECT_EQ(t.PageHeightMM, 148);
    EXPECT_EQ(t.PageMarginLeftMM, 5);
    EXPECT_EQ(t.PageMarginTopMM, 8);
    EXPECT_EQ(t.PrintOffsetXMM, -3);
    EXPECT_EQ(t.PrintOffsetYMM, -2);
}

TEST_F(PageSettingsDialog, ABadFieldIsRefusedWithAMessageAndChangesNothing)
{
    TFormPageSettings d(nullptr, t);
    // Shown so that isVisible can tell whether a refused OK leaves the dialog open.
    d.show();
    edit(d, "EdHeight")->setText("148");
    edit(d, "EdWidth")->setText("0");
    d.BtnOk->click();
    ASSERT_EQ(messages, QStringList { U("宽度须为 10 到 2000 之间的整数（毫米）") });
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(t.PageWidthMM, 210);
    // Height was valid, yet it is not stored: every field is checked before any value reaches the
    // template.
    EXPECT_EQ(t.PageHeightMM, 297) << "nothing is written while a field is bad";

    // Cancel after a refusal rejects the dialog and still writes nothing.
    d.BtnCancel->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(t.PageHeightMM, 297);
}

// A letter in width keeps the paper's 210, while letters in a margin and an empty offset give 0. A
// negative top margin (-4) and a right margin wider than the paper (300) are stored as typed.
TEST_F(PageSettingsDialog, LettersKeepThePaperAndZeroAMarginAndNegativeMarginsAreStored)
{
    TFormPageSettings d(nullptr, t);
    edit(d, "EdWidth")->setText(U("宽"));
    edit(d, "EdHeight")->setText("148");
    edit(d, "EdMarginLeft")->setText("abc");
    edit(d, "EdMarginTop")->setText("-4");
    edit(d, "EdMarginRight")->setText("300");
    edit(d, "EdOffsetX")->setText("");
    d.BtnOk->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(t.PageWidthMM, 210);
    EXPECT_EQ(t.PageHeightMM, 148);
    EXPECT_EQ(t.PageMarginLeftMM, 0);
    EXPECT_EQ(t.PageMarginTopMM, -4);
    EXPECT_EQ(t.PageMarginRightMM, 300);
    EXPECT_EQ(t.PrintOffsetXMM, 0);
}

// CmbPrintersChange is called directly with an index into `printers.names`: 0 Office, 1 A4-600, 2
// Roll-80.
TEST_F(PageSettingsDialog, ChoosingAPrinterMakesItCurrentAndTakesItsPaper)
{
    {
        // The inner block destroys the dialog before the checks below, so those checks see only
        // what outlives it.
        TFormPageSettings d(nullptr, t);
        d.CmbPrintersChange(1);
        EXPECT_EQ(TPrinterPlatform::CurrentPrinter(), QStringLiteral("A4-600"));
        EXPECT_EQ(edit(d, "EdWidth")->text(), QStringLiteral("210"));
        EXPECT_EQ(edit(d, "EdHeight")->text(), QStringLiteral("297"));
        d.CmbPrintersChange(2);
        EXPECT_EQ(edit(d, "EdWidth")->text(), QStringLiteral("80"));
        EXPECT_EQ(edit(d, "EdHeight")->text(), QStringLiteral("2000"));
        d.CmbPrintersChange(0); // a printer that reports no paper keeps the fields
        EXPECT_EQ(edit(d, "EdWidth")->text(), QStringLiteral("80"));
        // The last choice is Roll-80; it becomes current at once, and Cancel does not undo that.
        d.CmbPrintersChange(2);
        d.BtnCancel->click();
    }
    EXPECT_EQ(t.PageWidthMM, 210) << "cancel leaves the template";
    EXPECT_EQ(TPrinterPlatform::CurrentPrinter(), QStringLiteral("Roll-80")) << "the chosen printer stays current";
    // A new dialog opens with the current printer selected, not the fake default Office.
    TFormPageSettings again(nullptr, t);
    EXPECT_EQ(again.CmbPrinters->currentText(), QStringLiteral("Roll-80"));
}

} // namespace
