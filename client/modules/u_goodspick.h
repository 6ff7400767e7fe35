#pragma once
// The goods picker: finds goods on the server by keyword and hands the chosen goods record back whole.
#include <QDialog>
#include <memory>
#include <vector>

#include "core/json.h"
#include "modules/billcolumns.h"

class QLineEdit;
class QTreeWidget;
class TMyspButton;

class Tf_goodspick : public QDialog
{
    Q_OBJECT
public:
    explicit Tf_goodspick(QWidget* parent = nullptr);
    ~Tf_goodspick() override;

    // Shows the dialog modally over `owner` with the first 200 goods; the chosen record, owned by the caller,
    // or null when cancelled.
    std::unique_ptr<qv::Json> Execute(QWidget* owner, bool purchase, const TExtFieldCfgArr& itemFields);

    void SearchGoods(const QString& keyword);
    void AcceptGoods();
    QTreeWidget* List() const { return ListView1; }
    bool Purchase() const { return FPurchase; }

protected:
    void keyPressEvent(QKeyEvent* ev) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    void SetupGoodsPickColumns(const TExtFieldCfgArr& fields);
    void OnGoodsSearchReply(const QString& reply, int seq);

    bool FPurchase = false;
    std::vector<std::string> FExtKeys;
    qv::Json FItems; // null until a search succeeded
    std::unique_ptr<qv::Json> FResult;
    int FSearchSeq = 0;

    QLineEdit* edt_keyword = nullptr;
    TMyspButton* btn_search = nullptr;
    QTreeWidget* ListView1 = nullptr;
    TMyspButton* btn_ok = nullptr;
    TMyspButton* btn_cancel = nullptr;
};
