#pragma once
// The customer and supplier picker: finds a company on the server by keyword and hands the chosen record
// back whole (the callers also read "address", which the list does not show).
#include "modules/catalog/pickdialog.h"

class Tf_companypick : public TPickDialog
{
    Q_OBJECT
public:
    explicit Tf_companypick(QWidget* parent = nullptr);

    // Shows the dialog modally over `owner` with the first 200 companies; the chosen record, owned by the
    // caller, or null when cancelled.
    std::unique_ptr<qv::Json> Execute(QWidget* owner) { return Run(owner); }

protected:
    QStringList RowTexts(const qv::Json& company) const override;
};
