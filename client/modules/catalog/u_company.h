#pragma once
// The customers and suppliers page: one list for both, a page of entries by keyword (rows per page from the
// settings), the way into the customer and supplier editor for adding, viewing and changing an entry, and
// deleting one. Every showing reloads page 1.
#include <QString>

#include "core/json.h"
#include "modules/common/pagedlistpage.h"

class Tf_company : public TPagedListPage
{
    Q_OBJECT
public:
    explicit Tf_company(QWidget* owner = nullptr);
    ~Tf_company() override;

    // The rows-per-page setting when above 0, else 40.
    static int CompanyPageSize();

    void LoadCompanyPage();

    // The grid's current entry in the rows of the last reply; -1 / null when there is none.
    int SelectedCompanyIndex() const;
    const qv::Json* SelectedCompanyItem() const;

    // Published handlers.
    void btn_addClick();
    void btn_editClick();
    void btn_delClick();
    void grid_companyDblClick();
    void ImportItemClick(); // "从Excel导入数据"
    void OnCompanyDelReply(const QString& reply);

    TMyspButton* btn_add = nullptr;
    TMyspButton* btn_edit = nullptr;
    TMyspButton* btn_del = nullptr;

protected:
    void showEvent(QShowEvent* ev) override;
    // The editor, modal, for a new entry (null) or a copy of a listed one; true when it saved. Tests answer
    // without a dialog.
    virtual bool ExecCompanyEditor(const qv::Json* item);

private:
    void SetupCompanyGrid();
    void FormShow();
    void OpenCompanyEditor(const qv::Json* item);
};
