#pragma once
// The bill editor: one bill of one of the four types, its header, its line grid with the type-ahead goods
// lookup, and its check and save. Opened modally by the bill list for a new bill (SetBillType) or an existing
// one (SetBillToOpen); after a successful save it starts the next new bill of the same type at once.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <memory>

#include "core/json.h"
#include "modules/common/billcolumns.h"
#include "net/xhttp.h"

class QDateEdit;
class QFrame;
class QLabel;
class QLineEdit;
class QTimer;
class QTreeWidget;
class QWidget;
class TBillGridView;
class TFieldSaveQueue;
class TMybtnPoP;
class TMyspButton;
class TMyxTitle;
class TQuietNotice;
class TTemplatePrinter;

class Tf_bill : public QDialog
{
    Q_OBJECT
public:
    explicit Tf_bill(QWidget* parent = nullptr);
    ~Tf_bill() override;

    // Only "in", "pr", "out" and "sr" are taken; a fresh editor is "out". Call before showing.
    void SetBillType(const QString& key);
    // Opens an existing bill when the editor is shown.
    void SetBillToOpen(const QString& uid, const QString& type = QString());

    QString BillType() const { return FBillType; }
    // Uid of the bill being edited; empty for a new bill.
    QString BillUid() const { return FBillUid; }
    const qv::Json& Lines() const { return FLines; }
    const qv::bill::FieldSettings& FieldSettings() const { return FFields; }
    TBillGridView* Grid() const { return StringGrid1; }
    bool SaveInFlight() const { return FSaveInFlight; }
    bool LookupPopupVisible() const;
    // An Enter lookup is waiting for its answer; keys typed in the grid meanwhile are held for it.
    bool EnterLookupPending() const { return FEnterLookup; }

    // Grid rows are 1-based (row r shows line r - 1); columns are known by id (qv::bill::ColumnId).
    int CurrentRow() const;
    int CurrentColumnId() const;
    int DataRowCount() const;
    QString CellText(int id, int row) const;

    void RefreshGrid();
    // Writes the open cell editor and every editable cell of every line row into the lines.
    void SyncLinesFromGrid();
    int ApplyGoodsToRow(const qv::Json& goods, int row);
    void GoToCell(int id, int row);
    void GoToRowStart(int row);
    void NewBill();
    void SaveBill(bool print);
    // The lines to send, or false after showing the first failure.
    bool ValidateLines(qv::Json& items);
    void UpdateSummary();

    // The company's previous debt and what was paid for this bill, as the bottom line shows them.
    double Debt() const { return FDebt; }
    double Paid() const { return FPaid; }
    // The previous debt of the company now in the box, or nothing while it is not known (asked and not yet
    // answered, the query failed, or the box was typed over since).
    std::optional<double> ShownDebt() const;
    // Asks the server for the previous debt of the company in the box; an empty box is 0 without asking.
    void QueryDebt();

    // Reply handlers (the benchmark and tests feed them directly).
    void OnBillDetailReply(const QString& reply);
    void OnFieldSettingsReply(const QString& reply);

    // Field settings. "自定义字段" of the settings menu: the custom-field dialog, its result saved with a
    // message (the record is read again first when it could not be read on show).
    void pop_setItems0Click();
    // Takes the grid's column order and widths after a mouse-up; a change is saved silently 800 ms later.
    void CaptureColumnLayout();
    QTimer* LayoutTimer() const { return FLayoutTimer; }
    // A field-settings save is on its way or waiting for the one before it.
    bool FieldSaveBusy() const;

    // Printing. The settings menu's items: "自定义打印模板" (administrators; offered once a designer is
    // installed), "恢复默认模板" (administrators, after a confirmation), "打印预览".
    void pop_setItems1Click();
    void pop_setItems2Click();
    void pop_setItems3Click();
    // Fetches the bill type's template and then runs `action` ("design", "preview", "printsave") on it.
    void LoadTemplate(const QString& action);
    // The print data of the bill as shown (the grid is written into the lines first), as JSON text.
    QString BuildPrintData();
    // A template request, a template save or a print dialog is under way: further print actions are ignored.
    bool PrintBusy() const { return FPrintBusy; }
    TTemplatePrinter* TemplatePrinter() const { return TemplatePrinter1; }

protected:
    void showEvent(QShowEvent* ev) override;
    void hideEvent(QHideEvent* ev) override;
    void closeEvent(QCloseEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

    // The pickers, modal; overridable so tests can answer without a dialog. Null when cancelled.
    virtual std::unique_ptr<qv::Json> PickGoods();
    virtual std::unique_ptr<qv::Json> PickCompany();

public slots:
    void reject() override;

private:
    // Form
    void BuildForm();
    QWidget* BuildTitlePanel();
    QWidget* BuildHeaderPanel();
    QWidget* BuildExtPanel();
    QWidget* BuildBottomPanel();
    QWidget* BuildActionsPanel();
    void FormShow();
    void ApplyBillTypeCaptions();
    void ApplyColumnLayout();
    void LayoutExtFields();
    QLabel* MakeLabel(const QString& name, const QString& text, QWidget* parent);
    QLineEdit* MakeEdit(const QString& name, QWidget* parent);

    // Field settings
    void SetupFieldSettings();
    void LoadFieldSettings();
    void AdoptFieldSettings(qv::bill::FieldSettings s, bool orderChanged);
    void GridMouseUp();
    void LayoutTimerTick();
    void SaveFieldSettings(bool silent);
    void OpenFieldSet();

    // Life cycle
    void LoadBillDetail(const QString& uid);
    void RequestNewBillNo();
    void OnNewBillNoReply(const QString& reply, int seq);
    void ClearHeader();
    // Says once that the server could not be reached (or refused), until a request succeeds again: at once on
    // the bottom line, and in a box once typing rests.
    void NoticeFailure(const QString& msg);
    bool CloseAllowed();

    // Grid
    void SetupGrid();
    qv::Json& EnsureLine(int row);
    void UpdateLineFromCell(int row, int id, const QString& text);
    void ShowLineInRow(int row);
    void ClearRow(int row);
    void RenumberRows();
    void SetRowCount(int dataRows);
    void SetCellText(int id, int row, const QString& text);
    int FirstEditableColumn() const;
    int NextEditableColumn(int id) const;
    bool ColumnEditable(int id) const;
    void FinishEditing();
    void StringGrid1SetEditText(int qtRow, int id, const QString& text);
    void StringGrid1EditingDone(int qtRow, int id);
    void StringGrid1SelectCell();
    bool StringGrid1KeyDown(QKeyEvent* ev);
    // Moves the focus to the next (previous) control of the form outside the line grid.
    void LeaveGrid(bool next);
    void SaveFromKeyboard();
    void StringGrid1DblClick();
    void PickGoodsForRow();
    void btn_addClick();
    void btn_copyrowClick();
    void btn_delrowClick();
    void btn_pickcomClick();
    // The contact, phone and address now shown came with the company in the box (picked or loaded).
    void RememberCompanyDetails();
    // The company typed over: the details that came with the old one, and were not edited since, go.
    void CompanyTextChanged();
    // Where typing goes on once the editor has the keyboard again: the company box of a new bill without a
    // company, else the grid at the start of `row` (0: at its current cell).
    void FocusWhereTypingGoesOn(int row = 0);
    void edt_companyKeyPress();
    void CompanyBoxLeft();
    void btn_moneyClick();
    void OnDebtReply(const QString& reply, int seq, const QString& company);

    // Lookup
    void CreateLookupPopup();
    void SetupLookupColumns();
    void ScheduleLookup(const QString& text, int row, int columnId);
    void LookupTimerTick();
    void LookupGoods(const QString& keyword, bool enterMode, int columnId, int row);
    void OnLookupReply(const QString& reply, int seq, const QString& keyword, int row, bool enterMode, int columnId);
    // An Enter lookup's goods: an exact (or the only) match fills the row, none moves on, several open the list.
    void TakeEnterReply(const qv::Json* items, const QString& keyword, int row, int columnId);
    void MoveAfterUnmatched(int row, int columnId);
    // A lookup that got no answer keeps the text as typed on its line and goes to the next line's start, so
    // that text typed on never joins it in another column.
    void MoveAfterFailure(int row, int columnId);
    void ShowLookupItems(const qv::Json& items, int row, int columnId, const QString& keyword);
    // The shown list answers the cell under the cursor: it was made for exactly the cell's text now, or the
    // user has moved in it.
    bool ListAnswersCell() const;
    // The text of a cell as it is now, the open cell editor's text when it is open there.
    QString LiveCellText(int id, int row) const;
    // The bottom line's word on the server: a lookup waiting, or the failure last told.
    QWidget* CreateNetState(QWidget* parent);
    void ShowNetState();
    void HoldKey(const QKeyEvent* ev);
    void HoldSave(bool print);
    void ReplayHeldKeys();
    void ShowLookupPopup();
    void HideLookupPopup();
    void AcceptLookupItem();
    void MoveLookupSelection(int delta);
    QString PriceCaption() const;
    const char* PriceKey() const;

    // Save
    void OnSaveReply(const QString& reply, bool print);
    void UpdateSaveButtons();
    void PostTracked(const QStringList& params, TReplyEvent onReply, std::function<void()> onDropped);

    // Print
    void SetupPrintMenu();
    bool AdminOnly();
    void PostTemplateRequest(const QString& action, const QString& api);
    void OnTemplateReply(const QString& reply, const QString& action);
    void RunPrintAction(const QString& action);
    void SaveTemplate(const QString& text);
    void OnTemplateSaveReply(const QString& reply);
    void SetPrintBusy(bool busy);

    // State
    QString FBillType = "out";
    QString FBillUid;
    QString FSaveKey; // "save_key=" of the new bill being saved; a new one with NewBill
    QString FOpenUid;
    QString FPendingUid; // uid of the detail request in flight; becomes FBillUid only on success
    qv::Json FLines = qv::Json::array();
    double FDebt = 0;
    double FPaid = 0; // the sum of the journal entries recorded here for this bill and company
    double FPaidUnsaved = 0; // entries recorded here while the bill has never been saved
    // Paid through the money button for this bill to FPaidTo, whatever debt query came since: what the next
    // payment is preset from.
    double FPaidForBill = 0;
    QString FPaidTo;
    QString FDetailsFor; // trimmed company whose contact, phone and address were filled in; empty: none
    QString FDetailsFilled[3]; // those three as filled in
    bool FDebtKnown = true; // FDebt answers FDebtFor (an empty box is known to owe nothing)
    QString FDebtFor; // trimmed company FDebt belongs to
    QString FDebtAskedFor; // trimmed company of the last debt query
    int FDebtSeq = 0; // debt queries sent
    int FDebtShown = 0; // the query FDebt answers: an older reply never replaces a newer one
    bool FUpdating = false;
    int FLastRow = 0;
    bool FShown = false;
    bool FSaveInFlight = false;
    bool FDetailInFlight = false;
    int FNewNoSeq = 0;
    qv::bill::FieldSettings FFields;
    QTimer* FLayoutTimer = nullptr; // the silent save 800 ms after the last column move or resize
    TFieldSaveQueue* FFieldSave = nullptr;
    int FFieldReadSeq = 0; // only the reply to the latest read, and none after a save, is applied
    bool FLayoutEdited = false; // the user has moved or resized a column
    bool FSaveAfterRead = false; // the silent save waits for the record to be read again
    bool FOpenFieldSetAfterRead = false; // the dialog waits for the record to be read again
    QString FPrintAction; // the last print action asked for; each reply acts on the one sent with it
    bool FPrintBusy = false;
    bool FTemplateSaving = false; // a designed template is on its way to the server

    // Lookup state: only the answer to the latest request is used, and it carries its own row and mode.
    QTimer* FLookupTimer = nullptr;
    QString FTypedKeyword;
    QString FSentKeyword;
    int FLookupSeq = 0;
    bool FEnterLookup = false; // an Enter lookup is waiting for its answer
    int FSentRow = 0; // row FSentKeyword was sent for
    int FTypedRow = 0; // the cell FTypedKeyword was typed into
    int FTypedColumn = -1;
    int FLookupRow = 0; // the cell and text the shown list was made for
    int FListColumn = -1;
    QString FListKeyword;
    bool FListChosen = false; // the user has moved in the shown list since its text was last typed
    // Keys typed in the grid while an Enter lookup is pending, replayed in order where its answer puts the
    // cursor.
    struct HeldKey
    {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool save = false; // a save asked for meanwhile, replayed as its button
        bool print = false;
    };
    std::deque<HeldKey> FHeldKeys;
    bool FReplaying = false;
    bool FFailureNoticed = false; // a failure has been shown and no request has succeeded since
    QString FFailureText;
    TQuietNotice* FNotice = nullptr; // the failure box, shown once typing rests
    QLabel* lab_netstate = nullptr;
    qv::Json FLookupItems = qv::Json::array();
    std::vector<int> FLookupExtIds;

    // Controls
    TMyxTitle* FTitle = nullptr;
    QLabel* lab_billtype = nullptr;
    QLabel* lab_date_label = nullptr;
    QLabel* lab_no_label = nullptr;
    QDateEdit* edt_date = nullptr;
    QLineEdit* edt_billno = nullptr;
    QLineEdit* edt_company = nullptr;
    TMyspButton* btn_pickcom = nullptr;
    QLineEdit* edt_receiver = nullptr;
    QLineEdit* edt_tel = nullptr;
    QLineEdit* edt_salesman = nullptr;
    QLineEdit* edt_address = nullptr;
    QLineEdit* edt_remark = nullptr;
    QWidget* pnl_ext = nullptr;
    QLabel* lab_ext[5] = {};
    QLineEdit* edt_ext[5] = {};
    TBillGridView* StringGrid1 = nullptr;
    QLabel* lab_summary = nullptr;
    QLabel* lab_maker = nullptr;
    QLabel* lab_makedate = nullptr;
    TMyspButton* btn_add = nullptr;
    TMyspButton* btn_copyrow = nullptr;
    TMyspButton* btn_delrow = nullptr;
    TMyspButton* btn_set = nullptr;
    TMybtnPoP* pop_set = nullptr; // the settings menu of btn_set
    TTemplatePrinter* TemplatePrinter1 = nullptr;
    TMyspButton* btn_money = nullptr;
    TMyspButton* btn_print1 = nullptr;
    TMyspButton* btn_save_top = nullptr;
    QFrame* FLookupPanel = nullptr;
    QLabel* FLookupHint = nullptr;
    QTreeWidget* FLookupList = nullptr;
};
