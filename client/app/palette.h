#pragma once
// The program's colours, one place, written as #RRGGBB.
#include <QColor>

namespace qv::pal {

inline const QColor TitleBand("#184884");      // caption band of every form
inline const QColor DialogBack("#EDF7FF");     // dialog background
inline const QColor ButtonNormal("#A2D0FF");   // ordinary rounded button
inline const QColor ButtonPrimary("#FF8000");  // primary rounded button
inline const QColor LoginRight("#F5F5F5");     // right half of the login dialog
inline const QColor LoadingBack("#FFFBF0");    // loading indicator

inline const QColor ButtonAccent("#FF9968");   // add/edit/delete buttons of the list pages

// Title bar defaults (forms normally use TitleBand for both states).
inline const QColor TitleInactive("#E8E8E8");       // caption band while inactive
inline const QColor TitleActive("#F8E9D0");         // caption band while active
inline const QColor TitleCloseHover("#E81123");     // close button under the mouse
inline const QColor TitleClosePressed("#C50F1F");   // close button pressed

// Popup menus of the "更多" buttons.
inline const QColor PopBack("#FFFFFF");
inline const QColor PopText("#000000");
inline const QColor PopHover("#E9F2FF");
inline const QColor PopHoverText("#1A73E8");
inline const QColor PopBorder("#C8CDD7");
inline const QColor PopDisabledText("#A0A0A0");

// Bill editor line grid.
inline const QColor GridTitleBack("#FFFFE1");   // title row of the line grid (tooltip yellow)
inline const QColor GridLine("#D7DCE4");        // cell borders of the line grid

// List pages: panels, footer row of the list grid.
inline const QColor PanelCream("#FFFBF0");     // toolbar, query and page panels (clCream)
inline const QColor GridFooterBack("#FFFFE1"); // footer row of the list grids (clInfoBk)
inline const QColor NoteGrey("#808080");       // grey notes under the fields of a dialog

// Cash journal: income, expense and a balance that is not negative.
inline const QColor MoneyIncome("#FF0000");
inline const QColor MoneyExpense("#008000");
inline const QColor TextDark("#333333");

// Print preview: the workspace around the pages (clAppWorkSpace) and the pages' shadow line.
inline const QColor PreviewWorkspace("#ABABAB");
inline const QColor PreviewShadow("#808080");

// Reconciliation and debts: amounts owed and returns in red, a net above 0 in green, a net of 0 in black, a
// settled debt in grey; the reconciliation page's hint.
inline const QColor AmountRed("#FF0000");
inline const QColor AmountGreen("#008000");
inline const QColor AmountBlack("#000000");
inline const QColor AmountSettled("#808080");
inline const QColor HintGrey("#A9A9A9");

// Account dialogs: the text of their forms, the red line of the sign-up notes.
inline const QColor FormText("#383838");
inline const QColor NoteRed("#FF0000");

// Template designer: the panel around the page (clActiveBorder).
inline const QColor DesignerBack("#B4B4B4");

// QR picture dialog: the hint line above the picture, the frame around it.
inline const QColor QrHint("#183484");
inline const QColor QrFrame("#C8C8C8");
// Scroll bars of the list grids: a thumb clearly darker than its track.
inline const QColor ScrollTrack("#F0F0F0");
inline const QColor ScrollThumb("#B8B8B8");
inline const QColor ScrollThumbHover("#969696");

} // namespace qv::pal
