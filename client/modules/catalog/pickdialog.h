#pragma once
// What the goods and company pickers share: a keyword box with its search button, a list of the matches of
// the latest search, OK and Cancel, and Execute's hand-over of the chosen record, whole, to the caller. A
// picker adds its server action, its columns and its captions.
#include <QDialog>
#include <QList>
#include <QStringList>
#include <memory>

#include "core/json.h"

class QLineEdit;
class QTreeWidget;
class TMyspButton;

class TPickDialog : public QDialog
{
    Q_OBJECT
public:
    ~TPickDialog() override;

    // Posts `keyword` to the picker's action for up to 200 matches; only the reply to the latest search fills
    // the list.
    void Search(const QString& keyword);
    // Closes with OK on the selected row's record, or says that nothing is chosen and stays open.
    void AcceptSelected();
    QTreeWidget* List() const { return ListView1; }

protected:
    struct PickSetup
    {
        const char* objectName;
        const char* caption;
        const char* action; // "s=" value of the search request
        const char* nothingChosen; // message of OK without a selected row
        int cancelWidth;
    };
    TPickDialog(const PickSetup& setup, QWidget* parent);

    // Centred on `owner`'s main form, opens on the first 200 matches and runs modally; the chosen record,
    // owned by the caller, or null when cancelled.
    std::unique_ptr<qv::Json> Run(QWidget* owner);
    void SetColumns(const QStringList& titles, const QList<int>& widths);
    // The list texts of one record, in column order.
    virtual QStringList RowTexts(const qv::Json& item) const = 0;

    void keyPressEvent(QKeyEvent* ev) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    void OnSearchReply(const QString& reply, int seq);

    const char* FAction;
    const char* FNothingChosen;
    qv::Json FItems; // null until a search succeeded
    std::unique_ptr<qv::Json> FResult;
    int FSearchSeq = 0;

    QLineEdit* edt_keyword = nullptr;
    TMyspButton* btn_search = nullptr;
    QTreeWidget* ListView1 = nullptr;
    TMyspButton* btn_ok = nullptr;
    TMyspButton* btn_cancel = nullptr;
};
