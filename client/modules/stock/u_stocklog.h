#pragma once
// The "库存流水" tab of the stock page: a page of stock movements filtered by movement type, dates and a
// keyword, with a column per visible line custom field as the ledger's field settings name them. The stock
// page calls its showing steps; the tab never loads by itself.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>

#include "core/json.h"
#include "modules/common/billcolumns.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class TListGrid;
class TMybtnPoP;
class TMyspButton;
class TPagedList;

class TStockLogTab : public QWidget
{
    Q_OBJECT
public:
    explicit TStockLogTab(QWidget* parent = nullptr);
    ~TStockLogTab() override;

    static constexpr int kPageSize = 40;
    // The entries of the type list and the "type=" value of each.
    static const QStringList& TypeKeys(); // "all", "in", "out", "pr", "sr"
    static QStringList TypeCaptions();

    // The rows as the grid shows them: "change_qty" as a number (0 when it reads as none).
    static qv::Json LogGridRows(const qv::Json& rows);

    TPagedList* list() const { return FLogList; }
    TListGrid* grid() const { return grid_log; }
    const TExtFieldCfgArr& ItemFields() const { return FItemFields; }
    // The numbers (1 to 5) of the custom fields the grid shows, in order.
    const std::array<int, 5>& LogExtNumbers() const { return FLogExtNumbers; }
    int LogExtCount() const { return FLogExtCount; }

    // The steps of a showing: page 1, the last 30 days, the type list filled once; then the two requests.
    void ResetForShow();
    void LoadLineFieldSettings();
    void LoadStockLog();

    void InitLineFieldDefaults();
    void SetupStockLogGrid();
    void FillStockLogGrid();

    // Published handlers.
    void cmb_typeChange();
    void btn_search2Click();
    void btn_prev2Click();
    void btn_next2Click();
    void TMyPopItems2Click(); // "保存表格布局"
    void TMyPopItems3Click(); // "导出Excel"

    QWidget* pnl_log_top = nullptr;
    QComboBox* cmb_type = nullptr;
    QLineEdit* edt_kw = nullptr;
    QLabel* Label1 = nullptr;
    QDateEdit* edt_sdate = nullptr;
    QLabel* Label2 = nullptr;
    QDateEdit* edt_edate = nullptr;
    TMyspButton* btn_search2 = nullptr;
    TMyspButton* btn_more2 = nullptr;
    TMybtnPoP* MybtnPoP2 = nullptr;
    TListGrid* grid_log = nullptr;
    QWidget* pnl_page2 = nullptr;
    QLabel* lab_total2 = nullptr;
    TMyspButton* btn_prev2 = nullptr;
    QLabel* lab_page2 = nullptr;
    TMyspButton* btn_next2 = nullptr;

private:
    void BuildControls();
    QStringList FilterLines() const;

    TPagedList* FLogList = nullptr;
    TExtFieldCfgArr FItemFields;
    std::array<int, 5> FLogExtNumbers {};
    int FLogExtCount = 0;
    int FFieldSeq = 0;
};
