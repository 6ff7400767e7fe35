#pragma once
// The "save_key=" of a new record's save: made once per new record, sent with each try of its save, so the
// server answers a save repeated after a lost reply with the first one's result instead of saving twice.
#include <QString>

namespace qv {

// 128 random bits as 32 hexadecimal digits.
QString NewSaveKey();

} // namespace qv
