#include "app/calendarlocale.h"

#include <QCalendarWidget>
#include <QEvent>

namespace qv {

namespace {

class CalendarLocaleFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        // Polish comes once, before the first show; a date picker builds its calendar only when it first
        // drops it down.
        if (ev->type() == QEvent::Polish)
            if (auto* cal = qobject_cast<QCalendarWidget*>(obj))
                MakeChineseCalendar(cal);
        return false;
    }
};

} // namespace

QLocale CalendarLocale()
{
    return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
}

void MakeChineseCalendar(QCalendarWidget* calendar)
{
    if (!calendar)
        return;
    if (calendar->locale() != CalendarLocale())
        calendar->setLocale(CalendarLocale());
    calendar->setFirstDayOfWeek(Qt::Monday);
}

void InstallChineseCalendars(QObject* app)
{
    static CalendarLocaleFilter* filter = nullptr;
    if (filter || !app)
        return;
    filter = new CalendarLocaleFilter(app);
    app->installEventFilter(filter);
}

} // namespace qv
