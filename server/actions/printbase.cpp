// The base print templates: a plain A4 bill per type, the same layout for all four, bound to the print data
// the bill editor writes ("main" header captions, "sub" lines keyed by the grid's column titles).
#include "core/billtypes.h"
#include "core/json.h"
#include "server/actions/print.h"

namespace qvs {

namespace {

using qv::Json;

// The codes written to every "alignment" field in this file.
enum Align { kLeft = 0, kRight = 1, kCentre = 2 };

// Every item is placed and sized in whole millimetres through xmm, ymm, wmm and hmm.
Json Item(const char* type, int x, int y, int w, int h)
{
    Json j = Json::object();
    j["type"] = type;
    j["xmm"] = x;
    j["ymm"] = y;
    j["wmm"] = w;
    j["hmm"] = h;
    return j;
}

struct TextStyle
{
    int size = 10;
    int style = 0; // 1 bold
    int align = kLeft;
    bool wrap = false;
};

// Every text item has the same font, colour 0 and no borders; only size, style, alignment and
// wrapping vary.
Json Text(int x, int y, int w, int h, const std::string& text, const TextStyle& s = {})
{
    Json j = Item("text", x, y, w, h);
    j["text"] = text;
    j["fontName"] = "微软雅黑";
    j["fontSize"] = s.size;
    j["fontColor"] = 0;
    j["fontStyle"] = s.style;
    j["alignment"] = s.align;
    j["wordWrap"] = s.wrap;
    j["borderLeft"] = false;
    j["borderTop"] = false;
    j["borderRight"] = false;
    j["borderBottom"] = false;
    return j;
}

// `sum` is written as needSummary and `capitals` as needRMB for each column.
struct Column
{
    const char* title; // the grid's column title, also the key of the line in the print data
    int widthMM; // 0: takes what the others leave
    int align;
    bool sum;
    bool capitals;
};

// The height is rows × rowMM, for example 24 × 8 = 192 mm. The fixed widths add up to 152 mm, so
// in a 186 mm table the name column (width 0) gets the remaining 34 mm.
Json LinesTable(int x, int y, int w, int rows, int rowMM)
{
    static const Column kColumns[] = {
        { "序号", 10, kCentre, false, false },
        { "商品编码", 24, kLeft, false, false },
        { "商品名称", 0, kLeft, false, false },
        { "规格", 22, kLeft, false, false },
        { "单位", 12, kCentre, false, false },
        { "数量", 18, kRight, true, false },
        { "单价", 20, kRight, false, false },
        { "金额", 24, kRight, true, true },
        { "备注", 22, kLeft, false, false },
    };
    Json j = Item("table", x, y, w, rows * rowMM);
    j["rows"] = rows;
    j["cols"] = static_cast<int>(std::size(kColumns));
    j["fontName"] = "微软雅黑";
    j["fontSize"] = 9;
    j["fontColor"] = 0;
    j["fontStyle"] = 0;
    j["alignment"] = kCentre;
    j["wordWrap"] = true;
    j["tableDataBinding"] = "sub";
    // Blank rows pad the table to its full row count.
    j["fillEmptyRows"] = true;
    Json cols = Json::array();
    int index = 0;
    for (const Column& c : kColumns) {
        Json col = Json::object();
        col["title"] = c.title;
        // fieldName equals the title because the print data's sub lines are keyed by the grid's
        // column titles.
        col["fieldName"] = c.title;
        col["tabIndex"] = index++;
        col["widthMM"] = c.widthMM;
        col["alignment"] = c.align;
        col["needSummary"] = c.sum;
        col["visible"] = true;
        col["needRMB"] = c.capitals;
        cols.push_back(std::move(col));
    }
    j["columns"] = std::move(cols);
    return j;
}

Json BaseTemplate(const qv::BillTypeInfo& t)
{
    const std::string party = t.purchase ? "供应商" : "客户";
    // Content spans 12 to 198 mm across the 210 mm page, and col 62 is a third of 186, giving
    // three fields per row.
    const int left = 12, width = 186, col = 62;
    Json items = Json::array();

    TextStyle title;
    title.size = 20;
    title.style = 1;
    title.align = kCentre;
    items.push_back(Text(left, 10, width, 12, t.title, title));

    TextStyle field;
    // Each {main.…} placeholder is filled from the print data's main header captions.
    items.push_back(Text(left, 25, col, 7, "单据编号：{main.单据编号}"));
    items.push_back(Text(left + col, 25, col, 7, "单据日期：{main.单据日期}"));
    items.push_back(Text(left + 2 * col, 25, col, 7, "业务员：{main.业务员}"));
    items.push_back(Text(left, 32, 2 * col, 7, party + "：{main.往来单位}"));
    items.push_back(Text(left + 2 * col, 32, col, 7, "联系人：{main.联系人}"));
    items.push_back(Text(left, 39, col, 7, "电话：{main.电话}"));
    TextStyle address = field;
    address.wrap = true;
    items.push_back(Text(left + col, 39, 2 * col, 7, "地址：{main.地址}", address));

    const int tableTop = 49, rows = 24, rowMM = 8;
    items.push_back(LinesTable(left, tableTop, width, rows, rowMM));

    // below = 49 + 24 × 8 + 4 = 245 mm. The remark sits at 253 mm and the signature row at 267 mm,
    // ending at 274 mm, within the 297 mm page.
    const int below = tableTop + rows * rowMM + 4;
    // 186 / 4 truncates to 46, so the last cell gets 186 − 138 = 48 mm and the row spans the full
    // width.
    const int quarter = width / 4;
    items.push_back(Text(left, below, quarter, 7, "本单合计：{main.本单合计}"));
    items.push_back(Text(left + quarter, below, quarter, 7, "历史欠款：{main.历史欠款}"));
    // The caption is itself a placeholder, so the data decides what this amount is called.
    items.push_back(Text(left + 2 * quarter, below, quarter, 7, "{main.收付款}：{main.本单收款}"));
    items.push_back(Text(left + 3 * quarter, below, width - 3 * quarter, 7, "累计欠款：{main.累计欠款}"));
    TextStyle remark = field;
    remark.wrap = true;
    items.push_back(Text(left, below + 8, width, 10, "备注：{main.备注}", remark));

    const int signTop = below + 22;
    items.push_back(Text(left, signTop, col, 7, "制单人：{main.制单人}"));
    items.push_back(Text(left + col, signTop, col, 7, "经手人："));
    items.push_back(Text(left + 2 * col, signTop, col, 7, party + "签收："));

    Json root = Json::object();
    root["name"] = t.title;
    // A4 portrait with zero margins and no offset, since every item carries its own position.
    root["pageWidthMM"] = 210;
    root["pageHeightMM"] = 297;
    root["pageMarginLeftMM"] = 0;
    root["pageMarginTopMM"] = 0;
    root["pageMarginRightMM"] = 0;
    root["pageMarginBottomMM"] = 0;
    root["printOffsetXMM"] = 0;
    root["printOffsetYMM"] = 0;
    root["backgroundFilePath"] = "";
    root["printBackground"] = false;
    root["items"] = std::move(items);
    return root;
}

} // namespace

std::string BaseTemplateText(std::string_view billType)
{
    const qv::BillTypeInfo* t = qv::FindBillType(billType);
    // An unknown key gives an empty string rather than an error.
    return t ? qv::DumpJson(BaseTemplate(*t)) : std::string();
}

} // namespace qvs
