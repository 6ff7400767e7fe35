#pragma once
// Receivables or payables: per company the bill amounts, what was paid or received, the debt, the latest bill
// and the number of bills, with the sums over every matching company. One class serves both directions; the
// main window keeps one page per direction and tells each its direction and title after showing it.
#include <QString>

#include "controls/jsonrowmodel.h"
#include "core/json.h"
#include "modules/common/pagedlistpage.h"

class QCheckBox;
class QLabel;

class Tf_debt : public TPagedListPage
{
    Q_OBJECT
public:
    explicit Tf_debt(QWidget* owner = nullptr);
    ~Tf_debt() override;

    // "out" (exactly) for receivables, anything else for payables; an empty or blank title takes the
    // direction's default. Loads page 1 when the page is shown and this changed something or nothing was
    // requested yet.
    Q_INVOKABLE void SetDebtType(const QString& direction, const QString& title);

    const QString& debtType() const { return FDebtType; }
    const QString& title() const { return FTitle; }
    bool loadRequested() const { return FLoadRequested; }

    static QString DefaultDebtTitle(const QString& direction);
    // The words of the current direction: "应付"/"应收" and "已付"/"已收".
    QString DebtDocWord() const;
    QString DebtPaidWord() const;
    // The rows-per-page setting when above 0, else 40.
    static int DebtPageSize();

    // Posts the request for the current page; nothing before the page knows its direction.
    void LoadDebts();

    // Published handlers.
    void btn_searchClick();
    void chk_onlydebtChange();

    // The debt column's cell hook: a debt of exactly 0 shows "—" in grey.
    static void DebtCellParams(const qv::Json& row, TCellParams& params);

    QWidget* pnl_sum = nullptr;
    QLabel* lab_sdoc = nullptr;
    QLabel* lab_spaid = nullptr;
    QLabel* lab_sdebt = nullptr;
    QLabel* lab_kw = nullptr;
    QCheckBox* chk_onlydebt = nullptr;

protected:
    void showEvent(QShowEvent* ev) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    void SetupDebtGrid();
    void ApplyDebtCaptions();
    void FormShow();
    void OnDebtsData(const qv::Json& data);

    QString FDebtType;
    QString FTitle;
    bool FLoadRequested = false;
    // The sums of the last reply, shown again with the words when the captions are applied.
    double m_sumDoc = 0, m_sumPaid = 0, m_sumDebt = 0;
    int FDocColumn = -1, FPaidColumn = -1, FDebtColumn = -1;
};
