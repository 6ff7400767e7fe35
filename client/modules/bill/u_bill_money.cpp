// The bill editor's company debt and payment: the company's previous debt asked of the server whenever a
// company is chosen or confirmed, and the payments of this bill recorded through the journal entry dialog.
#include <QLineEdit>

#include "core/billtypes.h"
#include "core/numfmt.h"
#include "modules/bill/billlines.h"
#include "modules/bill/u_bill.h"
#include "modules/finance/u_jzedit.h"

using qv::Json;

void Tf_bill::QueryDebt()
{
    const QString company = edt_company->text().trimmed();
    const int seq = ++FDebtSeq;
    if (company.isEmpty()) {
        FDebtShown = seq; // answers still on their way belong to a company that is gone
        FDebt = 0;
        UpdateSummary();
        return;
    }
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
    if (qv::ParseJson(reply.toStdString(), j) && j.is_object() && qv::JsonStr(j, "ret") == "200") {
        auto data = j.find("data");
        if (data != j.end()) {
            FDebtShown = seq;
            FDebt = data->is_object() ? qv::bill::LineNumber(*data, "debt") : 0;
        }
    }
    UpdateSummary();
}

void Tf_bill::edt_companyKeyPress()
{
    FPaid = 0;
    QueryDebt();
}

void Tf_bill::btn_moneyClick()
{
    SyncLinesFromGrid();
    const auto& t = qv::BillTypeOrDefault(FBillType.toStdString());
    QString remark = QString::fromUtf8(t.title);
    const QString no = edt_billno->text().trimmed();
    if (!no.isEmpty())
        remark += " " + no;
    double saved = 0;
    if (!Tf_jz_edit::ShowJzEditor(this, nullptr, t.receipt ? 1 : 2, qv::bill::BillTotal(FLines),
            edt_company->text().trimmed(), QString::fromUtf8(t.journalCategory), remark, &saved))
        return;
    // Every entry recorded for this bill counts, not only the last one.
    FPaid = qv::RoundDec(2, FPaid + saved);
    UpdateSummary();
}
