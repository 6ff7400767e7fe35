#pragma once
// The journal entry dialog: adds one income or expense entry to the cash journal, or changes one, and closes
// only when the server has saved it. The journal page opens it for a new or a listed entry, the bill editor
// to record the payment of a bill with preset values (ShowJzEditor). It also owns the pay-method table and
// the category presets the journal pages share.
#include <QDate>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/json.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class TMyspButton;
class TMyxTitle;

class Tf_jz_edit : public QDialog
{
    Q_OBJECT
public:
    explicit Tf_jz_edit(QWidget* owner = nullptr);
    ~Tf_jz_edit() override;

    // Modal entry dialog over `owner`. With `record` (an entry as "s=Xjz.page" lists it; the caller keeps it)
    // the entry is edited and the next five arguments are ignored; without it a new entry starts as: expense
    // when `io` is 2, else income; `amount` when above 0; `company`, `category`, `remark`. True when the
    // entry was saved; `result` then receives the amount saved (two decimals, as the journal holds it).
    static bool ShowJzEditor(QWidget* owner, const qv::Json* record, int io, double amount, const QString& company,
        const QString& category, const QString& remark, double* result);

    // Pay methods by list index: "cash" 现金, "wx" 微信, "ali" 支付宝, "bank" 银行卡, "other" 其他.
    static constexpr int PayMethodCount = 5;
    static QString PayMethodCode(int index); // "cash" outside the table
    static int PayMethodIndex(const QString& code); // 0 for a code not in the table
    static QString PayMethodName(const QString& code); // "其他" for a code not in the table
    static QStringList IncomeCategories();
    static QStringList ExpenseCategories();
    // "yyyy-mm-dd" (further characters ignored) when it is a real date after the year 1900, else `def`.
    static QDate ParseYmdDate(const QString& text, const QDate& def);
    // The trimmed text as a number; 0 when it is none.
    static double ReadAmount(const QString& text);

    // What ShowJzEditor sets before showing.
    void EditRecord(const qv::Json& record);
    void NewEntry(int io, double amount, const QString& company, const QString& category, const QString& remark);

    qint64 EntryId() const { return FEntryId; }
    double SavedAmount() const { return FSavedAmount; }
    bool SaveInFlight() const { return FSaving; }

    // Published handlers.
    void btn_saveClick();
    void btn_cancelClick();
    void btn_pickClick();
    void cmb_ioChange();
    void edt_amountExit();
    // Rebuilds the category list for the direction, keeping the category text.
    void FillJzCategories();
    void OnJzSaveReply(const QString& reply);

    // The note shown while the entry names a company and its category counts toward no debt, with a button
    // for each category of the direction that does (the first for goods paid or received, the second for a
    // refund).
    QWidget* pnl_settle = nullptr;
    QLabel* lab_settle = nullptr;
    TMyspButton* btn_settle[2] = {};

    QComboBox* cmb_io = nullptr;
    QDateEdit* dtp_date = nullptr;
    QLineEdit* edt_amount = nullptr;
    QComboBox* cmb_pay = nullptr;
    QComboBox* cmb_category = nullptr;
    QLineEdit* edt_company = nullptr;
    TMyspButton* btn_pick = nullptr;
    QLineEdit* edt_remark = nullptr;
    TMyspButton* btn_cancel = nullptr;
    TMyspButton* btn_save = nullptr;

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    void closeEvent(QCloseEvent* ev) override;
    // The customer and supplier picker, modal; null when cancelled. Tests answer without a dialog.
    virtual std::unique_ptr<qv::Json> PickCompany();

private:
    void BuildForm();
    QWidget* BuildSettleNote(QWidget* parent);
    // Shows or hides the note for the company, direction and category now in the boxes.
    void UpdateSettleNote();
    // Enter saves, Esc cancels, unless a drop-down list is open; true when the key was taken.
    bool FormKeyDown(int key);
    bool AmountKeyPress(const QString& text);
    void SetSaving(bool saving);

    TMyxTitle* FTitle = nullptr;
    qint64 FEntryId = 0;
    QString FSaveKey; // "save_key=" of the new entry being saved; a new one with NewEntry
    double FSavedAmount = 0;
    double FSentAmount = 0; // the amount of the save under way, as sent
    bool FSaving = false;
};
