// The item editors: a text's binding split and joined, the text, table, picture and barcode editors filled
// from an item and the data, written back only on OK, and the picture embedded as JPEG text.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTableWidget>

#include "app/msgbox.h"
#include "support/testdirs.h"
#include "templates/template_barcode_editor_form.h"
#include "templates/template_designer_geom.h"
#include "templates/template_image_editor_form.h"
#include "templates/template_item_editors.h"
#include "templates/template_table_editor_form.h"
#include "templates/template_text_editor_form.h"

using qv::Json;
using namespace qv::editors;

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// kData has two header fields under "main" and one line of five members under "sub". The editors
// draw their binding choices and table columns from it.
const Json kData = Json::parse(R"({"main": {"单据编号": "XS001", "日期": "2024-06-01"},
    "sub": [{"编码": "A1", "名称": "螺栓", "数量": 2, "单价": 1.5, "金额": 3}]})");

QStringList Items(const QComboBox* c)
{
    QStringList l;
    for (int i = 0; i < c->count(); ++i)
        l << c->itemText(i);
    return l;
}

TEST(DesignerEditors, ATextSplitsIntoPlainTextAndBindingAndJoinsBackInPlace)
{
    const struct
    {
        const char* text;
        const char* plain;
        const char* binding;
        const char* joined; // the plain text and binding confirmed unchanged
    } cases[] = {
        { "单号：{main.单据编号}", "单号：", "main.单据编号", "单号：{main.单据编号}" },
        { "main.电话", "", "main.电话", "{main.电话}" },
        { "单号{main.a}日期{main.b}", "单号日期{main.b}", "main.a", "单号{main.a}日期{main.b}" },
        { "金额{main.x}元", "金额元", "main.x", "金额{main.x}元" },
        { "{main.x}", "", "main.x", "{main.x}" },
        { "plain", "plain", "", "plain" },
        { "a}b{c", "a}b{c", "", "a}b{c" },
        { "Main.x", "Main.x", "", "Main.x" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TextBinding b = SplitTextBinding(U(c.text));
        EXPECT_EQ(b.plain, U(c.plain));
        EXPECT_EQ(b.binding, U(c.binding));
        EXPECT_EQ(JoinTextBinding(b.plain, b.binding, b), U(c.joined));
    }
    // Changed text: the binding stays after what stood before it, or goes last when that changed.
    const TextBinding b = SplitTextBinding(U("金额{main.x}元"));
    EXPECT_EQ(JoinTextBinding(U("金额 人民币元"), U("main.y"), b), U("金额{main.y} 人民币元"));
    // The plain text no longer begins as before, so the binding is appended at the end.
    EXPECT_EQ(JoinTextBinding(U("合计元"), U("main.x"), b), U("合计元{main.x}"));
    EXPECT_EQ(JoinTextBinding(U("合计"), QString(), b), U("合计"));
    EXPECT_EQ(JoinTextBinding(U("文本"), U("main.x"), SplitTextBinding(U("文本"))), U("文本{main.x}"));
}

TEST(DesignerEditors, TheTextEditorShowsTheItemAndWritesItBackOnOk)
{
    TTextItem item;
    item.Text = U("单号：{main.单据编号}");
    // A font that may be missing must still show as the combo's text, and OK must write it back
    // unchanged.
    item.FontName = U("微软雅黑"); // a font this computer may not have
    item.FontSize = 14;
    item.FontColor = 0x0000FF;
    // Underline and strikeout are set here. The editor keeps only bold and italic, as the check
    // after OK shows.
    item.FontStyle = fsBold | fsUnderline | fsStrikeOut;
    item.Alignment = 2;
    item.BorderTop = true;
    const Json before = item.ToJSON();

    // The edit is cancelled after the text changed, so the item's JSON must be untouched.
    TFormTextEdit cancelled;
    cancelled.LoadItem(&item, &kData);
    cancelled.EdText->setText(U("改了"));
    cancelled.BtnCancel->click();
    EXPECT_EQ(item.ToJSON(), before);

    TFormTextEdit ed;
    ed.LoadItem(&item, &kData);
    EXPECT_EQ(ed.windowTitle(), U("文字属性设置"));
    // The binding list holds the no-binding entry, then the fields of "main" from kData. The
    // members of "sub" are not offered.
    EXPECT_EQ(Items(ed.CmbBinding), (QStringList { U("不绑定数据"), U("main.单据编号"), U("main.日期") }));
    EXPECT_EQ(ed.CmbBinding->currentText(), U("main.单据编号"));
    EXPECT_EQ(ed.EdText->text(), U("单号："));
    EXPECT_EQ(ed.CmbFontName->currentText(), U("微软雅黑"));
    EXPECT_EQ(ed.EdFontSize->text(), QStringLiteral("14"));
    EXPECT_EQ(ed.ColorButton1->Color(), 0x0000FF);
    EXPECT_TRUE(ed.ChkBold->isChecked());
    EXPECT_FALSE(ed.ChkItalic->isChecked());
    // The alignment numbers map to entries as 0 to 左对齐, 1 to 右对齐 and 2 to 居中, according to this
    // test and the table tests.
    EXPECT_EQ(ed.CmbAlign->currentText(), U("居中"));
    EXPECT_TRUE(ed.ChkBorderTop->isChecked());
    EXPECT_FALSE(ed.ChkBorderLeft->isChecked());
    ed.BtnOk->click();
    EXPECT_EQ(ed.result(), int(QDialog::Accepted));
    EXPECT_EQ(item.Text, U("单号：{main.单据编号}"));
    EXPECT_EQ(item.FontName, U("微软雅黑"));
    EXPECT_EQ(item.FontStyle, int(fsBold)) << "underline and strikeout are dropped";
    EXPECT_EQ(item.FontColor, 0x0000FF);
    EXPECT_EQ(item.Alignment, 2);
    EXPECT_TRUE(item.BorderTop);

    // Everything changed.
    TFormTextEdit ed2;
    ed2.LoadItem(&item, &kData);
    ed2.EdText->setText(U("日期："));
    // Index 2 is main.日期 in the list checked above, so the text joins to "日期：{main.日期}".
    ed2.CmbBinding->setCurrentIndex(2);
    // A font size that is not a number falls back to 12 on OK.
    ed2.EdFontSize->setText(QStringLiteral("大"));
    // A typed family matching no list entry falls back to Arial.
    ed2.CmbFontName->setEditText(QStringLiteral("No Such Font Family"));
    ed2.ChkBold->setChecked(false);
    ed2.ChkItalic->setChecked(true);
    ed2.CmbAlign->setCurrentIndex(1);
    ed2.ChkWrap->setChecked(true);
    ed2.ChkBorderTop->setChecked(false);
    ed2.ChkBorderLeft->setChecked(true);
    ed2.ChkBorderRight->setChecked(true);
    ed2.ChkBorderBottom->setChecked(true);
    ed2.ColorButton1->SetColor(0x123456);
    ed2.BtnOk->click();
    EXPECT_EQ(item.Text, U("日期：{main.日期}"));
    EXPECT_EQ(item.FontSize, 12) << "not a number";
    EXPECT_EQ(item.FontName, QStringLiteral("Arial")) << "no entry of the list chosen";
    EXPECT_EQ(item.FontStyle, int(fsItalic));
    EXPECT_EQ(item.Alignment, 1);
    EXPECT_TRUE(item.WordWrap);
    EXPECT_TRUE(item.BorderLeft && item.BorderRight && item.BorderBottom && !item.BorderTop);
    EXPECT_EQ(item.FontColor, 0x123456);

    // A binding the data does not offer is added and kept; "不绑定数据" drops it.
    item.Text = U("{sub[0].名称}x");
    TFormTextEdit ed3;
    // With no data the list holds only the no-binding entry and the item's own binding. That
    // binding is added and selected even though it refers to "sub".
    ed3.LoadItem(&item, nullptr);
    EXPECT_EQ(Items(ed3.CmbBinding), (QStringList { U("不绑定数据"), U("sub[0].名称") }));
    EXPECT_EQ(ed3.CmbBinding->currentIndex(), 1);
    // Choosing index 0 drops the binding, so only the plain text "x" remains.
    ed3.CmbBinding->setCurrentIndex(0);
    ed3.BtnOk->click();
    EXPECT_EQ(item.Text, QStringLiteral("x"));
}

TEST(DesignerEditors, TheTableGridOffersTheDataColumns)
{
    // A new table over lines of five members.
    TTableItem t;
    t.Cols = 4;
    // With data, MakeNewTableColumns replaces the four requested columns with the five members of
    // "sub".
    qv::design::MakeNewTableColumns(t, &kData);
    TableEditorRows r = BuildTableEditorRows(t, &kData);
    const QStringList members { U("编码"), U("名称"), U("数量"), U("单价"), U("金额") };
    ASSERT_EQ(r.rows.size(), 5u);
    EXPECT_EQ(r.fields, members);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r.rows[i].title, members[i]);
        EXPECT_EQ(r.rows[i].field, members[i]);
        EXPECT_EQ(r.rows[i].width, QStringLiteral("0"));
        EXPECT_EQ(r.rows[i].align, U("居中"));
    }

    // Settings for fewer columns than the data has: the rest take the member names; a title that is no
    // member gets no field.
    TTableItem s;
    s.Cols = 2;
    s.Columns.resize(2);
    s.Columns[0].Title = U("品名");
    s.Columns[1].Title = U("数量");
    s.Columns[1].FieldName = U("数量");
    s.Columns[1].WidthMM = 25;
    s.Columns[1].Alignment = 1;
    s.Columns[1].NeedSummary = true;
    s.Columns[1].Visible = false;
    s.Columns[1].NeedRMB = true;
    r = BuildTableEditorRows(s, &kData);
    ASSERT_EQ(r.rows.size(), 5u);
    EXPECT_EQ(r.rows[0].title, U("品名"));
    // "品名" is not a member of "sub", so its row gets no field even though it keeps the title.
    EXPECT_EQ(r.rows[0].field, QString());
    EXPECT_EQ(r.rows[0].align, U("居中"));
    EXPECT_EQ(r.rows[1].width, QStringLiteral("25"));
    EXPECT_EQ(r.rows[1].align, U("右对齐"));
    EXPECT_TRUE(r.rows[1].summary && r.rows[1].hidden && r.rows[1].rmb);
    EXPECT_EQ(r.rows[2].title, U("数量"));
    EXPECT_EQ(r.rows[4].field, U("金额"));

    // Rows of arrays: titles from the header row, fields the same text; no data: the table's own columns,
    // and at least one row to read back.
    const Json arrays = Json::parse(R"({"sub": [["品名", "数量", "单价"], ["螺栓", 1, 2]]})");
    TTableItem a;
    a.Cols = 2;
    r = BuildTableEditorRows(a, &arrays);
    ASSERT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(r.rows[2].title, U("单价"));
    EXPECT_EQ(r.rows[2].field, U("单价"));
    EXPECT_TRUE(r.fields.isEmpty());
    TTableItem empty;
    // With no columns and no data, there is still one row to edit and read back.
    r = BuildTableEditorRows(empty, nullptr);
    ASSERT_EQ(r.rows.size(), 1u);
}

TEST(DesignerEditors, TheTableEditorWritesColumnsAndWidthOnlyOnOk)
{
    const Json arrays = Json::parse(R"({"sub": [["品名", "数量", "单价", "金额"], ["螺栓", 1, 2, 2]]})");
    TTableItem t;
    t.WMM = 100;
    t.Rows = 5;
    // Cols 6 is more than the four header entries. The column width set at index 5 gives settings
    // for six columns, and the editor offers six rows.
    t.Cols = 6; // more than the header row
    t.TableDataBinding = QStringLiteral("sub");
    qv::design::SetTableColumnWidthMM(t, 5, 10);
    const Json before = t.ToJSON();
    {
        TFormTableEdit ed;
        ed.LoadItem(&t, &arrays);
        EXPECT_EQ(ed.ColumnRows(), 6);
        ed.BtnCancel->click();
    }
    EXPECT_EQ(t.ToJSON(), before) << "cancelled: nothing changes, not even the column count";

    TTableItem u;
    u.WMM = 100;
    u.Rows = 5;
    u.Cols = 4;
    u.TableDataBinding = QStringLiteral("sub");
    // u is built without data, so its fields are R1C1 and so on. Loaded over the arrays, the
    // titles come from the header row while field 0 stays R1C1.
    qv::design::MakeNewTableColumns(u, nullptr);
    TFormTableEdit ed;
    ed.LoadItem(&u, &arrays);
    EXPECT_EQ(ed.windowTitle(), U("表格属性设置"));
    ASSERT_EQ(ed.ColumnRows(), 4);
    EXPECT_EQ(ed.GridColumns->horizontalHeaderItem(6)->text(), U("人民币大写"));
    EXPECT_EQ(ed.CellText(0, TFormTableEdit::gcTitle), U("品名")) << "the header row comes first";
    EXPECT_EQ(ed.CellText(0, TFormTableEdit::gcField), QStringLiteral("R1C1"));
    EXPECT_EQ(ed.CellText(0, TFormTableEdit::gcHidden), QStringLiteral("0"));
    ed.SetCellText(1, TFormTableEdit::gcHidden, QStringLiteral("1"));
    ed.SetCellText(0, TFormTableEdit::gcWidth, QStringLiteral("30"));
    ed.SetCellText(2, TFormTableEdit::gcWidth, QStringLiteral("40"));
    ed.SetCellText(3, TFormTableEdit::gcWidth, QStringLiteral("50"));
    ed.SetCellText(3, TFormTableEdit::gcAlign, U("左对齐"));
    ed.SetCellText(3, TFormTableEdit::gcSummary, QStringLiteral("1"));
    ed.SetCellText(3, TFormTableEdit::gcRmb, QStringLiteral("1"));
    ed.SetCellText(2, TFormTableEdit::gcField, U("单价"));
    // A row count of 0 is written as 1, as "abc" is in the width test below.
    ed.EdRows->setText(QStringLiteral("0"));
    ed.EdFontSize->setText(QStringLiteral("9"));
    ed.ChkFillEmptyRows->setChecked(true);
    ed.ChkItalic->setChecked(true);
    ed.BtnOk->click();
    EXPECT_EQ(ed.result(), int(QDialog::Accepted));
    // Column 1 is hidden, and the visible widths 30 + 40 + 50 = 120 are all fixed, so WMM becomes
    // 120.
    EXPECT_EQ(u.WMM, 120) << "every visible column fixed: the table is as wide as they are";
    EXPECT_EQ(u.Rows, 1);
    EXPECT_EQ(u.Cols, 4);
    ASSERT_EQ(u.Columns.size(), 4u);
    EXPECT_FALSE(u.Columns[1].Visible);
    EXPECT_EQ(u.Columns[0].Title, U("品名"));
    EXPECT_EQ(u.Columns[2].FieldName, U("单价"));
    EXPECT_EQ(u.Columns[3].Alignment, 0);
    EXPECT_TRUE(u.Columns[3].NeedSummary && u.Columns[3].NeedRMB);
    // TabIndex is renumbered from 0 in row order.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(u.Columns[i].TabIndex, i);
    EXPECT_EQ(u.FontSize, 9);
    EXPECT_EQ(u.FontStyle, int(fsItalic));
    EXPECT_TRUE(u.FillEmptyRows);
}

TEST(DesignerEditors, TheTableWidthGrowsToItsFixedColumns)
{
    const struct
    {
        int wmm;
        std::vector<const char*> widths; // "h" hides a column of width 0
        int want;
    } cases[] = {
        { 100, { "30", "40", "50", "h" }, 120 },
        { 200, { "30", "40", "50" }, 120 }, // all fixed: shrinks too
        { 100, { "30", "0", "50" }, 100 }, // an automatic column: only grows
        { 50, { "30", "0", "50" }, 80 },
        { 100, { "0", "x", "-5" }, 100 },
        { 10, { "600", "600" }, 1000 },
    };
    for (const auto& c : cases) {
        TTableItem t;
        t.WMM = c.wmm;
        std::vector<TableColumnRow> rows;
        for (const char* w : c.widths) {
            TableColumnRow r;
            r.hidden = QString::fromUtf8(w) == QLatin1String("h");
            r.width = r.hidden ? QStringLiteral("0") : QString::fromUtf8(w);
            rows.push_back(r);
        }
        // "abc" is no row count, so Rows becomes 1. Cols takes the number of rows passed.
        ApplyTableEditorRows(t, QStringLiteral("abc"), rows);
        EXPECT_EQ(t.WMM, c.want) << c.wmm;
        EXPECT_EQ(t.Rows, 1);
        EXPECT_EQ(t.Cols, int(c.widths.size()));
    }
}

class ImageEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every message text is recorded and answered with true, so no box blocks the test.
        qv::SetMessageHook([this](qv::MsgKind, const QString& text) {
            messages << text;
            return true;
        });
    }
    void TearDown() override { qv::SetMessageHook(nullptr); }

    // A PNG picture padded with trailing bytes to `size`.
    QString Picture(const QString& name, qint64 size, bool transparent = false)
    {
        QImage img(40, 30, QImage::Format_ARGB32);
        img.fill(transparent ? QColor(0, 0, 0, 0) : QColor(200, 30, 30));
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        if (bytes.size() < size)
            bytes.append(QByteArray(size - bytes.size(), '\0'));
        const QString path = dir.file(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // The kEmbeddedJpegHead prefix is stripped and the rest decoded as base64 JPEG. Without the
    // prefix, the result is a null image.
    static QImage Decode(const QString& filePath)
    {
        const QString head = QString::fromLatin1(kEmbeddedJpegHead);
        if (!filePath.startsWith(head))
            return QImage();
        return QImage::fromData(QByteArray::fromBase64(filePath.mid(head.size()).toLatin1()), "JPEG");
    }
    // Runs the editor on `item` with `path` typed in and the stretch box set to `stretch`.
    void Confirm(TImageItem& item, const QString& path, bool stretch)
    {
        TFormImageEdit ed(nullptr, &item, nullptr);
        ed.EdFilePath->setText(path);
        ed.ChkStretch->setChecked(stretch);
        ed.BtnOk->click();
        EXPECT_EQ(ed.result(), int(QDialog::Accepted));
    }

    qvt::TempDir dir;
    QStringList messages;
};

TEST_F(ImageEditor, AFileOfAtMostOneMegabyteIsEmbeddedAsJpeg)
{
    TImageItem item;
    item.FilePath = QStringLiteral("old");
    {
        TFormImageEdit ed(nullptr, &item, nullptr);
        EXPECT_EQ(ed.windowTitle(), U("图片属性设置"));
        EXPECT_EQ(ed.EdFilePath->text(), QStringLiteral("old"));
        EXPECT_TRUE(ed.ChkStretch->isChecked());
    }
    // A file of exactly kMaxPictureBytes is accepted without a message, so the limit is inclusive.
    Confirm(item, Picture("exact.png", kMaxPictureBytes), false);
    EXPECT_TRUE(messages.isEmpty());
    const QImage img = Decode(item.FilePath);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.size(), QSize(40, 30));
    // The embedded text stays far below the padded file size, because the stored JPEG is made from
    // the 40×30 picture, not the file's bytes.
    EXPECT_LT(item.FilePath.size(), 10000);
    EXPECT_FALSE(item.Stretch);

    // Confirmed unchanged, the embedded text stays.
    const QString embedded = item.FilePath;
    // The embedded text typed back is no file path, yet it is kept as it is while the stretch box
    // still applies.
    Confirm(item, embedded, true);
    EXPECT_EQ(item.FilePath, embedded);
    EXPECT_TRUE(item.Stretch);

    // Transparent parts become white, not black.
    Confirm(item, Picture("clear.png", 0, true), true);
    const QColor c = Decode(item.FilePath).pixelColor(20, 15);
    EXPECT_GT(c.lightness(), 240);
}

TEST_F(ImageEditor, ALargerFileIsRefusedAndTheItemStaysAsItWas)
{
    TImageItem item;
    item.FilePath = QStringLiteral("{main.logo}");
    item.Stretch = true;
    // One byte over the limit brings exactly one refusal message. Nothing on the item changes.
    Confirm(item, Picture("big.png", kMaxPictureBytes + 1), false);
    EXPECT_EQ(messages, QStringList { U("图片大小不能超过 1MB。") });
    EXPECT_EQ(item.FilePath, QStringLiteral("{main.logo}"));
    EXPECT_TRUE(item.Stretch) << "not even the stretch box";
}

TEST_F(ImageEditor, TextsThatAreNoPictureFileAreKeptAsTyped)
{
    const QString notPicture = dir.file("notes.png");
    {
        QFile f(notPicture);
        f.open(QIODevice::WriteOnly);
        f.write("not a picture");
    }
    // Texts tried here are empty, a binding, a missing file, a file that is no picture, and a
    // directory. Each one is stored exactly as typed, with no message.
    for (const QString& typed :
        { QString(), QStringLiteral("{main.logo}"), dir.file("missing.png"), notPicture, dir.path() }) {
        TImageItem item;
        Confirm(item, typed, true);
        EXPECT_EQ(item.FilePath, typed);
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST(DesignerEditors, TheBarcodeEditorOffersTheHeaderAndKeepsKindsItDoesNotList)
{
    TBarcodeItem item;
    item.Content = U("{main.单据编号}");
    item.BarcodeType = bcCode128;
    item.ShowText = false;
    {
        TFormBarcodeEdit ed(nullptr, &item, &kData);
        EXPECT_EQ(ed.windowTitle(), U("二维码/条码属性设置"));
        EXPECT_EQ(
            Items(ed.EdContent), (QStringList { QStringLiteral("{main.id}"), U("{main.单据编号}"), U("{main.日期}") }));
        EXPECT_EQ(ed.EdContent->currentText(), U("{main.单据编号}"));
        // Only two kinds are listed. Code128 shows as index 1, the general barcode entry.
        EXPECT_EQ(Items(ed.CmbType), (QStringList { U("二维码"), U("条码") }));
        EXPECT_EQ(ed.CmbType->currentIndex(), 1);
        EXPECT_FALSE(ed.ChkShowText->isChecked());
        // Content may mix fixed text with a binding. The typed text is written back as it is.
        ed.EdContent->setEditText(QStringLiteral("NO-{main.日期}"));
        ed.CmbType->setCurrentIndex(0);
        ed.ChkShowText->setChecked(true);
        ed.BtnOk->click();
    }
    EXPECT_EQ(item.Content, U("NO-{main.日期}"));
    EXPECT_EQ(item.BarcodeType, int(bcQR));
    EXPECT_TRUE(item.ShowText);

    // Code 39 is not among the listed kinds. The editor shows it under its own name and keeps it
    // on OK.
    item.BarcodeType = bcCode39;
    {
        TFormBarcodeEdit ed(nullptr, &item, nullptr);
        EXPECT_EQ(Items(ed.EdContent), QStringList { QStringLiteral("{main.id}") });
        EXPECT_EQ(ed.CmbType->currentText(), QStringLiteral("Code 39"));
        ed.BtnOk->click();
    }
    EXPECT_EQ(item.BarcodeType, int(bcCode39));
    {
        TFormBarcodeEdit ed(nullptr, &item, nullptr);
        // Picking another kind and then cancelling leaves Code 39 in place.
        ed.CmbType->setCurrentIndex(1);
        ed.BtnCancel->click();
    }
    EXPECT_EQ(item.BarcodeType, int(bcCode39));
}

} // namespace
