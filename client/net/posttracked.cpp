#include "net/posttracked.h"

#include <QPointer>
#include <memory>

#include "app/tsysmain.h"
#include "app/u_data.h"

namespace qv {

bool PostTracked(QObject* context, const QStringList& params, TReplyEvent onReply, bool quiet, int deadlineMs)
{
    // A dropped request is answered only with "end", before SignAndPostRequest returns. The status callback
    // outlives this call (a sent request reports "star" and "end" later), so the flags live on the heap.
    struct Flags
    {
        bool posting = true;
        bool dropped = false;
    };
    auto flags = std::make_shared<Flags>();
    QPointer<Tf_data> data(quiet ? nullptr : f_data);
    const Tsysmain* s = sysmain();
    SignAndPostRequest(
        s ? s->ApiUrl : QString(), nullptr, params, context, std::move(onReply), [data, flags](const QString& word) {
            if (flags->posting)
                flags->dropped = true;
            if (data)
                data->RequestStatus(word);
        },
        deadlineMs);
    flags->posting = false;
    return !flags->dropped;
}

} // namespace qv
