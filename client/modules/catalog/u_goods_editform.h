#pragma once
// The record dialog the goods editor and the customer and supplier editor share: the dialog dress, a body
// panel of fixed-position labels and edits, the save and cancel buttons, the record's "id" and "status"
// sent back as read, and one save at a time that closes the dialog only when the server accepted it. Enter
// and Esc do nothing; while a save is under way the dialog stays open, so that its answer always reaches it.
#include <QDialog>
#include <QRect>
#include <QString>
#include <QStringList>

#include "core/json.h"

class QLabel;
class QLineEdit;
class TMyspButton;
class TMyxTitle;

class TRecordEditForm : public QDialog
{
    Q_OBJECT
public:
    qint64 RecordId() const { return FId; }
    int RecordStatus() const { return FStatus; }
    bool SaveInFlight() const { return FSaving; }
    TMyxTitle* titleBar() const { return m_title; }

    // The text of an edit with blanks and control characters removed from both ends.
    static QString Trimmed(const QLineEdit* edit);
    // "id" and "status" of a listed record: whole numbers, else 0 and 1; a new record (null) has 0 and 1.
    static qint64 ReadRecordId(const qv::Json* item);
    static int ReadRecordStatus(const qv::Json* item);

    QWidget* pnl_body = nullptr;
    TMyspButton* btn_save = nullptr;
    TMyspButton* btn_cancel = nullptr;

public slots:
    void btn_cancelClick();
    void reject() override;

protected:
    TRecordEditForm(
        QWidget* owner, const QString& objectName, const QString& caption, int clientWidth, int clientHeight);

    // A label (66 x 34, text centred vertically) at `labelPos` and a line edit of `editRect` on the body.
    QLineEdit* AddField(const QString& name, const QString& caption, QPoint labelPos, const QRect& editRect);
    void SetClientHeight(int height);
    void SetRecord(const qv::Json* item);
    // Posts the save; the save button stays disabled until the reply, which goes to OnSaveReply.
    void PostSave(const QStringList& params);
    // Success: the reply's "msg", else "data"."msg", else "保存成功", then the dialog closes with OK.
    // Otherwise its "msg" or "保存失败", and the dialog stays open with what the user typed.
    void OnSaveReply(const QString& reply);

    void keyPressEvent(QKeyEvent* ev) override;
    void closeEvent(QCloseEvent* ev) override;

    qint64 FId = 0;
    QString FSaveKey; // "save_key=" of this dialog's new record, the same for each try
    int FStatus = 1;

private:
    void SetSaving(bool saving);

    TMyxTitle* m_title = nullptr;
    int m_clientWidth = 0;
    bool FSaving = false;
};
