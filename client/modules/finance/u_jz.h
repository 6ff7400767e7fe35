#pragma once
// The cash journal page: a page of income and expense entries filtered by direction and dates and searched
// by keyword, the income, expense and balance of every match, and the way into the entry dialog for adding
// and changing entries, and deleting them. Every showing reloads page 1 with the filters as they stand.
#include <QString>

#include "core/json.h"
#include "modules/common/pagedlistpage.h"

class QComboBox;
class QDateEdit;
class QLabel;

class Tf_jz : public TPagedListPage
{
    Q_OBJECT
public:
    explicit Tf_jz(QWidget* owner = nullptr);
    ~Tf_jz() override;

    // The rows-per-page setting when above 0, else 40.
    static int JzPageSize();
    // The rows as the grid shows them: "io_name", "amount" with two decimals and "pay_name" made from the
    // entries, every other member as received.
    static qv::Json JzGridRows(const qv::Json& rows);

    // Once per page life: both directions, the last 30 days.
    void InitJzFilters();
    // Posts the request for the current page.
    void LoadPage();

    // The grid's current entry in the rows of the last reply; -1 / null when there is none.
    int SelectedJzIndex() const;
    const qv::Json* SelectedJzItem() const;

    // Published handlers.
    void cmb_ioChange();
    void btn_addClick();
    void btn_editClick();
    void btn_delClick();
    void grid_jzDblClick();
    void OnJzDelReply(const QString& reply);

    QLabel* lab_io = nullptr;
    QComboBox* cmb_io = nullptr;
    QLabel* lab_from = nullptr;
    QDateEdit* dtp_sdate = nullptr;
    QLabel* lab_to = nullptr;
    QDateEdit* dtp_edate = nullptr;
    QLabel* lab_inc = nullptr;
    QLabel* lab_exp = nullptr;
    QLabel* lab_bal = nullptr;
    TMyspButton* btn_add = nullptr;
    TMyspButton* btn_edit = nullptr;
    TMyspButton* btn_del = nullptr;

protected:
    void showEvent(QShowEvent* ev) override;
    // The entry dialog, modal, for a new entry (null) or a copy of a listed one; true when it saved.
    // Tests answer without a dialog.
    virtual bool ExecJzEditor(const qv::Json* record);

private:
    void SetupJzGrid();
    void FormShow();
    void OpenJzEditor(const qv::Json* record);
    void OnJzPageData(const qv::Json& data);

    bool FFiltersInitialized = false;
};
