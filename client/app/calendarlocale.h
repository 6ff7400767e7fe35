#pragma once
// The calendars of the date pickers speak Chinese: month and weekday names of zh_CN, weeks starting on
// Monday. Only the calendar widgets get this locale; the program's own number and date texts keep the
// C locale that ApplyDateFormats sets as the default.
#include <QLocale>

class QCalendarWidget;
class QObject;

namespace qv {

QLocale CalendarLocale();

// Gives one calendar the Chinese locale and Monday as the first day of the week.
void MakeChineseCalendar(QCalendarWidget* calendar);

// Every calendar the program creates from now on (a date picker's popup included) is made Chinese before
// it is first shown (an application-wide event filter; installed once).
void InstallChineseCalendars(QObject* app);

} // namespace qv
