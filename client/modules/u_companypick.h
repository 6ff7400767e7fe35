#pragma once
// The customer and supplier picker: finds a company on the server by keyword and hands the chosen record
// back whole (the callers also read "address", which the list does not show).
#include <QDialog>
#include <memory>

#include "core/json.h"

class QLineEdit;
class QTreeWidget;
class TMyspButton;

class Tf_companypick : public QDialog
{
    Q_OBJECT
public:
    explicit Tf_companypick(QWidget* parent = nullptr);
    ~Tf_companypick() override;

    // Shows the dialog modally over `owner` with the first 200 companies; the chosen record, owned by the
    // caller, or null when cancelled.
    std::unique_ptr<qv::Json> Execute(QWidget* owner);

    void SearchCompanies(const QString& keyword);
    void AcceptCompany();
    QTreeWidget* List() const { return ListView1; }

protected:
    void keyPressEvent(QKeyEvent* ev) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    void OnCompanySearchReply(const QString& reply, int seq);

    qv::Json FItems; // null until a search succeeded
    std::unique_ptr<qv::Json> FResult;
    int FSearchSeq = 0;

    QLineEdit* edt_keyword = nullptr;
    TMyspButton* btn_search = nullptr;
    QTreeWidget* ListView1 = nullptr;
    TMyspButton* btn_ok = nullptr;
    TMyspButton* btn_cancel = nullptr;
};
