#pragma once
// Purchase or sales reconciliation: for a period, per company the number of bills and the order, return and
// net amounts, with the totals; choosing a company lists its bills of the period. One page serves both kinds;
// the main window shows it and then tells it the kind ("cg" purchase, "xs" sales), which loads page 1.
#include <QString>
#include <QWidget>

#include "core/json.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QTreeWidget;
class TMybtnPoP;
class TMyspButton;
class TPagedList;

class Tf_dz : public QWidget
{
    Q_OBJECT
public:
    explicit Tf_dz(QWidget* owner = nullptr);
    ~Tf_dz() override;

    // "xs" (exactly) for sales, anything else for purchase. A new kind empties the bill list; every call
    // retitles the page and loads page 1 of the summary.
    Q_INVOKABLE void SetDzType(const QString& kind);

    const QString& dzType() const { return FDzType; }
    TPagedList* summaryList() const { return m_summary; }
    // "items" of the last successful detail reply; null before the first one.
    const qv::Json& detailRows() const { return FDetailRows; }

    // Operations.
    void ApplyDzCaptions();
    void LoadDzSummary();
    void LoadDzDetail(const QString& company);
    void OnDzDetailReply(const QString& reply, int seq);
    int latestDetailSeq() const { return m_detailSeq; }

    // Published handlers.
    void btn_searchClick();
    void btn_prevClick();
    void btn_nextClick();
    void ListView1SelectItem();
    void TMyPopItems0Click(); // "导出单位汇总Excel"
    void TMyPopItems1Click(); // "导出对账明细Excel"

    // Controls, named as users and tests find them.
    QWidget* pnl_toolbar = nullptr;
    QLabel* lab_title = nullptr;
    QLabel* LabHint = nullptr;
    TMyspButton* btn_more = nullptr;
    TMybtnPoP* MybtnPoP1 = nullptr;
    QWidget* pnl_top = nullptr;
    QLabel* Label1 = nullptr;
    QDateEdit* edt_sdate = nullptr;
    QLabel* Label2 = nullptr;
    QDateEdit* edt_edate = nullptr;
    QLineEdit* edt_keyword = nullptr;
    TMyspButton* btn_search = nullptr;
    QWidget* pnl_sum = nullptr;
    QLabel* lab_sum1 = nullptr;
    QLabel* lab_sum2 = nullptr;
    QLabel* lab_sum3 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QWidget* pnl_mid = nullptr;
    QLabel* lab_detail = nullptr;
    QTreeWidget* ListView2 = nullptr;
    QWidget* pnl_page = nullptr;
    QLabel* lab_total = nullptr;
    TMyspButton* btn_prev = nullptr;
    QLabel* lab_page = nullptr;
    TMyspButton* btn_next = nullptr;

protected:
    void showEvent(QShowEvent* ev) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    void BuildForm();
    void FormShow();
    void OnDzSummaryData(const qv::Json& data);
    void FillDzSummary();
    void FillDzDetail();

    QString FDzType = "cg";
    TPagedList* m_summary = nullptr; // FSummaryRows, FTotal and FPage
    qv::Json FDetailRows;
    bool FFilling = false;
    int m_detailSeq = 0;
};
