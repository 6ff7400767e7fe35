/*
 * Converts the print-template model to and from JSON, and writes the stored one-line text form.
 * Each item kind's ToJSON starts from the base geometry object and then appends its own keys. Each
 * FromJSON reads the base geometry first, then its own keys, through ReadInt, ReadStr and
 * ReadBool. These give the default for a missing member or one of another JSON type, and clamp
 * numbers into the tplclamp ranges. TTemplate::FromJSON reads the root keys, makes each item with
 * NewTemplateItem from its "type" name and lets the item read itself. FromText and SetData run the
 * text through ParseJson first.
 */
#include "templates/template_types.h"

#include <cmath>
#include <limits>

#include "core/text.h"

using qv::Json;

namespace {

// A template larger than this many items is damaged or hostile; the rest is not read.
constexpr size_t kItemsMax = 5000;

// Nearest integer, halves to even, whatever the floating-point environment says.
double RoundHalfEven(double d)
{
    // std::round sends halves away from zero, so exact halves are redone as twice the rounded
    // half: 2.5 gives 2*round(1.25)=2, 3.5 gives 2*round(1.75)=4, and -2.5 gives -2.
    double r = std::round(d);
    if (std::fabs(d - std::trunc(d)) == 0.5)
        r = 2.0 * std::round(d / 2.0);
    return r;
}

// Returns `def` only when the member is missing or not a number; any number is brought into
// lo..hi, so "wmm": 12.5 reads as 12 and "wmm": 1e9 reads as 1000 under the size clamp.
int ReadInt(const Json& o, const char* key, int def, int lo = std::numeric_limits<int>::min(),
    int hi = std::numeric_limits<int>::max())
{
    auto it = o.find(key);
    if (it == o.end() || !it->is_number())
        return def;
    double d;
    if (it->is_number_integer())
        d = static_cast<double>(it->get<std::int64_t>());
    else if (it->is_number_unsigned())
        d = static_cast<double>(it->get<std::uint64_t>());
    else
        d = RoundHalfEven(it->get<double>());
    if (!(d >= lo)) // NaN included
        return lo;
    if (d > hi)
        return hi;
    // The cast cannot overflow because both clamps above have put d inside the int range lo..hi.
    return static_cast<int>(d);
}

QString ReadStr(const Json& o, const char* key, const QString& def = QString())
{
    auto it = o.find(key);
    if (it == o.end() || !it->is_string())
        return def;
    // The string is read as UTF-8.
    return QString::fromStdString(it->get_ref<const std::string&>());
}

bool ReadBool(const Json& o, const char* key, bool def)
{
    auto it = o.find(key);
    if (it == o.end() || !it->is_boolean())
        return def;
    return it->get<bool>();
}

void SetError(QString* error, const QString& text)
{
    // The error out-parameter is optional throughout; a null pointer just drops the message.
    if (error)
        *error = text;
}

std::string Quote(const std::string& s)
{
    // Gives standard JSON quoting and escaping with raw UTF-8; with the replace handler, invalid
    // UTF-8 bytes become U+FFFD instead of throwing.
    return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void WriteValue(const Json& v, std::string& out)
{
    switch (v.type()) {
    // Members come out in insertion order, which ordered JSON keeps, so {"a":1,"b":[2,3]} is
    // written as { "a" : 1, "b" : [2, 3] } and reads back to the same order.
    case Json::value_t::object: {
        if (v.empty()) {
            // An empty object is written as "{}" rather than "{  }"; an empty array needs no
            // special case and comes out as "[]".
            out += "{}";
            return;
        }
        out += "{ ";
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first)
                out += ", ";
            first = false;
            out += Quote(it.key());
            out += " : ";
            WriteValue(it.value(), out);
        }
        out += " }";
        return;
    }
    case Json::value_t::array: {
        out += "[";
        bool first = true;
        for (const Json& e : v) {
            if (!first)
                out += ", ";
            first = false;
            WriteValue(e, out);
        }
        out += "]";
        return;
    }
    case Json::value_t::string:
        out += Quote(v.get_ref<const std::string&>());
        return;
    default:
        // Numbers, booleans and null use the library's compact dump.
        out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
}

} // namespace

namespace qv {

std::string WriteTemplateText(const Json& value)
{
    std::string out;
    WriteValue(value, out);
    return out;
}

} // namespace qv

// A number outside the four kinds gives an empty name.
QString ItemTypeToName(int type)
{
    switch (type) {
    case itText:
        return QStringLiteral("text");
    case itTable:
        return QStringLiteral("table");
    case itImage:
        return QStringLiteral("image");
    case itBarcode:
        return QStringLiteral("barcode");
    default:
        return QString();
    }
}

TemplateItemType ItemTypeFromName(const QString& name)
{
    if (name == QLatin1String("text"))
        return itText;
    if (name == QLatin1String("table"))
        return itTable;
    if (name == QLatin1String("barcode"))
        return itBarcode;
    // Anything not matched above, including "image" itself and names in other letter cases, gives
    // an image item.
    return itImage;
}

std::unique_ptr<TTemplateItem> NewTemplateItem(int type)
{
    switch (type) {
    case itText:
        return std::make_unique<TTextItem>();
    case itTable:
        return std::make_unique<TTableItem>();
    case itImage:
        return std::make_unique<TImageItem>();
    case itBarcode:
        return std::make_unique<TBarcodeItem>();
    default:
        return nullptr;
    }
}

// ---- items

Json TTemplateItem::ToJSON() const
{
    // The base object is filled first, so every item's JSON begins with "type" and the four
    // geometry keys, and the subclass keys follow in the order they are assigned.
    Json o = Json::object();
    o["type"] = ItemTypeToName(ItemType()).toStdString();
    o["xmm"] = XMM;
    o["ymm"] = YMM;
    o["wmm"] = WMM;
    o["hmm"] = HMM;
    return o;
}

bool TTemplateItem::FromJSON(const Json& obj, QString*)
{
    using namespace tplclamp;
    // Position may be negative (-1000..1000) but size may not: "wmm": -5 reads as 0.
    XMM = ReadInt(obj, "xmm", 0, kShiftMin, kShiftMax);
    YMM = ReadInt(obj, "ymm", 0, kShiftMin, kShiftMax);
    WMM = ReadInt(obj, "wmm", 0, kSizeMin, kSizeMax);
    HMM = ReadInt(obj, "hmm", 0, kSizeMin, kSizeMax);
    // The base reader has no required member and returns true in every case.
    return true;
}

Json TTextItem::ToJSON() const
{
    Json o = TTemplateItem::ToJSON();
    o["text"] = Text.toStdString();
    o["fontName"] = FontName.toStdString();
    o["fontSize"] = FontSize;
    o["fontColor"] = FontColor;
    o["fontStyle"] = FontStyle;
    o["alignment"] = Alignment;
    o["wordWrap"] = WordWrap;
    o["borderLeft"] = BorderLeft;
    o["borderTop"] = BorderTop;
    o["borderRight"] = BorderRight;
    o["borderBottom"] = BorderBottom;
    return o;
}

bool TTextItem::FromJSON(const Json& obj, QString* error)
{
    using namespace tplclamp;
    // Its result is not checked, since the base reader only ever returns true.
    TTemplateItem::FromJSON(obj, error);
    Text = ReadStr(obj, "text");
    FontName = ReadStr(obj, "fontName");
    FontSize = ReadInt(obj, "fontSize", 12, kFontMin, kFontMax);
    FontColor = ReadInt(obj, "fontColor", 0);
    // Only the low byte of the style is kept: 257 reads as 1 (bold), and -1 reads as 0xFF.
    FontStyle = ReadInt(obj, "fontStyle", 0) & 0xFF;
    // Colour and alignment are only bounded by the int range, not by the tplclamp ranges.
    Alignment = ReadInt(obj, "alignment", 0);
    WordWrap = ReadBool(obj, "wordWrap", false);
    BorderLeft = ReadBool(obj, "borderLeft", false);
    BorderTop = ReadBool(obj, "borderTop", false);
    BorderRight = ReadBool(obj, "borderRight", false);
    BorderBottom = ReadBool(obj, "borderBottom", false);
    return true;
}

Json TTableColumn::ToJSON() const
{
    Json o = Json::object();
    o["title"] = Title.toStdString();
    o["fieldName"] = FieldName.toStdString();
    o["tabIndex"] = TabIndex;
    o["widthMM"] = WidthMM;
    o["alignment"] = Alignment;
    o["needSummary"] = NeedSummary;
    o["visible"] = Visible;
    o["needRMB"] = NeedRMB;
    return o;
}

void TTableColumn::FromJSON(const Json& obj)
{
    using namespace tplclamp;
    Title = ReadStr(obj, "title");
    FieldName = ReadStr(obj, "fieldName");
    TabIndex = ReadInt(obj, "tabIndex", 0);
    WidthMM = ReadInt(obj, "widthMM", 0, kSizeMin, kSizeMax);
    // Column alignment defaults to 2 (centre) where a text item's defaults to 0.
    Alignment = ReadInt(obj, "alignment", 2);
    NeedSummary = ReadBool(obj, "needSummary", false);
    Visible = ReadBool(obj, "visible", true);
    NeedRMB = ReadBool(obj, "needRMB", false);
}

Json TTableItem::ToJSON() const
{
    Json o = TTemplateItem::ToJSON();
    o["rows"] = Rows;
    o["cols"] = Cols;
    o["fontName"] = FontName.toStdString();
    o["fontSize"] = FontSize;
    o["fontColor"] = FontColor;
    o["fontStyle"] = FontStyle;
    o["alignment"] = Alignment;
    o["wordWrap"] = WordWrap;
    o["tableDataBinding"] = TableDataBinding.toStdString();
    o["fillEmptyRows"] = FillEmptyRows;
    Json cols = Json::array();
    for (const TTableColumn& c : Columns)
        cols.push_back(c.ToJSON());
    o["columns"] = std::move(cols);
    return o;
}

bool TTableItem::FromJSON(const Json& obj, QString* error)
{
    using namespace tplclamp;
    TTemplateItem::FromJSON(obj, error);
    Rows = ReadInt(obj, "rows", 0, 0, kRowsMax);
    Cols = ReadInt(obj, "cols", 0, 0, kColsMax);
    // A table's defaults differ from a text item's: the font is "Arial" rather than empty, and
    // word wrap is on.
    FontName = ReadStr(obj, "fontName", QStringLiteral("Arial"));
    FontSize = ReadInt(obj, "fontSize", 12, kFontMin, kFontMax);
    FontColor = ReadInt(obj, "fontColor", 0);
    FontStyle = ReadInt(obj, "fontStyle", 0) & 0xFF;
    Alignment = ReadInt(obj, "alignment", 2);
    WordWrap = ReadBool(obj, "wordWrap", true);
    // A stored table without this member reads as empty, not as the "sub" a new table starts with.
    TableDataBinding = ReadStr(obj, "tableDataBinding");
    FillEmptyRows = ReadBool(obj, "fillEmptyRows", false);
    // Clearing first means a re-read replaces the columns rather than appending to them. If
    // "columns" turns out bad below, the fields above are already set and the list stays empty.
    Columns.clear();
    auto it = obj.find("columns");
    if (it == obj.end() || !it->is_array()) {
        SetError(error, QStringLiteral("table item: \"columns\" is missing or not an array"));
        return false;
    }
    for (const Json& c : *it) {
        if (!c.is_object()) {
            SetError(error, QStringLiteral("table item: a column is not an object"));
            return false;
        }
        // This cut comes after the object check, so with 250 object columns the first 200 are kept
        // and the read succeeds. Element 201 is still checked as an object, and later elements are
        // not looked at.
        if (Columns.size() >= static_cast<size_t>(kColsMax))
            break;
        TTableColumn col;
        col.FromJSON(c);
        Columns.push_back(std::move(col));
    }
    return true;
}

bool TTableItem::NeedsSummaryRow() const
{
    // Any column asking for a total or for the money words needs the row, visible or not; an empty
    // column list gives false.
    for (const TTableColumn& c : Columns)
        if (c.NeedSummary || c.NeedRMB)
            return true;
    return false;
}

Json TImageItem::ToJSON() const
{
    Json o = TTemplateItem::ToJSON();
    o["filePath"] = FilePath.toStdString();
    o["stretch"] = Stretch;
    return o;
}

bool TImageItem::FromJSON(const Json& obj, QString* error)
{
    TTemplateItem::FromJSON(obj, error);
    FilePath = ReadStr(obj, "filePath");
    // Stretch and ShowText default to true when missing.
    Stretch = ReadBool(obj, "stretch", true);
    return true;
}

Json TBarcodeItem::ToJSON() const
{
    Json o = TTemplateItem::ToJSON();
    o["barcodeType"] = BarcodeType;
    o["content"] = Content.toStdString();
    o["showText"] = ShowText;
    return o;
}

bool TBarcodeItem::FromJSON(const Json& obj, QString* error)
{
    TTemplateItem::FromJSON(obj, error);
    // The barcode kind is not clamped, so any int is kept.
    BarcodeType = ReadInt(obj, "barcodeType", 0);
    Content = ReadStr(obj, "content");
    ShowText = ReadBool(obj, "showText", true);
    return true;
}

// ---- template

TTemplate::TTemplate(const TTemplate& other)
{
    *this = other;
}

TTemplate& TTemplate::operator=(const TTemplate& other)
{
    // The guard is needed because Items.clear() below would destroy the very items about to be
    // cloned.
    if (this == &other)
        return *this;
    Name = other.Name;
    PageWidthMM = other.PageWidthMM;
    PageHeightMM = other.PageHeightMM;
    PageMarginLeftMM = other.PageMarginLeftMM;
    PageMarginTopMM = other.PageMarginTopMM;
    PageMarginRightMM = other.PageMarginRightMM;
    PageMarginBottomMM = other.PageMarginBottomMM;
    PrintOffsetXMM = other.PrintOffsetXMM;
    PrintOffsetYMM = other.PrintOffsetYMM;
    BackgroundFilePath = other.BackgroundFilePath;
    PrintBackground = other.PrintBackground;
    Items.clear();
    Items.reserve(other.Items.size());
    for (const auto& it : other.Items)
        Items.push_back(it->Clone());
    Data = other.Data;
    return *this;
}

Json TTemplate::ToJSON() const
{
    Json o = Json::object();
    o["name"] = Name.toStdString();
    o["pageWidthMM"] = PageWidthMM;
    o["pageHeightMM"] = PageHeightMM;
    o["pageMarginLeftMM"] = PageMarginLeftMM;
    o["pageMarginTopMM"] = PageMarginTopMM;
    o["pageMarginRightMM"] = PageMarginRightMM;
    o["pageMarginBottomMM"] = PageMarginBottomMM;
    o["printOffsetXMM"] = PrintOffsetXMM;
    o["printOffsetYMM"] = PrintOffsetYMM;
    o["backgroundFilePath"] = BackgroundFilePath.toStdString();
    o["printBackground"] = PrintBackground;
    Json items = Json::array();
    for (const auto& it : Items)
        items.push_back(it->ToJSON());
    o["items"] = std::move(items);
    return o;
}

bool TTemplate::FromJSON(const Json& obj, QString* error)
{
    using namespace tplclamp;
    // A non-object is rejected before any field is touched.
    if (!obj.is_object()) {
        SetError(error, QStringLiteral("template: not a JSON object"));
        return false;
    }
    Name = ReadStr(obj, "name");
    // Missing page sizes give A4 (210 by 297 mm); given sizes are clamped to 1..2000.
    PageWidthMM = ReadInt(obj, "pageWidthMM", 210, kPageMin, kPageMax);
    PageHeightMM = ReadInt(obj, "pageHeightMM", 297, kPageMin, kPageMax);
    PageMarginLeftMM = ReadInt(obj, "pageMarginLeftMM", 0, kShiftMin, kShiftMax);
    PageMarginTopMM = ReadInt(obj, "pageMarginTopMM", 0, kShiftMin, kShiftMax);
    PageMarginRightMM = ReadInt(obj, "pageMarginRightMM", 0, kShiftMin, kShiftMax);
    PageMarginBottomMM = ReadInt(obj, "pageMarginBottomMM", 0, kShiftMin, kShiftMax);
    PrintOffsetXMM = ReadInt(obj, "printOffsetXMM", 0, kShiftMin, kShiftMax);
    PrintOffsetYMM = ReadInt(obj, "printOffsetYMM", 0, kShiftMin, kShiftMax);
    BackgroundFilePath = ReadStr(obj, "backgroundFilePath");
    PrintBackground = ReadBool(obj, "printBackground", false);

    auto items = obj.find("items");
    if (items == obj.end() || !items->is_array()) {
        SetError(error, QStringLiteral("template: \"items\" is missing or not an array"));
        return false;
    }
    for (const Json& e : *items) {
        // The cap counts Items as a whole, including items present before this call because Items
        // is not cleared. Once 5000 items are held, the remaining elements are skipped without
        // error.
        if (Items.size() >= kItemsMax)
            break;
        if (!e.is_object()) {
            SetError(error, QStringLiteral("template: an item is not an object"));
            return false;
        }
        // A missing or non-string "type" reads as "text". ItemTypeFromName only returns the four
        // kinds, so NewTemplateItem never gives null here.
        auto item = NewTemplateItem(ItemTypeFromName(ReadStr(e, "type", QStringLiteral("text"))));
        // The failing item is dropped, while items appended earlier stay.
        if (!item->FromJSON(e, error))
            return false;
        Items.push_back(std::move(item));
    }
    return true;
}

std::string TTemplate::ToText() const
{
    return qv::WriteTemplateText(ToJSON());
}

bool TTemplate::FromText(const std::string& text, QString* error)
{
    Json j;
    // ParseJson's default depth limit applies to stored templates as well.
    if (!qv::ParseJson(text, j)) {
        SetError(error, QStringLiteral("Template is not JSON or nests too deep"));
        return false;
    }
    return FromJSON(j, error);
}

bool TTemplate::SetData(const std::string& text, QString* error)
{
    // Data is cleared first, so every failing path below also leaves no data.
    Data.reset();
    // A text that TrimCtl trims to nothing counts as blank and succeeds with no data.
    if (qv::TrimCtl(text).empty())
        return true;
    Json j;
    if (!qv::ParseJson(text, j)) {
        SetError(error, QStringLiteral("Data is not JSON or nests too deep"));
        return false;
    }
    if (!j.is_object()) {
        SetError(error, QStringLiteral("Data must be a JSON Object"));
        return false;
    }
    Data = std::move(j);
    return true;
}
