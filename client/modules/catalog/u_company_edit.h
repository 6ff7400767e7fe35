#pragma once
// The customer and supplier editor: adds an entry, or shows a listed one and saves changes to it. Closes
// with OK only when the server has saved the entry.
#include "modules/catalog/u_goods_editform.h"

class Tf_company_edit : public TRecordEditForm
{
    Q_OBJECT
public:
    explicit Tf_company_edit(QWidget* owner = nullptr);
    ~Tf_company_edit() override;

    // Modal over `owner` for a listed entry (read, not kept) or a new one (null); true when it was saved.
    static bool ShowCompanyEditor(QWidget* owner, const qv::Json* item);
    // What ShowCompanyEditor does before showing: the entry's values and the caption.
    void Prepare(const qv::Json* item);
    // The parameter lines a save posts (without "token=", "t=", "r=").
    QStringList SaveLines() const;

    // Published handlers.
    void btn_saveClick();
    void OnCompanySaveReply(const QString& reply) { OnSaveReply(reply); }

    QLineEdit* edt_name = nullptr;
    QLineEdit* edt_phone = nullptr;
    QLineEdit* edt_contact = nullptr;
    QLineEdit* edt_address = nullptr;
    QLineEdit* edt_remark = nullptr;
};
