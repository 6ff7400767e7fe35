#pragma once
// "库存统计": the current stock, one row per group of stock lines with the quantity over every group, and the
// stock movement log on a second tab. The server groups by the ledger's grouping keys; "分组设置" changes them
// through the grouping dialog. Every showing reloads both tabs from page 1.
#include <QString>
#include <QStringList>
#include <QWidget>

#include "core/json.h"

class QLabel;
class QLineEdit;
class QTabWidget;
class TListGrid;
class TMybtnPoP;
class TMyspButton;
class TPagedList;
class TStockLogTab;

class Tf_stock : public QWidget
{
    Q_OBJECT
public:
    explicit Tf_stock(QWidget* owner = nullptr);
    ~Tf_stock() override;

    static constexpr int kPageSize = 40;
    // Title and width of a grouping key's column; a key the program does not know is titled by itself.
    static QString GroupFieldTitle(const QString& key);
    static int GroupFieldWidth(const QString& key);
    // The rows as the grid shows them: "qty" as a number (0 when it reads as none).
    static qv::Json StockGridRows(const qv::Json& rows);

    TPagedList* stockList() const { return FStockList; }
    TStockLogTab* logTab() const { return ts_log; }
    TListGrid* grid() const { return grid_stock; }
    // The keys of the last successful stock reply, in the columns' order.
    const QStringList& GroupKeys() const { return FGroupKeys; }
    // A grouping is being read, chosen or saved.
    bool GroupingBusy() const { return FGroupBusy; }

    void LoadStockPage();
    void LoadStockGroupSetting();
    void SaveStockGroupSetting(const QStringList& keys);
    void OnStockGroupGetReply(const QString& reply);
    void OnStockGroupSaveReply(const QString& reply);

    // Published handlers.
    void btn_searchClick();
    void btn_prev1Click();
    void btn_next1Click();
    void btn_groupsetClick();
    void TMyPopItems0Click(); // "保存表格布局"
    void TMyPopItems1Click(); // "导出Excel"

    QWidget* pnl_toolbar = nullptr;
    QLabel* L_title = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* ts_list = nullptr;
    TStockLogTab* ts_log = nullptr;
    QWidget* pnl_list_top = nullptr;
    QLineEdit* edt_keyword = nullptr;
    TMyspButton* btn_search = nullptr;
    TMyspButton* btn_groupset = nullptr;
    TMyspButton* btn_more1 = nullptr;
    TMybtnPoP* MybtnPoP1 = nullptr;
    TListGrid* grid_stock = nullptr;
    QWidget* pnl_page1 = nullptr;
    QLabel* lab_total1 = nullptr;
    QLabel* lab_sum = nullptr;
    TMyspButton* btn_prev1 = nullptr;
    QLabel* lab_page1 = nullptr;
    TMyspButton* btn_next1 = nullptr;

protected:
    void showEvent(QShowEvent* ev) override;
    // The grouping dialog, modal, over this page; true with the chosen keys when confirmed. Tests answer
    // without a dialog.
    virtual bool ExecStockSet(const QStringList& current, QStringList& chosen);

private:
    void BuildControls();
    QWidget* BuildListTab();
    void FormShow();
    void OnStockPageData(const qv::Json& data);
    void SetupStockGrid();
    void EndGrouping();

    TPagedList* FStockList = nullptr;
    QStringList FGroupKeys;
    bool FGroupBusy = false;
};
