/*
 * Fills four 32-bit words from the system random source and joins them as hexadecimal text.
 */
#include "net/savekey.h"

#include <QRandomGenerator>

namespace qv {

QString NewSaveKey()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString key;
    for (quint32 w : words)
        key += QString::number(w, 16).rightJustified(8, QLatin1Char('0'));
    return key;
}

} // namespace qv
