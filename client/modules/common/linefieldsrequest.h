#pragma once
// The custom line fields ("自定义1".."自定义5") a page shows as columns come from the account's field-settings
// record. Pages that only show those fields ask for it through here.
#include <functional>

#include "modules/common/billcolumns.h"

class QObject;

// Sends "s=Xbill.fieldGet" for `owner` (its reply is dropped when `owner` is gone). Only the answer to the
// latest request (`*seq`, a counter of the owner's) is read: the "item" fields over `*fields`, then `applied`
// runs. A failed or empty answer leaves `*fields` as they are and runs nothing. `seq` and `fields` are the
// owner's members.
void RequestLineFields(QObject* owner, int* seq, TExtFieldCfgArr* fields, std::function<void()> applied);
