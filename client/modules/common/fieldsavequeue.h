#pragma once
// Sends the field-settings record for a page or dialog, one save at a time. Two saves on the wire at once
// may reach the server in either order and leave the older record stored; so a save asked while one is on
// its way waits, and then the record as it stands is sent. Whether a save's reply is shown travels with
// that save: the silent save after a column move never swallows the answer to a save from the dialog,
// nor the other way round.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QWidget;

class TFieldSaveQueue : public QObject
{
    Q_OBJECT
public:
    // `record` gives the lines from "s=Xbill.fieldSave" to "code_visible=", read when the save is posted.
    TFieldSaveQueue(QWidget* owner, std::function<QStringList()> record);

    // A silent save shows nothing whatever its reply; another shows "字段设置已保存" or the failure.
    void Save(bool silent);
    bool Busy() const { return m_inFlight; }
    bool Pending() const { return m_pending; }

private:
    void Post(bool silent);
    void OnReply(const QString& reply, bool silent);

    QPointer<QWidget> m_owner;
    std::function<QStringList()> m_record;
    bool m_inFlight = false;
    bool m_pending = false;
    bool m_pendingSilent = true;
};
