/*
 * Dresses a business dialog: its font, shadow and standard title bar, and a client area painted in
 * the dialog background; callers size its client area through the returned title bar.
 */
#include "modules/common/dialogform.h"

#include <QDialog>
#include <QFont>
#include <QPalette>

#include "app/palette.h"
#include "app/u_data.h"
#include "controls/myxtitle.h"

TMyxTitle* SetupDialogForm(QDialog* form, int fontPixels)
{
    QFont f(QString::fromUtf8("微软雅黑"));
    f.setPixelSize(fontPixels);
    form->setFont(f);
    qv::AddDropShadow(form);
    TMyxTitle* title = SetupStandardTitle(form);
    QWidget* client = title->clientArea();
    // Without auto-fill the client widget would not paint the palette's Window colour set below.
    client->setAutoFillBackground(true);
    QPalette pal = client->palette();
    pal.setColor(QPalette::Window, qv::pal::DialogBack);
    client->setPalette(pal);
    return title;
}
