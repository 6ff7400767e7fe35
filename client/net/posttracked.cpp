#include "net/posttracked.h"

#include <QPointer>
#include <memory>

#include "app/tsysmain.h"
#include "app/u_data.h"

void PostApiTracked(QObject* context, const QStringList& params, TReplyEvent onReply, std::function<void()> onDropped)
{
    QPointer<QObject> owner(context);
    auto started = std::make_shared<bool>(false);
    const Tsysmain* s = sysmain();
    SignAndPostRequest(s ? s->ApiUrl : QString(), nullptr, params, context, std::move(onReply),
        [owner, started, onDropped = std::move(onDropped)](const QString& status) {
            if (f_data)
                f_data->RequestStatus(status);
            if (status == "star")
                *started = true;
            else if (status == "end" && !*started && owner && onDropped)
                onDropped();
        });
}
