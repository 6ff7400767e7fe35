#pragma once
// "save_key=": a new record's save repeated after a lost reply is answered with the first save's reply
// instead of saving again. Requests without a key behave as before.
#include "server/http/actiontable.h"

namespace qvs {

inline constexpr const char* kMsgBadSaveKey = "保存标识无效，请重新打开窗口后再保存";
inline constexpr const char* kMsgSaveKeyOtherAction
    = "该保存标识已用于另一种记录的保存，本次未保存；请重新打开窗口后再保存";

// Wraps a save action: a request for a new record (its `idParam` empty or "0") carrying "save_key=" that was
// answered before gets that answer again. A save of an existing record is the same whether repeated or not,
// and the editor that made the record goes on saving it under the same key, so it is left alone.
ActionHandler IdempotentSave(ActionHandler save, const char* idParam);

// Called by a save action inside its transaction, just before the commit, with the reply it will give.
void RememberSave(Db& writer, const RequestContext& ctx, const Reply& reply);

} // namespace qvs
