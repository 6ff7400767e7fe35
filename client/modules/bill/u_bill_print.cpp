// The bill editor's print templates: the settings menu's print items, fetching the bill type's template,
// the print data, the designer's result stored back, and the preview after "保存并打印". One print action
// at a time: while a template request or save is pending, or a print dialog is open, another is ignored.
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>

#include "app/msgbox.h"
#include "app/u_data.h"
#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "core/billtypes.h"
#include "core/numfmt.h"
#include "modules/bill/billgridview.h"
#include "modules/bill/billlines.h"
#include "modules/bill/billprintdata.h"
#include "modules/bill/u_bill.h"
#include "templates/template_interface.h"
#include "templates/template_print_component.h"
#include "templates/template_printing.h"

using qv::Json;

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

QString Money(double x)
{
    return QString::fromStdString(qv::FormatMoney(x));
}

} // namespace

// Builds the form's template printer and the settings menu's four print items. Each handler is
// named after its position: items 0 to 3. Every handler is wrapped by guarded.
void Tf_bill::SetupPrintMenu()
{
    TemplatePrinter1 = new TTemplatePrinter(this);
    TMyPopItems* items = pop_set->Items();
    // Turns a member-function pointer into a callable that runs that function on this form inside
    // qv::RunGuarded.
    auto guarded
        = [this](void (Tf_bill::*f)()) { return [this, f] { qv::RunGuarded(this, [this, f] { (this->*f)(); }); }; };
    items->Add(U("自定义字段"), guarded(&Tf_bill::pop_setItems0Click));
    // Designing needs the designer; until it is installed the item is shown but not offered.
    items->Add(U("自定义打印模板"), guarded(&Tf_bill::pop_setItems1Click))->Enabled = TTemplateManager::HasDesigner();
    items->Add(U("恢复默认模板"), guarded(&Tf_bill::pop_setItems2Click));
    items->Add(U("打印预览"), guarded(&Tf_bill::pop_setItems3Click));
}

bool Tf_bill::AdminOnly()
{
    // A missing sysmain counts as not admin, which shows the notice and refuses.
    if (sysmain() && sysmain()->IsAdmin())
        return true;
    qv::ShowInfo(this, U("【该功能仅限管理员操作】，请联系您的账本管理员。"));
    return false;
}

void Tf_bill::pop_setItems1Click()
{
    // The busy check comes first, so while an action is pending a non-admin sees no notice either.
    if (FPrintBusy || !AdminOnly())
        return;
    LoadTemplate("design");
}

void Tf_bill::pop_setItems2Click()
{
    if (FPrintBusy || !AdminOnly())
        return;
    const QString title = QString::fromUtf8(qv::BillTypeOrDefault(FBillType.toStdString()).title);
    if (!qv::AskYesNo(this, U("确定将“") + title + U("”模板恢复为初始模板吗？初始化模板后可以重新设计模板。")))
        return;
    // The reset reply goes through OnTemplateReply like a fetch, so the server's returned template
    // is loaded into the printer. RunPrintAction("reset") then only reports it.
    PostTemplateRequest("reset", "Xprint.tplReset");
}

void Tf_bill::pop_setItems3Click()
{
    // There is no admin check for preview. While busy, PostTemplateRequest ignores the request.
    LoadTemplate("preview");
}

void Tf_bill::LoadTemplate(const QString& action)
{
    PostTemplateRequest(action, "Xprint.tplGet");
}

void Tf_bill::SetPrintBusy(bool busy)
{
    FPrintBusy = busy;
    // Every change of the flag goes through here, so the "保存并打印" button is held for as long as a
    // print action is pending.
    UpdateSaveButtons();
}

void Tf_bill::PostTemplateRequest(const QString& action, const QString& api)
{
    if (FPrintBusy)
        return;
    FPrintAction = action;
    // Busy is set before the post. It is cleared by the reply, or by the drop callback when the
    // request layer drops a duplicate without sending it.
    SetPrintBusy(true);
    // The action travels with its request, so a reply never runs another request's action.
    PostTracked(
        { "s=" + api, "tpl_key=" + FBillType, ApiTokenParam(), ApiTimeParam(), ApiTickParam() },
        [this, action](const QString& reply) { OnTemplateReply(reply, action); }, [this] { SetPrintBusy(false); });
}

void Tf_bill::OnTemplateReply(const QString& reply, const QString& action)
{
    qv::RunGuarded(this, [&] {
        Json j;
        if (!qv::ParseJson(reply.toStdString(), j) || !j.is_object()) {
            qv::ShowInfo(this, U("加载打印模板失败"));
            return;
        }
        if (qv::JsonStr(j, "ret") != "200") {
            const QString msg = QString::fromStdString(qv::JsonStr(j, "msg"));
            qv::ShowInfo(this, msg.isEmpty() ? U("加载打印模板失败") : msg);
            return;
        }
        auto data = j.find("data");
        if (data == j.end() || !data->is_object()) {
            qv::ShowInfo(this, U("加载打印模板失败"));
            return;
        }
        auto tpl = data->find("template");
        // A missing or non-string template leaves TemplateJSON empty, and RunPrintAction reports
        // that instead of running.
        TemplatePrinter1->TemplateJSON
            = tpl != data->end() && tpl->is_string() ? QString::fromStdString(tpl->get<std::string>()) : QString();
        RunPrintAction(action);
    });
    // A design that was accepted starts a save, and FTemplateSaving keeps busy on until the save's
    // reply or its drop clears both flags.
    if (!FTemplateSaving)
        SetPrintBusy(false);
}

void Tf_bill::RunPrintAction(const QString& action)
{
    // Checked for every action, reset included. On a printsave the saved bill then stays open with
    // its uid.
    if (TemplatePrinter1->TemplateJSON.trimmed().isEmpty()) {
        qv::ShowInfo(this, U("打印模板为空，请点“恢复模板”重置"));
        return;
    }
    const QString title = QString::fromUtf8(qv::BillTypeOrDefault(FBillType.toStdString()).title);
    if (action == "design") {
        // The designer gets the current bill's data so it can show real field values. The template
        // is saved only when Design returns true.
        TemplatePrinter1->DataJSON = BuildPrintData();
        if (TemplatePrinter1->Design())
            SaveTemplate(TemplatePrinter1->TemplateJSON);
        return;
    }
    if (action == "reset") {
        qv::ShowInfo(this, title + U(" 打印模板已恢复为基础模板"));
        return;
    }
    if (edt_company->text().trimmed().isEmpty()) {
        qv::ShowInfo(this, U("请先选择往来单位"));
        return;
    }
    TemplatePrinter1->DataJSON = BuildPrintData();
    TemplatePrinter1->Preview();
    if (action == "printsave")
        NewBill();
    FocusWhereTypingGoesOn();
}

void Tf_bill::SaveTemplate(const QString& text)
{
    // An empty result leaves FTemplateSaving false, so OnTemplateReply clears busy as usual.
    if (text.trimmed().isEmpty())
        return;
    FTemplateSaving = true;
    PostTracked(
        { "s=Xprint.tplSave", "tpl_key=" + FBillType, "template=" + text, ApiTokenParam(), ApiTimeParam(),
            ApiTickParam() },
        [this](const QString& reply) { OnTemplateSaveReply(reply); },
        [this] {
            FTemplateSaving = false;
            SetPrintBusy(false);
        });
}

void Tf_bill::OnTemplateSaveReply(const QString& reply)
{
    // The flags are cleared before parsing, so even an unreadable reply frees the print buttons.
    FTemplateSaving = false;
    SetPrintBusy(false);
    qv::RunGuarded(this, [&] {
        Json j;
        const bool parsed = qv::ParseJson(reply.toStdString(), j) && j.is_object();
        if (parsed && qv::JsonStr(j, "ret") == "200") {
            qv::ShowInfo(
                this, QString::fromUtf8(qv::BillTypeOrDefault(FBillType.toStdString()).title) + U(" 打印模板已保存"));
            return;
        }
        const QString msg = parsed ? QString::fromStdString(qv::JsonStr(j, "msg")) : QString();
        qv::ShowInfo(this, msg.isEmpty() ? U("保存打印模板失败") : msg);
    });
}

QString Tf_bill::BuildPrintData()
{
    // The grid is copied into FLines first, so the total matches what is on screen.
    SyncLinesFromGrid();
    const double total = qv::bill::BillTotal(FLines);
    // Left empty while the debt of the company in the box is not known: never another company's debt.
    const std::optional<double> debt = ShownDebt();
    const auto& t = qv::BillTypeOrDefault(FBillType.toStdString());
    auto caption = [this](const char* name) {
        // Captions are looked up by object name. A missing label gives an empty caption but still
        // keeps its value.
        const QLabel* l = findChild<QLabel*>(name);
        return l ? l->text() : QString();
    };

    qv::bill::PrintDataInput in;
    in.header = {
        { lab_no_label->text(), edt_billno->text() },
        { lab_date_label->text(), edt_date->date().toString("yyyy-MM-dd") },
        { caption("Label1"), edt_company->text() },
        { caption("Label2"), edt_receiver->text() },
        { caption("Label4"), edt_tel->text() },
        { caption("Label5"), edt_address->text() },
        { caption("Label7"), edt_salesman->text() },
        { caption("Label11"), edt_remark->text() },
        { caption("Label14"), lab_maker->text() },
        { U("本单合计"), Money(total) },
        { U("历史欠款"), debt ? Money(*debt) : QString() },
        { U("本单收款"), Money(FPaid) },
        { U("收付款"), QString::fromUtf8(t.paidCaption) },
        { U("累计欠款"), debt ? Money(total + *debt - FPaid) : QString() },
    };
    for (int i = 0; i < 5; ++i)
        in.header.emplace_back(lab_ext[i]->text(), edt_ext[i]->text());

    // The columns are listed in display order: p is a screen position, and columnIdAt gives the id
    // whose header text is taken.
    for (int p = 0; p < qv::bill::kColumnCount; ++p) {
        const int id = StringGrid1->columnIdAt(p);
        const QTableWidgetItem* hi = StringGrid1->horizontalHeaderItem(id);
        in.columns.push_back({ id, hi ? hi->text() : QString() });
    }
    // Each row holds its cells by column id, 0 to kColumnCount - 1, not by display position. Data
    // rows are read from row 1 to DataRowCount.
    for (int r = 1; r <= DataRowCount(); ++r) {
        QStringList row;
        for (int id = 0; id < qv::bill::kColumnCount; ++id)
            row << CellText(id, r);
        in.rows.push_back(std::move(row));
    }
    return QString::fromStdString(qv::DumpJson(qv::bill::BuildPrintData(in)));
}
