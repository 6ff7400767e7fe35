#pragma once
// The goods picker: finds goods on the server by keyword and hands the chosen goods record back whole.
#include <string>
#include <vector>

#include "modules/common/billcolumns.h"
#include "modules/catalog/pickdialog.h"

class Tf_goodspick : public TPickDialog
{
    Q_OBJECT
public:
    explicit Tf_goodspick(QWidget* parent = nullptr);

    // Shows the dialog modally over `owner` with the first 200 goods; the chosen record, owned by the caller,
    // or null when cancelled.
    std::unique_ptr<qv::Json> Execute(QWidget* owner, bool purchase, const TExtFieldCfgArr& itemFields);

    bool Purchase() const { return FPurchase; }

protected:
    QStringList RowTexts(const qv::Json& goods) const override;

private:
    void SetupGoodsPickColumns(const TExtFieldCfgArr& fields);

    bool FPurchase = false;
    std::vector<std::string> FExtKeys;
};
