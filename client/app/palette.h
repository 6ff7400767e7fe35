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

} // namespace qv::pal
