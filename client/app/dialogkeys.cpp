/*
 * Swallows Esc, Return and Enter so a dialog never acts on them.
 */
#include "app/dialogkeys.h"

#include <QKeyEvent>

namespace qv {

bool SwallowDialogCloseKey(QKeyEvent* ev)
{
    switch (ev->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ev->accept();
        return true;
    default:
        return false;
    }
}

} // namespace qv
