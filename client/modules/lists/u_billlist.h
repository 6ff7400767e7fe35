#pragma once
// The bill list of one bill type: a page of bills for a date range and a keyword, and the way into the bill
// editor for adding, opening and deleting bills. The main window keeps one page per type and tells it its
// type with SetBillListType each time the user opens it; that call also loads the page.
#include <QString>
#include <array>

#include "modules/common/billcolumns.h"
#include "modules/common/pagedlistpage.h"

class QDateEdit;
class QLabel;
class QTimer;
class TFieldSaveQueue;

class Tf_billlist : public TPagedListPage
{
    Q_OBJECT
public:
    explicit Tf_billlist(QWidget* owner = nullptr);
    ~Tf_billlist() override;

    static QString BillTypeName(const QString& type); // "采购入库"...; any other text itself
    static QString BillPermGroup(const QString& type); // "cg" for "in" and "pr", else "xs"

    // Only "in", "pr", "out" and "sr" are taken; any other text keeps the type. Sets the dates the first
    // time, the captions, goes to page 1 and loads the field settings and the page.
    Q_INVOKABLE void SetBillListType(const QString& type);
    QString BillType() const { return FBillType; }

    // The default period: 1 one month back, 2 three months back, else from the first of this month; to today.
    void InitBillListDates();
    void LoadBillPage();
    void LoadBillListFieldSettings();

    // Of the grid's current bill; empty when there is none.
    QString SelectedBillUid() const;
    QString SelectedBillNo() const;

    // Published handlers.
    void btn_addClick();
    void btn_editClick();
    void btn_delClick();
    void grid_billDblClick();
    void SystemSetItemClick(); // "系统设置"
    // "自定义字段": reads the record afresh (the bill editor may have changed it since), then the custom-field
    // dialog; its result is saved whole with a message.
    void MybtnPoP1Items3Click();
    void SaveBillListFieldSettings();
    // A field-settings save is on its way or waiting for the one before it.
    bool FieldSaveBusy() const;

    // Reply handlers (tests feed them).
    void OnBillDelReply(const QString& reply);
    void OnBillListFieldSettingsReply(const QString& reply, int seq);

    const TExtFieldCfgArr& HeaderFields() const { return FHeaderFields; }
    const TExtFieldCfgArr& ItemFields() const { return FItemFields; }
    bool CodeVisible() const { return FCodeVisible; }
    const std::array<int, 14>& ColOrder() const { return FColOrder; }
    const std::array<int, 14>& ColWidth() const { return FColWidth; }
    // A field-settings reply has been read since the page was created.
    bool FieldSettingsRead() const { return FFieldSettingsRead; }
    QTimer* layoutTimer() const { return FLayoutTimer; }
    const QString& layoutSignature() const { return FLayoutSignature; }

    QLabel* lab_sum = nullptr;
    QDateEdit* date_s = nullptr;
    QDateEdit* date_e = nullptr;
    TMyspButton* btn_add = nullptr;
    TMyspButton* btn_edit = nullptr;
    TMyspButton* btn_del = nullptr;

protected:
    // The bill editor, modal, for a new bill (empty uid) or an existing one. Tests answer without a dialog.
    virtual void ExecBillEditor(const QString& uid);
    // The list settings dialog, modal; true when closed with OK.
    virtual bool ExecListSettings();

private:
    void SetupBillListGrid();
    void InitBillListFieldDefaults();
    void ApplyBillListCaptions();
    void ApplyHeaderFieldColumns();
    void OpenFieldSet();
    void OpenBillEditor(const QString& uid);
    void OnBillPageData(const qv::Json& data);
    void RestartLayoutTimer();
    void SaveLayoutTimerTick();

    QString FBillType = "in";
    bool FDatesInitialized = false;
    int FExtColumns[5] = {};
    TExtFieldCfgArr FHeaderFields;
    TExtFieldCfgArr FItemFields;
    std::array<int, 14> FColOrder {};
    std::array<int, 14> FColWidth {};
    bool FCodeVisible = true;
    bool FFieldSettingsRead = false;
    int FFieldSeq = 0;
    bool FOpenFieldSetAfterRead = false; // the dialog waits for the record being read
    TFieldSaveQueue* FFieldSave = nullptr;
    bool FDeleteInFlight = false;
    QTimer* FLayoutTimer = nullptr;
    QString FLayoutSignature;
};
