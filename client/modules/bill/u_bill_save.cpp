// The bill editor's company choice, line check and save. Whether to print after the save travels with its
// request; both save buttons are held from the post until the reply, "保存并打印" also while printing.
#include <QDateEdit>
#include <QLineEdit>

#include "app/msgbox.h"
#include "app/u_data.h"
#include "controls/myspbutton.h"
#include "core/billtypes.h"
#include "modules/bill/billlines.h"
#include "modules/bill/u_bill.h"
#include "modules/catalog/u_companypick.h"
#include "net/savekey.h"

using qv::Json;

namespace {

bool IsOk(const Json& j)
{
    return qv::JsonStr(j, "ret") == "200";
}

QString Msg(const Json& j, const char* def)
{
    const QString m = QString::fromStdString(qv::JsonStr(j, "msg"));
    return m.isEmpty() ? QString::fromUtf8(def) : m;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Company

std::unique_ptr<Json> Tf_bill::PickCompany()
{
    Tf_companypick dlg(this);
    return dlg.Execute(this);
}

void Tf_bill::btn_pickcomClick()
{
    std::unique_ptr<Json> com = PickCompany();
    if (!com)
        return;
    auto s = [&com](const char* k) { return QString::fromStdString(qv::JsonStr(*com, k)); };
    edt_company->setText(s("name"));
    edt_receiver->setText(s("contact"));
    edt_tel->setText(s("phone"));
    edt_address->setText(s("address"));
    RememberCompanyDetails();
    FPaid = 0;
    QueryDebt();
}

void Tf_bill::RememberCompanyDetails()
{
    FDetailsFor = edt_company->text().trimmed();
    FDetailsFilled[0] = edt_receiver->text();
    FDetailsFilled[1] = edt_tel->text();
    FDetailsFilled[2] = edt_address->text();
}

void Tf_bill::CompanyTextChanged()
{
    // A bill must never print one company's name with another's contact details.
    if (FDetailsFor.isEmpty() || edt_company->text().trimmed() == FDetailsFor)
        return;
    QLineEdit* boxes[] = { edt_receiver, edt_tel, edt_address };
    for (int i = 0; i < 3; ++i)
        if (boxes[i]->text() == FDetailsFilled[i])
            boxes[i]->clear();
    FDetailsFor.clear();
}

// ---------------------------------------------------------------------------------------------------------
// Check and save

bool Tf_bill::ValidateLines(Json& items)
{
    SyncLinesFromGrid();
    qv::bill::LinesCheck c = qv::bill::CheckLines(FLines);
    if (!c.message.isEmpty()) {
        qv::ShowInfo(this, c.message);
        if (c.row > 0)
            GoToRowStart(c.row);
        return false;
    }
    if (edt_company->text().trimmed().isEmpty()) {
        qv::ShowInfo(this, QString::fromUtf8("请先选择往来单位"));
        edt_company->setFocus();
        return false;
    }
    items = std::move(c.items);
    return true;
}

void Tf_bill::SaveBill(bool print)
{
    if (FEnterLookup) {
        // The code just entered is still being looked up: the save waits for it, in the order it was asked.
        HoldSave(print);
        return;
    }
    if (FSaveInFlight || FDetailInFlight || (print && FPrintBusy))
        return;
    const auto& t = qv::BillTypeOrDefault(FBillType.toStdString());
    if (!qv::CheckPermission(QString::fromUtf8(t.group), FBillUid.isEmpty() ? "add" : "edit", this))
        return;
    Json items;
    if (!ValidateLines(items))
        return;

    qv::bill::BillHeader h;
    h.uid = FBillUid;
    h.type = FBillType;
    h.billNo = edt_billno->text().trimmed();
    h.billDate = edt_date->date();
    h.company = edt_company->text().trimmed();
    h.receiver = edt_receiver->text().trimmed();
    h.tel = edt_tel->text().trimmed();
    h.address = edt_address->text().trimmed();
    h.salesman = edt_salesman->text().trimmed();
    h.remark = edt_remark->text().trimmed();
    for (int i = 0; i < 5; ++i)
        h.ext[i] = edt_ext[i]->text().trimmed();
    const bool autoGoods = t.autoGoods && SettingsIni() && SettingsIni()->ReadBool("myset", "rkgoodset", false);
    QStringList params = qv::bill::SaveParams(h, items, autoGoods);
    // Every try of this bill's first save carries the same key, so a repeat after a lost reply saves nothing
    // twice; the server ignores it once the bill has its uid.
    if (FSaveKey.isEmpty())
        FSaveKey = qv::NewSaveKey();
    params << "save_key=" + FSaveKey << ApiTokenParam() << ApiTimeParam() << ApiTickParam();

    FSaveInFlight = true;
    // A save that prints is a print action from its post: no other one starts meanwhile.
    if (print)
        FPrintBusy = true;
    UpdateSaveButtons();
    // Whether to print travels with this request: a request that never answers leaves nothing behind.
    PostTracked(
        params, [this, print](const QString& reply) { OnSaveReply(reply, print); },
        [this, print] {
            FSaveInFlight = false;
            if (print)
                FPrintBusy = false;
            UpdateSaveButtons();
        });
}

void Tf_bill::OnSaveReply(const QString& reply, bool print)
{
    FSaveInFlight = false;
    if (print)
        FPrintBusy = false;
    UpdateSaveButtons();
    Json j;
    if (!qv::ParseJson(reply.toStdString(), j) || !j.is_object()) {
        qv::ShowInfo(this, QString::fromUtf8("保存失败"));
        return;
    }
    if (!IsOk(j)) {
        qv::ShowInfo(this, Msg(j, "保存失败"));
        return;
    }
    if (j.contains("data") && j["data"].is_object()) {
        const QString uid = QString::fromStdString(qv::JsonStr(j["data"], "bill_uid")).trimmed();
        const QString no = QString::fromStdString(qv::JsonStr(j["data"], "bill_no")).trimmed();
        if (!uid.isEmpty()) {
            FBillUid = uid;
            FPaidUnsaved = 0; // the payments now belong to a stored bill
        }
        if (!no.isEmpty())
            edt_billno->setText(no);
    }
    if (print) {
        // The preview of the saved bill follows, then a new bill; a template that cannot be had leaves the
        // saved bill here with its uid, so a further save updates it.
        LoadTemplate("printsave");
        return;
    }
    qv::ShowInfo(this, Msg(j, "保存成功"));
    NewBill();
}

void Tf_bill::SaveFromKeyboard()
{
    if (btn_save_top->isEnabled())
        SaveBill(false);
}

void Tf_bill::UpdateSaveButtons()
{
    // Held from the post of a save until its reply, and while a bill is being loaded.
    const bool enable = !FSaveInFlight && !FDetailInFlight;
    btn_save_top->setEnabled(enable);
    btn_print1->setEnabled(enable && !FPrintBusy);
    btn_money->setEnabled(!FDetailInFlight); // a payment needs the bill's total and company
}

void Tf_bill::PostTracked(const QStringList& params, TReplyEvent onReply, std::function<void()> onDropped)
{
    // The request layer drops a request equal to one sent within the last second without any reply; the only
    // sign of it is "end" without "star". The buttons held for the reply are given back then.
    QPointer<Tf_bill> self(this);
    auto started = std::make_shared<bool>(false);
    const QString url = sysmain() ? sysmain()->ApiUrl : QString();
    SignAndPostRequest(
        url, nullptr, params, this, std::move(onReply), [self, started, onDropped](const QString& status) {
            if (f_data)
                f_data->RequestStatus(status);
            if (status == "star")
                *started = true;
            else if (status == "end" && !*started && self && onDropped)
                onDropped();
        });
}
