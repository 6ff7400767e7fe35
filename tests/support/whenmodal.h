#pragma once
// Runs a step on a modal dialog once it shows: polls every 10 ms (the first look at once) for an active modal
// widget of type T (and of object name `name`, when given), at most `tries` times. Each look schedules the
// next one afresh, so nothing is left holding itself when the dialog never shows.
#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace qvt {

namespace detail {

template <class T> void PollModal(std::function<void(T*)> act, int tries, const QString& name, int delayMs)
{
    QTimer::singleShot(delayMs, [act = std::move(act), tries, name] {
        auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
        if (d && (name.isEmpty() || d->objectName() == name)) {
            act(d);
            return;
        }
        if (tries > 1)
            PollModal<T>(act, tries - 1, name, 10);
    });
}

} // namespace detail

template <class T> void WhenModalShows(std::function<void(T*)> act, int tries = 1000, const QString& name = QString())
{
    detail::PollModal<T>(std::move(act), tries, name, 0);
}

} // namespace qvt
