#pragma once
// The journal statistics page: income, expense, balance and number of entries over a date range, and a
// table of the same sums per other party, category or pay method. One request brings the summary and all
// three groupings; switching the grouping only redraws the table. Every showing queries again.
#include <QWidget>

#include "core/json.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class TListGrid;
class TMybtnPoP;
class TMyspButton;
struct TCellParams;

class Tf_jzstat : public QWidget
{
    Q_OBJECT
public:
    explicit Tf_jzstat(QWidget* owner = nullptr);
    ~Tf_jzstat() override;

    // Hosted by the main window (owner of class Tf_main); otherwise the page wears its own title bar.
    bool Embedded = false;

    // Groupings by the index of cmb_group (outside 0..2 counts as 0).
    static int GroupIndex(int index);
    static QString GroupTitle(int index); // "往来单位", "类别", "支付方式"
    static const char* GroupKey(int index); // "company_name", "category", "pay_method"
    static QString GroupEmptyName(int index); // "未填往来单位", "未分类", "未填支付方式"

    // Once per page life: both directions, grouping by other party, from the first of this month to today.
    void InitJzStatFilters();
    // Posts "s=Xjz.stat" with the filters as they stand.
    void LoadJzStat();
    // The request lines LoadJzStat sends ("token=", "t=", "r=" included, no "sign=").
    QStringList BuildStatRequest() const;
    // Only the answer to the latest request is read; `seq` numbers the request it answers.
    void OnJzStatReply(const QString& reply, int seq);
    int latestSeq() const { return FStatSeq; }

    // The kept array of the current grouping; null when the last successful reply had none.
    const qv::Json& CurrentStatArray() const;
    void FillJzStatGrid();

    // Published handlers.
    void btn_searchClick();
    void cmb_ioChange();
    void cmb_groupChange();
    void SaveLayoutItemClick(); // "保存表格布局"
    void ExportItemClick(); // "导出统计数据"

    TListGrid* grid() const { return grid_cat; }
    TMybtnPoP* menu() const { return MybtnPoP1; }

    QWidget* pnl_toolbar = nullptr;
    QLabel* L_title = nullptr;
    QWidget* pnl_query = nullptr;
    QLabel* lab_from = nullptr;
    QDateEdit* dtp_sdate = nullptr;
    QLabel* lab_to = nullptr;
    QDateEdit* dtp_edate = nullptr;
    QLabel* lab_io = nullptr;
    QComboBox* cmb_io = nullptr;
    QLineEdit* edt_keyword = nullptr;
    TMyspButton* btn_search = nullptr;
    TMyspButton* btn_more = nullptr;
    QWidget* pnl_sum = nullptr;
    QLabel* lab_inc = nullptr;
    QLabel* lab_exp = nullptr;
    QLabel* lab_bal = nullptr;
    QComboBox* cmb_group = nullptr;
    QLabel* lab_cat = nullptr;
    TListGrid* grid_cat = nullptr;
    TMybtnPoP* MybtnPoP1 = nullptr;

protected:
    void showEvent(QShowEvent* ev) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    void BuildForm();
    QWidget* BuildQueryBar(QWidget* parent);
    QWidget* BuildSumBar(QWidget* parent);
    void SetupJzStatGrid();
    void SetupStandaloneTitle();
    // Cells of the "net" column: red below 0.
    static void JzStatNetCellParams(const qv::Json& rowObject, TCellParams& params);

    QWidget* m_body = nullptr;
    bool FFiltersInitialized = false;
    int FStatSeq = 0;
    // Copies of "companies", "cats" and "pays" of the last successful reply; null when absent.
    qv::Json FCompanies;
    qv::Json FCats;
    qv::Json FPays;
};
