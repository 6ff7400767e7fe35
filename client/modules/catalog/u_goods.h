#pragma once
// The goods page: the ledger's goods master, a page of 40 goods by keyword with the line custom fields as
// columns, the way into the goods editor for adding, viewing and changing a record, deleting one, and the
// switch that lets purchase-in bills add their goods to this list. Every showing reloads page 1 and the
// custom-field settings.
#include <QString>

#include "core/json.h"
#include "modules/common/billcolumns.h"
#include "modules/common/pagedlistpage.h"

class QCheckBox;

class Tf_goods : public TPagedListPage
{
    Q_OBJECT
public:
    explicit Tf_goods(QWidget* owner = nullptr);
    ~Tf_goods() override;

    static constexpr int GoodsPageSize = 40;
    // The rows as the grid shows them: "cost_price" and "sale_price" as prices with the price decimals (0 for
    // a text that is no number), every other member as received.
    static qv::Json GoodsGridRows(const qv::Json& rows);

    void LoadGoodsPage();
    void LoadGoodsFieldSettings();

    // The grid's current goods in the rows of the last reply; -1 / null when there is none.
    int SelectedGoodsIndex() const;
    const qv::Json* SelectedGoodsItem() const;
    const TExtFieldCfgArr& ItemFields() const { return FItemFields; }

    // Published handlers.
    void ck_rkgoodsetClick();
    void btn_newClick();
    void btn_editClick();
    void btn_delClick();
    void grid_goodsDblClick();
    void ImportItemClick(); // "从Excel导入数据"
    // Reply handlers (tests feed them).
    void OnGoodsDelReply(const QString& reply);

    QCheckBox* ck_rkgoodset = nullptr;
    TMyspButton* btn_new = nullptr;
    TMyspButton* btn_edit = nullptr;
    TMyspButton* btn_del = nullptr;

protected:
    void showEvent(QShowEvent* ev) override;
    // The goods editor, modal, for a new record (null) or a copy of a listed one; true when it saved. Tests
    // answer without a dialog.
    virtual bool ExecGoodsEditor(const qv::Json* item);

private:
    void InitGoodsFieldDefaults();
    void SetupGoodsGrid();
    void ApplyGoodsFieldColumns();
    void FormShow();
    void OpenGoodsEditor(const qv::Json* item);

    TExtFieldCfgArr FItemFields;
    int FExtColumns[5] = {};
    int FFieldSeq = 0;
};
