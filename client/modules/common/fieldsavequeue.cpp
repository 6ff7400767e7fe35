#include "modules/common/fieldsavequeue.h"

#include <QWidget>

#include "app/msgbox.h"
#include "core/json.h"
#include "modules/common/pagedlistpage.h"
#include "net/xhttp.h"

TFieldSaveQueue::TFieldSaveQueue(QWidget* owner, std::function<QStringList()> record)
    : QObject(owner)
    , m_owner(owner)
    , m_record(std::move(record))
{
}

void TFieldSaveQueue::Save(bool silent)
{
    if (m_inFlight) {
        // One waiting save sends the latest record; it reports when any of the saves folded into it would.
        m_pendingSilent = m_pending ? m_pendingSilent && silent : silent;
        m_pending = true;
        return;
    }
    Post(silent);
}

void TFieldSaveQueue::Post(bool silent)
{
    QStringList params = m_record();
    params << ApiTokenParam() << ApiTimeParam() << ApiTickParam();
    QPointer<TFieldSaveQueue> self(this);
    m_inFlight = true;
    const bool sent = qv::PostTracked(m_owner, params, [self, silent](const QString& reply) {
        if (self)
            self->OnReply(reply, silent);
    });
    if (!sent) {
        // The layer dropped it as a repeat of the request just sent: that one carries the same record.
        m_inFlight = false;
        if (m_pending) {
            m_pending = false;
            Post(m_pendingSilent);
        }
    }
}

void TFieldSaveQueue::OnReply(const QString& reply, bool silent)
{
    m_inFlight = false;
    // The waiting save goes out before a message box holds the main thread.
    if (m_pending) {
        m_pending = false;
        Post(m_pendingSilent);
    }
    if (silent || !m_owner)
        return;
    qv::Json j;
    if (!qv::ParseJson(reply.toStdString(), j))
        j = qv::Json::object();
    if (qv::JsonStr(j, "ret") == "200") {
        qv::ShowInfo(m_owner, QString::fromUtf8("字段设置已保存"));
        return;
    }
    const QString msg = QString::fromStdString(qv::JsonStr(j, "msg"));
    qv::ShowInfo(m_owner, msg.isEmpty() ? QString::fromUtf8("保存失败") : msg);
}
