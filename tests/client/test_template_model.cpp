// The template model and its JSON form: defaults per kind, the reading rule, the writer's own text form.
#include <gtest/gtest.h>

#include <QFile>

#include "templates/template_types.h"

// Readable QString values in failure messages.
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Returns an empty string when the file cannot be opened, so a caller's single emptiness check
// covers both a missing file and an empty one.
std::string ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::string();
    return f.readAll().toStdString();
}

// Keeps the template even when FromText fails, because several tests inspect what was filled in
// before reading stopped. The ok and error outputs are optional and are only written when
// non-null.
TTemplate Read(const std::string& text, bool* ok = nullptr, QString* error = nullptr)
{
    TTemplate t;
    const bool r = t.FromText(text, error);
    if (ok)
        *ok = r;
    return t;
}

// Reading is not all-or-nothing. An empty object fails because "items" is required, yet the page
// keeps its 210 × 297 mm defaults. An empty items list succeeds with zero margins and no
// background printing. When "items" has the wrong type, root fields read before it stay set.
TEST(TemplateModel, RootDefaultsAndItemsRequired)
{
    bool ok = true;
    QString err;
    TTemplate t = Read("{}", &ok, &err);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(err.contains("items"));
    EXPECT_EQ(t.PageWidthMM, 210);
    EXPECT_EQ(t.PageHeightMM, 297);
    EXPECT_TRUE(t.Items.empty());

    t = Read(R"({"items": []})", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(t.PageWidthMM, 210);
    EXPECT_EQ(t.PageHeightMM, 297);
    EXPECT_EQ(t.PageMarginLeftMM, 0);
    EXPECT_FALSE(t.PrintBackground);

    t = Read(R"({"name": "销售单", "pageWidthMM": 100, "items": "x"})", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(t.Name, QString("销售单")); // root fields read before the failure stay
    EXPECT_EQ(t.PageWidthMM, 100);
}

// A field of the wrong JSON type falls back to its default instead of failing the read. Numbers
// round to the nearest integer with halves going to the even neighbour: 99.5 gives 100, 98.5 gives
// 98 and 98.6 gives 99.
TEST(TemplateModel, WrongTypesAndRounding)
{
    struct Case
    {
        const char* json;
        int width;
    };
    const Case cases[] = {
        { R"({"pageWidthMM": "100", "items": []})", 210 }, // a string where a number belongs
        { R"({"pageWidthMM": null, "items": []})", 210 },
        { R"({"pageWidthMM": true, "items": []})", 210 },
        { R"({"pageWidthMM": 99.5, "items": []})", 100 }, // halves to even
        { R"({"pageWidthMM": 98.5, "items": []})", 98 },
        { R"({"pageWidthMM": 98.6, "items": []})", 99 },
        { R"({"pageWidthMM": 80, "items": []})", 80 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(c.json).PageWidthMM, c.width) << c.json;

    // Numbers are not taken as booleans or strings: a 1 for printBackground or wordWrap reads as
    // false, and a numeric "text" reads as empty.
    TTemplate t = Read(R"({"printBackground": 1, "items": [{"type": "text", "wordWrap": 1, "text": 5}]})");
    EXPECT_FALSE(t.PrintBackground);
    ASSERT_EQ(t.Items.size(), 1u);
    auto& text = static_cast<TTextItem&>(*t.Items[0]);
    EXPECT_FALSE(text.WordWrap);
    EXPECT_TRUE(text.Text.isEmpty());
}

// The kind follows the "type" field. A missing type and the non-string type 1 both read as text.
// Names are matched exactly, so "TEXT" and the unknown "circle" read as image.
TEST(TemplateModel, ItemKindsAndTheirReadingDefaults)
{
    TTemplate t = Read(R"({"items": [
        {"type": "TEXT"}, {"type": 1}, {}, {"type": "table", "columns": [{}]}, {"type": "image"},
        {"type": "barcode"}, {"type": "circle"}]})");
    ASSERT_EQ(t.Items.size(), 7u);
    const TemplateItemType kinds[] = { itImage, itText, itText, itTable, itImage, itBarcode, itImage };
    for (size_t i = 0; i < 7; ++i)
        EXPECT_EQ(t.Items[i]->ItemType(), kinds[i]) << i;

    const auto& text = static_cast<const TTextItem&>(*t.Items[1]);
    EXPECT_EQ(text.FontSize, 12);
    EXPECT_EQ(text.Alignment, 0);
    EXPECT_FALSE(text.WordWrap);
    EXPECT_TRUE(text.FontName.isEmpty());

    // Table defaults are not text defaults: font "Arial", alignment 2 and wrapping on, against an
    // empty font name, alignment 0 and no wrapping for text. A column read from {} is visible,
    // with alignment 2.
    const auto& table = static_cast<const TTableItem&>(*t.Items[3]);
    EXPECT_EQ(table.Rows, 0);
    EXPECT_EQ(table.Cols, 0);
    EXPECT_EQ(table.FontName, QString("Arial"));
    EXPECT_EQ(table.FontSize, 12);
    EXPECT_EQ(table.Alignment, 2);
    EXPECT_TRUE(table.WordWrap);
    EXPECT_TRUE(table.TableDataBinding.isEmpty());
    EXPECT_FALSE(table.FillEmptyRows);
    ASSERT_EQ(table.Columns.size(), 1u);
    EXPECT_EQ(table.Columns[0].Alignment, 2);
    EXPECT_TRUE(table.Columns[0].Visible);
    EXPECT_FALSE(table.Columns[0].NeedSummary);
    EXPECT_FALSE(table.Columns[0].NeedRMB);

    EXPECT_TRUE(static_cast<const TImageItem&>(*t.Items[4]).Stretch);
    const auto& bc = static_cast<const TBarcodeItem&>(*t.Items[5]);
    EXPECT_EQ(bc.BarcodeType, 0);
    EXPECT_TRUE(bc.ShowText);

    // An out-of-range kind such as 7 has no name and gives an empty string. ItemTypeFromName uses
    // the same exact match, so "Table" maps to itImage.
    EXPECT_EQ(ItemTypeToName(itBarcode), QString("barcode"));
    EXPECT_EQ(ItemTypeToName(7), QString());
    EXPECT_EQ(ItemTypeFromName("Table"), itImage);
}

// A table without "columns" stops reading at that item. Items before it stay; the table and
// everything after it are dropped, and ok is false.
TEST(TemplateModel, TableWithoutColumnsStopsReadingThere)
{
    bool ok = true;
    TTemplate t = Read(R"({"items": [{"type": "text", "text": "a"}, {"type": "table"},
                                      {"type": "text", "text": "b"}]})",
        &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(t.Items.size(), 1u);
    EXPECT_EQ(static_cast<const TTextItem&>(*t.Items[0]).Text, QString("a"));

    // A columns array holding a non-object fails the same way and drops that table.
    t = Read(R"({"items": [{"type": "table", "columns": [1]}]})", &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(t.Items.empty());
}

// Only the low byte of fontStyle is kept: 259 is 0x103, and 0x103 & 0xFF = 3.
TEST(TemplateModel, FontStyleKeepsTheLowByte)
{
    TTemplate t = Read(R"({"items": [{"type": "text", "fontStyle": 259}]})");
    EXPECT_EQ(static_cast<const TTextItem&>(*t.Items[0]).FontStyle, 3);
}

// ToText writes one line in a fixed layout: "key" : value pairs separated by ", ", keys in a fixed
// order per kind, and every default written out. Empty lists come out as [], and an empty JSON
// object as {}.
TEST(TemplateModel, WriterKeyOrderAndLayout)
{
    TTemplate t;
    t.Items.push_back(std::make_unique<TTextItem>());
    const std::string text = t.ToText();
    EXPECT_EQ(text,
        R"({ "name" : "", "pageWidthMM" : 210, "pageHeightMM" : 297, "pageMarginLeftMM" : 0, )"
        R"("pageMarginTopMM" : 0, "pageMarginRightMM" : 0, "pageMarginBottomMM" : 0, "printOffsetXMM" : 0, )"
        R"("printOffsetYMM" : 0, "backgroundFilePath" : "", "printBackground" : false, "items" : [{ )"
        R"("type" : "text", "xmm" : 0, "ymm" : 0, "wmm" : 0, "hmm" : 0, "text" : "", "fontName" : "", )"
        R"("fontSize" : 12, "fontColor" : 0, "fontStyle" : 0, "alignment" : 0, "wordWrap" : false, )"
        R"("borderLeft" : false, "borderTop" : false, "borderRight" : false, "borderBottom" : false }] })");

    TTemplate empty;
    EXPECT_NE(empty.ToText().find(R"("items" : [] })"), std::string::npos);
    EXPECT_EQ(qv::WriteTemplateText(qv::Json::object()), "{}");
}

// Quotes, backslashes, slashes, a newline and a tab in strings, a negative offset, kColorNone and
// combined style flags must survive write, read and write again byte for byte.
TEST(TemplateModel, WriterOutputRoundTripsByteForByte)
{
    TTemplate t;
    t.Name = "销售出库单 \"A\"\\/\n";
    t.PageWidthMM = 241;
    t.PageHeightMM = 140;
    t.PageMarginLeftMM = 5;
    t.PrintOffsetYMM = -3;
    t.BackgroundFilePath = "C:\\模板\\bg.jpg";
    t.PrintBackground = true;
    auto text = std::make_unique<TTextItem>();
    text->XMM = 10;
    text->Text = "单号:{main.单据编号}\t";
    text->FontName = "微软雅黑";
    text->FontColor = kColorNone;
    text->FontStyle = fsBold | fsUnderline;
    text->Alignment = 2;
    text->BorderBottom = true;
    auto table = std::make_unique<TTableItem>();
    table->Rows = 8;
    table->Cols = 3;
    TTableColumn c;
    c.Title = "金额";
    c.FieldName = "金额";
    c.WidthMM = 30;
    c.NeedSummary = c.NeedRMB = true;
    c.Visible = false;
    table->Columns = { c, TTableColumn() };
    auto image = std::make_unique<TImageItem>();
    image->FilePath = "data:image/jpeg;base64,/9j/4AAQ";
    image->Stretch = false;
    auto bc = std::make_unique<TBarcodeItem>();
    bc->BarcodeType = bcCode39;
    bc->Content = "{main.单据编号}";
    bc->ShowText = false;
    t.Items.push_back(std::move(text));
    t.Items.push_back(std::move(table));
    t.Items.push_back(std::move(image));
    t.Items.push_back(std::move(bc));

    const std::string written = t.ToText();
    // The newline in the name must come out escaped, since the written text has no raw line break.
    EXPECT_EQ(written.find('\n'), std::string::npos);
    bool ok = false;
    TTemplate back = Read(written, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(back.ToText(), written);
    EXPECT_EQ(back.Name, t.Name);
    ASSERT_EQ(back.Items.size(), 4u);
    EXPECT_EQ(back.Items[0]->ItemType(), itText);
    EXPECT_EQ(back.Items[3]->ItemType(), itBarcode);
    const auto& bt = static_cast<const TTableItem&>(*back.Items[1]);
    ASSERT_EQ(bt.Columns.size(), 2u);
    EXPECT_FALSE(bt.Columns[0].Visible);
    EXPECT_TRUE(bt.Columns[0].NeedRMB);
    EXPECT_EQ(static_cast<const TTextItem&>(*back.Items[0]).FontColor, kColorNone);

    // A deep copy writes the same text.
    TTemplate copy = back;
    EXPECT_EQ(copy.ToText(), written);
}

// The fixture is stored in the writer's own layout, so it must be reproduced exactly. Only its
// trailing line ends are stripped first, because ToText emits none.
TEST(TemplateModel, FixtureRoundTripsAndForeignTextIsNormalised)
{
    const std::string fixture = ReadFile(QV_TEST_DATA_DIR "/templates/showcase.json");
    ASSERT_FALSE(fixture.empty());
    std::string trimmed = fixture;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r'))
        trimmed.pop_back();
    bool ok = false;
    EXPECT_EQ(Read(trimmed, &ok).ToText(), trimmed);
    EXPECT_TRUE(ok);

    // Unknown keys go, every known key appears, compact input gets the stored layout.
    TTemplate t = Read(R"({"foo":1,"items":[{"type":"image","bar":2}]})");
    const std::string out = t.ToText();
    EXPECT_EQ(out.find("foo"), std::string::npos);
    EXPECT_NE(out.find(R"({ "type" : "image", "xmm" : 0, "ymm" : 0, "wmm" : 0, "hmm" : 0, "filePath" : "", )"
                       R"("stretch" : true })"),
        std::string::npos);
}

// Out-of-range values are clamped to the tplclamp limits rather than refused. For example, 1e300
// becomes kPageMax, -5 becomes kPageMin, 2147483648 rows become kRowsMax, a width of -20 becomes
// 0, a text fontSize of -40 becomes 0 and a colour of 1e20 becomes 2147483647.
TEST(TemplateModel, HostileValuesAreClamped)
{
    TTemplate t = Read(R"({"pageWidthMM": 1e300, "pageHeightMM": -5, "pageMarginLeftMM": -1e9,
        "printOffsetXMM": 123456789012, "items": [
        {"type": "table", "xmm": 99999, "wmm": -20, "hmm": 1e12, "rows": 2147483648, "cols": 1e9,
         "fontSize": 1e7, "columns": [{"widthMM": 1e9}]},
        {"type": "text", "fontSize": -40, "fontColor": 1e20}]})");
    EXPECT_EQ(t.PageWidthMM, tplclamp::kPageMax);
    EXPECT_EQ(t.PageHeightMM, tplclamp::kPageMin);
    EXPECT_EQ(t.PageMarginLeftMM, tplclamp::kShiftMin);
    EXPECT_EQ(t.PrintOffsetXMM, tplclamp::kShiftMax);
    ASSERT_EQ(t.Items.size(), 2u);
    const auto& table = static_cast<const TTableItem&>(*t.Items[0]);
    EXPECT_EQ(table.XMM, tplclamp::kShiftMax);
    EXPECT_EQ(table.WMM, 0);
    EXPECT_EQ(table.HMM, tplclamp::kSizeMax);
    EXPECT_EQ(table.Rows, tplclamp::kRowsMax);
    EXPECT_EQ(table.Cols, tplclamp::kColsMax);
    EXPECT_EQ(table.FontSize, tplclamp::kFontMax);
    EXPECT_EQ(table.Columns[0].WidthMM, tplclamp::kSizeMax);
    const auto& text = static_cast<const TTextItem&>(*t.Items[1]);
    EXPECT_EQ(text.FontSize, 0);
    EXPECT_EQ(text.FontColor, 2147483647);

    // A column list longer than the column limit is cut there.
    std::string many = R"({"items": [{"type": "table", "columns": [)";
    // Builds 500 empty column objects, which is more than kColsMax.
    for (int i = 0; i < 500; ++i)
        many += i ? ",{}" : "{}";
    many += "]}]}";
    EXPECT_EQ(
        static_cast<const TTableItem&>(*Read(many).Items[0]).Columns.size(), static_cast<size_t>(tplclamp::kColsMax));
}

// Both FromText and SetData must refuse very deep nesting with an error text. A refused SetData
// leaves no data behind.
TEST(TemplateModel, DeeplyNestedTextIsRefusedNotACrash)
{
    // A stored template comes from the server: 100000 levels once overflowed the reader's stack.
    const std::string deep = "{\"items\":[{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}]}";
    bool ok = true;
    QString err;
    Read(deep, &ok, &err);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(err.isEmpty());
    TTemplate t;
    EXPECT_FALSE(t.SetData("{\"main\":" + std::string(100000, '[') + std::string(100000, ']') + "}", &err));
    EXPECT_EQ(t.DataPtr(), nullptr);
}

// SetData accepts only a JSON object; an array fails with that exact message. Whitespace-only text
// succeeds and clears the data, so a null DataPtr means there is no data. Malformed JSON fails
// with a non-empty error and also leaves no data.
TEST(TemplateModel, SetData)
{
    TTemplate t;
    QString err;
    EXPECT_FALSE(t.SetData("[1, 2]", &err));
    EXPECT_EQ(err, QString("Data must be a JSON Object"));
    EXPECT_EQ(t.DataPtr(), nullptr);

    EXPECT_TRUE(t.SetData(R"({"main": {"单据编号": "XS001"}})"));
    ASSERT_NE(t.DataPtr(), nullptr);
    EXPECT_TRUE(t.SetData(" \t\n "));
    EXPECT_EQ(t.DataPtr(), nullptr);

    err.clear();
    EXPECT_FALSE(t.SetData("{oops", &err));
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(t.DataPtr(), nullptr);
}

} // namespace
