// Page settings: the ranges every field must keep, the dialog writing a good page into the template and
// refusing a bad one with a message, and the printer choice filling the size from its paper.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/msgbox.h"
#include "templates/template_page_settings.h"
#include "test_print_fixture.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

TEST(PageSettingsCheck, EachFieldKeepsItsRange)
{
    // width height left top right bottom offsetX offsetY
    const struct
    {
        QStringList texts;
        int field; // -1: accepted
        const char* message;
    } cases[] = {
        { { "210", "297", "0", "0", "0", "0", "0", "0" }, -1, "" },
        { { " 10 ", "2000", "4", "5", "4", "5", "-3", "2" }, -1, "" },
        { { "100", "148", "49", "0", "50", "0", "-99", "147" }, -1, "" },
        { { "9", "297", "0", "0", "0", "0", "0", "0" }, 0, "宽度须为 10 到 2000 之间的整数（毫米）" },
        { { "2001", "297", "0", "0", "0", "0", "0", "0" }, 0, "宽度须为 10 到 2000 之间的整数（毫米）" },
        { { "abc", "297", "0", "0", "0", "0", "0", "0" }, 0, "宽度须为 10 到 2000 之间的整数（毫米）" },
        { { "-210", "297", "0", "0", "0", "0", "0", "0" }, 0, "宽度须为 10 到 2000 之间的整数（毫米）" },
        { { "210.5", "297", "0", "0", "0", "0", "0", "0" }, 0, "宽度须为 10 到 2000 之间的整数（毫米）" },
        { { "210", "0", "0", "0", "0", "0", "0", "0" }, 1, "高度须为 10 到 2000 之间的整数（毫米）" },
        { { "210", "99999999999", "0", "0", "0", "0", "0", "0" }, 1, "高度须为 10 到 2000 之间的整数（毫米）" },
        { { "210", "297", "x", "0", "0", "0", "0", "0" }, 2, "页边距须为整数（毫米）" },
        { { "210", "297", "0", "0", "0", "-1", "0", "0" }, 5, "页边距须为 0 到 1000 之间的整数（毫米）" },
        { { "2000", "297", "1001", "0", "0", "0", "0", "0" }, 2, "页边距须为 0 到 1000 之间的整数（毫米）" },
        { { "100", "297", "50", "0", "50", "0", "0", "0" }, 2, "左右页边距之和须小于纸张宽度" },
        { { "210", "100", "0", "60", "0", "40", "0", "0" }, 3, "上下页边距之和须小于纸张高度" },
        { { "210", "297", "0", "0", "0", "0", "", "0" }, 6, "打印偏移须为整数（毫米）" },
        { { "210", "297", "0", "0", "0", "0", "210", "0" }, 6, "X 偏移须小于纸张宽度（且不超过 ±1000 毫米）" },
        { { "210", "297", "0", "0", "0", "0", "-210", "0" }, 6, "X 偏移须小于纸张宽度（且不超过 ±1000 毫米）" },
        { { "2000", "297", "0", "0", "0", "0", "1001", "0" }, 6, "X 偏移须小于纸张宽度（且不超过 ±1000 毫米）" },
        { { "210", "297", "0", "0", "0", "0", "0", "-297" }, 7, "Y 偏移须小于纸张高度（且不超过 ±1000 毫米）" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texts.join(',').toStdString());
        const qv::PageSettingsCheck r = qv::CheckPageSettings(c.texts);
        EXPECT_EQ(r.field, c.field);
        EXPECT_EQ(r.message.toStdString(), std::string(c.message));
        if (c.field < 0) {
            for (int i = 0; i < qv::kPageFieldCount; ++i)
                EXPECT_EQ(r.values[i], c.texts[i].trimmed().toInt());
        }
    }
}

class PageSettingsDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        printers.names = { "Office", "A4-600", "Roll-80" };
        printers.defaultName = "Office";
        printers.paper["A4-600"] = { QSize(4960, 7016), 600 };
        printers.paper["Roll-80"] = { QSize(472, 11811), 150 };
        t.PageMarginLeftMM = 5;
        t.PrintOffsetXMM = -3;
        qv::SetMessageHook([this](qv::MsgKind, const QString& text) {
            messages << text;
            return true;
        });
    }
    void TearDown() override { qv::SetMessageHook(nullptr); }

    QLineEdit* edit(TFormPageSettings& d, const char* name) { return d.findChild<QLineEdit*>(name); }

    printtest::FakePrinters printers;
    TTemplate t;
    QStringList messages;
};

TEST_F(PageSettingsDialog, ShowsTheTemplateAndWritesAGoodPageBack)
{
    TFormPageSettings d(nullptr, t);
    EXPECT_EQ(d.windowTitle(), U("页面设置"));
    EXPECT_EQ(d.CmbPrinters->currentText(), QStringLiteral("Office")) << "the current printer";
    EXPECT_EQ(edit(d, "EdWidth")->text(), QStringLiteral("210"));
    EXPECT_EQ(edit(d, "EdMarginLeft")->text(), QStringLiteral("5"));
    EXPECT_EQ(edit(d, "EdOffsetX")->text(), QStringLiteral("-3"));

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
    d.show();
    edit(d, "EdHeight")->setText("148");
    edit(d, "EdWidth")->setText("0");
    d.BtnOk->click();
    ASSERT_EQ(messages, QStringList { U("宽度须为 10 到 2000 之间的整数（毫米）") });
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(t.PageWidthMM, 210);
    EXPECT_EQ(t.PageHeightMM, 297) << "nothing is written while a field is bad";

    d.BtnCancel->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(t.PageHeightMM, 297);
}

TEST_F(PageSettingsDialog, ChoosingAPrinterMakesItCurrentAndTakesItsPaper)
{
    {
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
        d.CmbPrintersChange(2);
        d.BtnCancel->click();
    }
    EXPECT_EQ(t.PageWidthMM, 210) << "cancel leaves the template";
    EXPECT_EQ(TPrinterPlatform::CurrentPrinter(), QStringLiteral("Roll-80")) << "the chosen printer stays current";
    TFormPageSettings again(nullptr, t);
    EXPECT_EQ(again.CmbPrinters->currentText(), QStringLiteral("Roll-80"));
}

} // namespace
