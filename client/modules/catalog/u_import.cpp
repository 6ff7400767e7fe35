/*
 * Runs a spreadsheet import for a page, one batch at a time. Run checks the permission and finds
 * or creates the page's TSheetImport. It reads the rows through the chosen kind's header lines,
 * refuses more than MaxRows, asks for confirmation and posts the batch. It keeps the kind and
 * reload callback on the object because the reply comes later. The reply reaches OnImportReply
 * only while the object lives. OnImportReply clears the busy flag, shows a failure or a summary,
 * then reloads. The object is a QObject child of the page, so it goes away with it and is found
 * again by name.
 */
#include "modules/catalog/u_import.h"

#include <QPointer>
#include <QWidget>

#include "app/msgbox.h"
#include "app/spreadsheet.h"
#include "app/u_data.h"
#include "modules/common/pagedlistpage.h"
#include "net/xhttp.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// The texts that differ by kind: the file dialog's title, the tail of the confirmation question,
// the request's action line and the middle of the summary.
struct KindTexts
{
    const char* dialogTitle;
    const char* confirmTail;
    const char* action;
    const char* summaryMiddle;
};

const KindTexts& Texts(TSheetImport::Kind kind)
{
    static const KindTexts goods { "请选择要导入的商品Excel表格",
        " 行数据，确定导入吗？(名称+规格或编码重复的将自动跳过)", "s=Xgoods.batchSave", " 条，重复跳过 " };
    static const KindTexts companies { "请选择要导入的往来单位Excel表格", " 行数据，确定导入吗？(名称重复的将自动跳过)",
        "s=Xjcom.batchSave", " 条，同名跳过 " };
    return kind == TSheetImport::Goods ? goods : companies;
}

// A member read as a whole number, 0 when it is not one.
int IntMember(const qv::Json& obj, const char* key)
{
    bool ok = false;
    const int v = QString::fromStdString(qv::JsonStr(obj, key, "0")).toInt(&ok);
    return ok ? v : 0;
}

// How many failure messages SummaryText lists before it ends the list with "...".
constexpr int kFailLinesShown = 20;

} // namespace

TSheetImport::TSheetImport(QWidget* page)
    : QObject(page)
{
    // Of looks the object up by this name, so the two must match.
    setObjectName("sheetImport");
}

QWidget* TSheetImport::page() const
{
    // The page is the parent given in the constructor; qobject_cast yields null if the parent is
    // not a widget.
    return qobject_cast<QWidget*>(parent());
}

TSheetImport* TSheetImport::Of(QWidget* page)
{
    // Direct children only, so an import object made for a widget inside this page is not taken as
    // this page's.
    return page ? page->findChild<TSheetImport*>("sheetImport", Qt::FindDirectChildrenOnly) : nullptr;
}

QStringList TSheetImport::GoodsHeaderLines(const TExtFieldCfgArr& itemFields)
{
    QStringList lines {
        U("编码=code"),
        U("商品编码=code"),
        U("名称=name"),
        U("商品名称=name"),
        U("规格=spec"),
        U("规格型号=spec"),
        U("单位=unit"),
        U("分类=category"),
        U("类别=category"),
        U("条码=barcode"),
        U("条形码=barcode"),
        U("进价=cost_price"),
        U("进货价=cost_price"),
        U("成本价=cost_price"),
        U("售价=sale_price"),
        U("销售价=sale_price"),
        U("零售价=sale_price"),
        U("备注=remark"),
        U("说明=remark"),
    };
    // Custom field i maps to key "ext" + (i + 1), whether it is shown or not, since Visible is not
    // read here.
    for (size_t i = 0; i < itemFields.size(); ++i) {
        const QString title = itemFields[i].Title.trimmed();
        // A line splits at its first "=": a title holding one would map a header cut short to a wrong key.
        if (!title.isEmpty() && !title.contains('='))
            lines << title + "=ext" + QString::number(i + 1);
    }
    return lines;
}

QStringList TSheetImport::CompanyHeaderLines()
{
    return {
        U("名称=name"),
        U("单位名称=name"),
        U("往来单位=name"),
        U("往来单位名称=name"),
        U("联系人=contact"),
        U("联络人=contact"),
        U("电话=phone"),
        U("联系电话=phone"),
        U("手机=phone"),
        U("手机号=phone"),
        U("地址=address"),
        U("单位地址=address"),
        U("备注=remark"),
        U("说明=remark"),
    };
}

QString TSheetImport::SummaryText(Kind kind, const qv::Json& data)
{
    // With "ok" 5 and "skip" 2 the text reports 5 added and 2 skipped; a member that is not a
    // whole number counts as 0.
    QString text = U("导入完成：新增 ") + QString::number(IntMember(data, "ok")) + U(Texts(kind).summaryMiddle)
        + QString::number(IntMember(data, "skip")) + U(" 条");
    if (!data.is_object())
        return text;
    auto fail = data.find("fail");
    if (fail == data.end() || !fail->is_array() || fail->empty())
        return text;
    // The total adds "fail_more", failures the server counted but did not list: 30 listed and
    // fail_more 12 give 42, yet at most 20 messages follow.
    text += U("，失败 ") + QString::number(int(fail->size()) + IntMember(data, "fail_more")) + U(" 条：");
    int shown = 0;
    for (const qv::Json& e : *fail) {
        // The "..." appears only when a 21st entry exists; exactly 20 entries are all shown
        // without it.
        if (shown == kFailLinesShown) {
            text += "\n...";
            break;
        }
        text += "\n" + QString::fromStdString(qv::JsonStr(e, "msg"));
        ++shown;
    }
    return text;
}

void TSheetImport::Run(QWidget* page, Kind kind, const TExtFieldCfgArr& itemFields, std::function<void()> reload)
{
    // A null page or a refused permission ends the import before any object is made or dialog
    // shown.
    if (!page || !qv::CheckPermission("jc", "add", page))
        return;
    TSheetImport* imp = Of(page);
    if (!imp)
        imp = new TSheetImport(page);
    // The batch in flight answers first; a second one would only come back as skipped duplicates.
    if (imp->m_busy)
        return;

    const KindTexts& t = Texts(kind);
    const QStringList header = kind == Goods ? GoodsHeaderLines(itemFields) : CompanyHeaderLines();
    std::optional<qv::Json> rows = ImportExcelSheet(page, U(t.dialogTitle), header);
    // An empty optional ends the import here with no message of its own.
    if (!rows)
        return;
    const int count = int(rows->size());
    // Checked before the confirmation so the user is told to split the sheet instead of being
    // asked to confirm a batch that would be refused.
    if (count > MaxRows) {
        qv::ShowInfo(page,
            U("单次最多导入 ") + QString::number(MaxRows) + U(" 条，当前共 ") + QString::number(count)
                + U(" 条，请分批导入。"));
        return;
    }
    if (!qv::AskYesNo(page, U("共读取 ") + QString::number(count) + U(t.confirmTail)))
        return;

    // All rows go as one JSON text in "items"; the action line comes from the kind's texts.
    const QStringList params { U(t.action), "items=" + QString::fromStdString(qv::DumpJson(*rows)), ApiTokenParam(),
        ApiTimeParam(), ApiTickParam() };
    imp->m_kind = kind;
    imp->m_reload = std::move(reload);
    imp->m_busy = true;
    QPointer<TSheetImport> self(imp);
    // When PostTracked reports the request as not sent, no reply will come, so busy is cleared
    // here; otherwise the page could never import again.
    if (!qv::PostTracked(imp, params, [self](const QString& reply) {
            if (self)
                self->OnImportReply(reply);
        }))
        imp->m_busy = false;
}

void TSheetImport::OnImportReply(const QString& reply)
{
    // Cleared first, whatever the reply holds, so the page can start another import.
    m_busy = false;
    qv::Json j;
    // A reply that does not parse, or is not an object, reads as an empty object and so takes the
    // failure path with the default message.
    if (!qv::ParseJson(reply.toStdString(), j) || !j.is_object())
        j = qv::Json::object();
    const QString msg = QString::fromStdString(qv::JsonStr(j, "msg"));
    if (qv::JsonStr(j, "ret") != "200") {
        qv::ShowInfo(page(), msg.isEmpty() ? U("导入失败") : msg);
        return;
    }
    auto data = j.find("data");
    // Without a "data" member only the server's message is shown, and it may be empty.
    if (data == j.end() || data->is_null())
        qv::ShowInfo(page(), msg);
    else
        qv::ShowInfo(page(), SummaryText(m_kind, *data));
    // The reload runs only after a reply with "ret" 200, once its message has been shown.
    if (m_reload)
        m_reload();
}

void ImportGoodsFromExcel(QWidget* page, const TExtFieldCfgArr& itemFields, std::function<void()> reloadFirstPage)
{
    TSheetImport::Run(page, TSheetImport::Goods, itemFields, std::move(reloadFirstPage));
}

void ImportCompaniesFromExcel(QWidget* page, std::function<void()> reloadFirstPage)
{
    // Companies pass an empty field array; Run reads it only for goods.
    TSheetImport::Run(page, TSheetImport::Companies, TExtFieldCfgArr {}, std::move(reloadFirstPage));
}
