#pragma once
// Posting through the request layer when the sender holds something (a disabled button) until the reply: it
// must know when the layer drops the request as a repeat of the one just sent, since no reply will come.
#include <QObject>
#include <QStringList>

#include "net/xhttp.h"

namespace qv {
// Posts to the signed-in address (with the loading indicator unless `quiet`); false when the layer dropped
// it as a repeat of the request just sent, so that no reply will come for it. `deadlineMs` as for
// SignAndPostRequest.
bool PostTracked(
    QObject* context, const QStringList& params, TReplyEvent onReply, bool quiet = false, int deadlineMs = 0);
} // namespace qv
