#pragma once
// Choosing an item of a "更多" menu as a user does: a click on the button opens the popup, and a click on the
// item's row chooses it. The item's handler has run when ChooseMenuItem returns.
#include <QAbstractButton>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include "controls/mybtnpop.h"
#include "controls/mypopform.h"

namespace qvt {

// Opens `pop` through `button` and clicks the row of the item captioned `caption` (none: the menu is closed
// with Esc). The captions of the rows the menu showed, top to bottom, are returned.
inline QStringList ChooseMenuItem(TMybtnPoP* pop, QAbstractButton* button, const QString& caption = QString())
{
    QStringList shown;
    auto conn = QObject::connect(pop, &TMybtnPoP::menuShown, pop, [pop, caption, &shown] {
        QTimer::singleShot(0, pop, [pop, caption, &shown] {
            TMyPopForm* f = pop->openMenu();
            if (!f)
                return;
            int row = -1;
            for (int i = 0; i < f->RowItems.size(); ++i) {
                shown << pop->Items()->Item(f->RowItems[i])->Caption;
                if (shown.last() == caption)
                    row = i;
            }
            if (row < 0) {
                QTest::keyClick(f, Qt::Key_Escape);
                return;
            }
            QTest::mouseMove(f, f->RowRects[row].center());
            QTest::mouseRelease(f, Qt::LeftButton, {}, f->RowRects[row].center());
        });
    });
    QTest::mouseClick(button, Qt::LeftButton);
    QObject::disconnect(conn);
    return shown;
}

} // namespace qvt
