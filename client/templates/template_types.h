#pragma once
// The print-template model and its JSON form. Geometry is in whole millimetres, font sizes in points,
// colours are $BBGGRR integers (0 = black). The text form written here is the stored form of a template: one
// line, "{ " ... " }", members "key" : value separated by ", ". Text this writer produced reads back and
// writes out byte for byte; other JSON is normalised by the reading rule (a missing member or one of another
// JSON type gives the default) and by the clamps below.
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

// Kinds of items; the numbers are those of the JSON form's readers and the designer.
enum TemplateItemType { itText = 0, itTable = 1, itImage = 2, itBarcode = 3 };

// Colour value meaning "no colour"; text in it is drawn black.
inline constexpr int kColorNone = 0x1FFFFFFF;

// Font style bits as stored in "fontStyle".
enum TemplateFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// Barcode kinds ("barcodeType").
enum TemplateBarcodeType { bcQR = 0, bcCode128 = 1, bcCode39 = 2 };

// Ranges every value read from a template is clamped to, so that a damaged or hostile template cannot make
// the renderer allocate or loop without bound.
namespace tplclamp {
inline constexpr int kPageMin = 1, kPageMax = 2000; // page width and height, mm (page settings allow 10..2000)
inline constexpr int kShiftMin = -1000, kShiftMax = 1000; // margins, print offsets, item x and y, mm
inline constexpr int kSizeMin = 0, kSizeMax = 1000; // item width and height, column width, mm
inline constexpr int kRowsMax = 1000; // table rows per page
inline constexpr int kColsMax = 200; // table columns (also the column list's length)
inline constexpr int kFontMin = 0, kFontMax = 500; // font size, points (0 or less draws at 10)
} // namespace tplclamp

class TTemplateItem
{
public:
    virtual ~TTemplateItem() = default;

    virtual TemplateItemType ItemType() const = 0;
    virtual std::unique_ptr<TTemplateItem> Clone() const = 0;

    // Object with every key of the kind, in the stored order.
    virtual qv::Json ToJSON() const;
    // Reads the keys into the fields. False (with `error`) when a required member is missing; fields read so
    // far keep their values.
    virtual bool FromJSON(const qv::Json& obj, QString* error = nullptr);

    int XMM = 0;
    int YMM = 0;
    int WMM = 0;
    int HMM = 0;
};

class TTextItem : public TTemplateItem
{
public:
    TemplateItemType ItemType() const override { return itText; }
    std::unique_ptr<TTemplateItem> Clone() const override { return std::make_unique<TTextItem>(*this); }
    qv::Json ToJSON() const override;
    bool FromJSON(const qv::Json& obj, QString* error = nullptr) override;

    QString Text; // with bindings
    QString FontName; // empty: Arial
    int FontSize = 12; // points; 0 or less draws at 10
    int FontColor = 0;
    int FontStyle = 0; // TemplateFontStyle bits
    int Alignment = 0; // 0 left, 1 right, 2 centre
    bool WordWrap = false;
    bool BorderLeft = false;
    bool BorderTop = false;
    bool BorderRight = false;
    bool BorderBottom = false;
};

class TTableColumn
{
public:
    QString Title;
    QString FieldName; // path of the cell value in a row object
    int TabIndex = 0;
    int WidthMM = 0; // 0: automatic
    int Alignment = 2;
    bool NeedSummary = false;
    bool Visible = true;
    bool NeedRMB = false; // the total in upper-case money words

    qv::Json ToJSON() const;
    void FromJSON(const qv::Json& obj);
};

class TTableItem : public TTemplateItem
{
public:
    TemplateItemType ItemType() const override { return itTable; }
    std::unique_ptr<TTemplateItem> Clone() const override { return std::make_unique<TTableItem>(*this); }
    qv::Json ToJSON() const override;
    bool FromJSON(const qv::Json& obj, QString* error = nullptr) override;

    bool NeedsSummaryRow() const;

    int Rows = 0; // per page, header row included; fewer than 2 draw and page as 2
    int Cols = 0;
    QString FontName = QStringLiteral("Arial");
    int FontSize = 12;
    int FontColor = 0;
    int FontStyle = 0;
    int Alignment = 2;
    bool WordWrap = true;
    QString TableDataBinding = QStringLiteral("sub"); // new tables; a stored table without one reads empty
    bool FillEmptyRows = false;
    std::vector<TTableColumn> Columns;
};

class TImageItem : public TTemplateItem
{
public:
    TemplateItemType ItemType() const override { return itImage; }
    std::unique_ptr<TTemplateItem> Clone() const override { return std::make_unique<TImageItem>(*this); }
    qv::Json ToJSON() const override;
    bool FromJSON(const qv::Json& obj, QString* error = nullptr) override;

    QString FilePath; // a file, a binding, or embedded "data:image/jpeg;base64," data
    bool Stretch = true;
};

class TBarcodeItem : public TTemplateItem
{
public:
    TemplateItemType ItemType() const override { return itBarcode; }
    std::unique_ptr<TTemplateItem> Clone() const override { return std::make_unique<TBarcodeItem>(*this); }
    qv::Json ToJSON() const override;
    bool FromJSON(const qv::Json& obj, QString* error = nullptr) override;

    int BarcodeType = bcQR;
    QString Content; // with bindings
    bool ShowText = true;
};

// One print template: page, margins, items in drawing order (first lowest), and the data bindings resolve
// against. Copies are deep.
class TTemplate
{
public:
    TTemplate() = default;
    TTemplate(const TTemplate& other);
    TTemplate& operator=(const TTemplate& other);
    TTemplate(TTemplate&&) = default;
    TTemplate& operator=(TTemplate&&) = default;

    qv::Json ToJSON() const;
    // Reads the root keys, then appends one item per element of "items" (it does not clear Items first).
    // False with `error` when "items" is missing or not an array, or an item cannot be read (a table without
    // a "columns" array, an element that is not an object); what was read before the failure stays.
    bool FromJSON(const qv::Json& obj, QString* error = nullptr);

    // The stored one-line text form.
    std::string ToText() const;
    // Parses `text` and reads it; on a parse error or a non-object nothing is read.
    bool FromText(const std::string& text, QString* error = nullptr);

    // Replaces Data: a blank text leaves no data; a JSON object becomes Data; any other JSON gives the error
    // "Data must be a JSON Object" and no data; a text that is not JSON gives the parser's message.
    bool SetData(const std::string& text, QString* error = nullptr);
    const qv::Json* DataPtr() const { return Data ? &*Data : nullptr; }

    QString Name;
    int PageWidthMM = 210;
    int PageHeightMM = 297;
    int PageMarginLeftMM = 0;
    int PageMarginTopMM = 0;
    int PageMarginRightMM = 0; // stored and edited only
    int PageMarginBottomMM = 0; // stored and edited only
    int PrintOffsetXMM = 0;
    int PrintOffsetYMM = 0;
    QString BackgroundFilePath; // drawn on screen only
    bool PrintBackground = false; // stored only
    std::vector<std::unique_ptr<TTemplateItem>> Items;
    std::optional<qv::Json> Data;
};

QString ItemTypeToName(int type);
// Exact, case-sensitive: "text", "table", "barcode"; any other name is an image.
TemplateItemType ItemTypeFromName(const QString& name);
// A new item of the kind; nullptr for a kind outside 0..3.
std::unique_ptr<TTemplateItem> NewTemplateItem(int type);

namespace qv {

// The one-line text form of any JSON value: "{ " members " }" with " : " and ", ", arrays "[a, b]", empty
// object "{}", strings with standard JSON escaping and raw UTF-8.
std::string WriteTemplateText(const Json& value);

} // namespace qv
