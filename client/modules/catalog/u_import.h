#pragma once
// Import of goods, and of customers and suppliers, from a spreadsheet: the user picks a sheet, its rows are
// read through a header list, at most 100 go to the server in one request after a confirmation, and the
// server's count of added, skipped and failed rows is shown. A page calls one function from its "更多" menu:
//
//   ImportGoodsFromExcel(this, FItemFields, [this] { list()->setPage(1); LoadGoodsPage(); });
//   ImportCompaniesFromExcel(this, [this] { list()->setPage(1); LoadCompanyPage(); });
//
// The callback runs after a reply with "ret" 200 has been shown. One import per page is in flight at a time;
// its reply is dropped when the page is gone.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "core/json.h"
#include "modules/common/billcolumns.h"

class QWidget;

class TSheetImport : public QObject
{
    Q_OBJECT
public:
    enum Kind { Goods, Companies };
    static constexpr int MaxRows = 100;

    // The header lines ("header=key") of a goods sheet: the 19 fixed ones, then "title=extN" for every line
    // custom field whose trimmed title is not empty, shown or not.
    static QStringList GoodsHeaderLines(const TExtFieldCfgArr& itemFields);
    static QStringList CompanyHeaderLines();
    // The message for "data" of a successful reply: added, skipped, and the first 20 failures.
    static QString SummaryText(Kind kind, const qv::Json& data);

    // The whole import for `page` (its dialogs and messages are shown over it). `itemFields` is read for
    // goods only.
    static void Run(QWidget* page, Kind kind, const TExtFieldCfgArr& itemFields, std::function<void()> reload);
    // The import object of `page`, null before its first import.
    static TSheetImport* Of(QWidget* page);

    bool busy() const { return m_busy; }
    void OnImportReply(const QString& reply);

private:
    explicit TSheetImport(QWidget* page);
    QWidget* page() const;

    Kind m_kind = Goods;
    std::function<void()> m_reload;
    bool m_busy = false;
};

void ImportGoodsFromExcel(QWidget* page, const TExtFieldCfgArr& itemFields, std::function<void()> reloadFirstPage);
void ImportCompaniesFromExcel(QWidget* page, std::function<void()> reloadFirstPage);
