// The bill editor's company debt and payment: the company's previous debt asked of the server whenever a
// company is chosen, confirmed or typed in and left, and the payments of this bill recorded through the
// journal entry dialog. A debt is shown, and printed, only for the company in the box.
#include <QLineEdit>
#include <algorithm>

#include "core/billtypes.h"
#include "core/numfmt.h"
#include "modules/bill/billlines.h"
#include "modules/bill/u_bill.h"
#include "modules/finance/u_jzedit.h"

using qv::Json;

std::optional<double> Tf_bill::ShownDebt() const
{
    if (FDebtKnown && FDebtFor == edt_company->text().trimmed())
        return FDebt;
    return std::nullopt;
}

void Tf_bill::QueryDebt()
{
    const QString company = edt_company->text().trimmed();
    const int seq = ++FDebtSeq;
    FDebtAskedFor = company;
    if (company.isEmpty()) {
        FDebtShown = seq; // answers still on their way belong to a company that is gone
        FDebt = 0;
        FDebtKnown = true;
        FDebtFor.clear();
        UpdateSummary();
        return;
    }
    // Until this answer comes, the debt on screen would be another company's.
    FDebtKnown = false;
    UpdateSummary();
    // Quiet: a background look-up, no loading indicator.
    PostApiQuiet(this,
        { "s=Xbill.debt", "company_name=" + company, "type=" + FBillType, "bill_uid=" + FBillUid, ApiTokenParam(),
            ApiTimeParam(), ApiTickParam() },
        [this, seq, company](const QString& reply) { OnDebtReply(reply, seq, company); });
}

void Tf_bill::OnDebtReply(const QString& reply, int seq, const QString& company)
{
    // The debt of a company no longer in the box must not reach the bill or its print, nor an answer older
    // than the one shown (replies arrive in the server's order).
    if (seq < FDebtShown || company != edt_company->text().trimmed())
        return;
    Json j;
    bool answered = false;
    if (qv::ParseJson(reply.toStdString(), j) && j.is_object() && qv::JsonStr(j, "ret") == "200") {
        auto data = j.find("data");
        if (data != j.end()) {
            FDebtShown = seq;
            FDebt = data->is_object() ? qv::bill::LineNumber(*data, "debt") : 0;
            FDebtFor = company;
            FDebtKnown = true;
            answered = true;
        }
    }
    if (!answered && seq == FDebtSeq)
        FDebtKnown = false; // the latest question failed: the debt of this company is not known
    UpdateSummary();
}

void Tf_bill::edt_companyKeyPress()
{
    FPaid = 0;
    QueryDebt();
}

void Tf_bill::CompanyBoxLeft()
{
    // Typed over and left without Enter: the same as Enter, so the debt belongs to the company in the box.
    if (edt_company->text().trimmed() != FDebtAskedFor)
        edt_companyKeyPress();
}

void Tf_bill::btn_moneyClick()
{
    SyncLinesFromGrid();
    const auto& t = qv::BillTypeOrDefault(FBillType.toStdString());
    QString remark = QString::fromUtf8(t.title);
    const QString no = edt_billno->text().trimmed();
    if (!no.isEmpty())
        remark += " " + no;
    // What is still to pay: a second press does not preset the whole bill again, nor does one after the
    // company's debt was asked once more (that answer holds the payments, and the bottom line starts anew).
    const QString company = edt_company->text().trimmed();
    if (company != FPaidTo) {
        FPaidTo = company;
        FPaidForBill = 0;
    }
    const double rest = std::max(0.0, qv::RoundDec(2, qv::bill::BillTotal(FLines) - FPaidForBill));
    double saved = 0;
    if (!Tf_jz_edit::ShowJzEditor(
            this, nullptr, t.receipt ? 1 : 2, rest, company, QString::fromUtf8(t.journalCategory), remark, &saved))
        return;
    FPaidForBill = qv::RoundDec(2, FPaidForBill + saved);
    // Every entry recorded for this bill counts, not only the last one.
    FPaid = qv::RoundDec(2, FPaid + saved);
    if (FBillUid.isEmpty())
        FPaidUnsaved = qv::RoundDec(2, FPaidUnsaved + saved);
    UpdateSummary();
}
