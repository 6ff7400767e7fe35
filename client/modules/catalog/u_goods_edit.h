#pragma once
// The goods editor: adds a goods record, or shows a listed one and saves changes to it, with one extra edit
// per visible line custom field laid out two to a row under the fixed fields. Closes with OK only when the
// server has saved the record.
#include <array>

#include "modules/common/billcolumns.h"
#include "modules/catalog/u_goods_editform.h"

class Tf_goods_edit : public TRecordEditForm
{
    Q_OBJECT
public:
    explicit Tf_goods_edit(QWidget* owner = nullptr);
    ~Tf_goods_edit() override;

    // Modal over `owner` for a listed record (read, not kept) or a new one (null), with the line custom-field
    // settings; true when the record was saved.
    static bool ShowGoodsEditor(QWidget* owner, const qv::Json* item, const TExtFieldCfgArr& fields);
    // What ShowGoodsEditor does before showing: the custom-field edits, then the record's values and caption.
    void Prepare(const qv::Json* item, const TExtFieldCfgArr& fields);

    // The edit of custom field `k` (1 to 5); null for a hidden field.
    QLineEdit* ExtEdit(int k) const { return k >= 1 && k <= 5 ? FExtEdits[size_t(k - 1)] : nullptr; }
    // The parameter lines a save posts (without "token=", "t=", "r=").
    QStringList SaveLines() const;

    // Published handlers.
    void btn_saveClick();
    void pnl_bodyClick() { }
    void OnGoodsSaveReply(const QString& reply) { OnSaveReply(reply); }

    QLineEdit* edt_code = nullptr;
    QLineEdit* edt_name = nullptr;
    QLineEdit* edt_spec = nullptr;
    QLineEdit* edt_unit = nullptr;
    QLineEdit* edt_category = nullptr;
    QLineEdit* edt_barcode = nullptr;
    QLineEdit* edt_cost = nullptr;
    QLineEdit* edt_sale = nullptr;
    QLineEdit* edt_remark = nullptr;

private:
    void BuildGoodsCustomFields();

    TExtFieldCfgArr FItemFields;
    std::array<QLineEdit*, 5> FExtEdits {};
};
