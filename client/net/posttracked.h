#pragma once
// A request whose sender holds something (a disabled button) until the reply, and must get it back when
// the request layer drops the request as a repeat of one sent within the last second: such a request
// gets "end" without "star" and never a reply.
#include <QObject>
#include <QStringList>
#include <functional>

#include "net/xhttp.h"

// PostApi (signed-in address, loading indicator) that calls `onDropped` when the request was dropped as a
// repeat. Neither callback runs once `context` is gone.
void PostApiTracked(QObject* context, const QStringList& params, TReplyEvent onReply, std::function<void()> onDropped);
