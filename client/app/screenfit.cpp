#include "app/screenfit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace qv {

namespace {

class ScreenFitFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        if (ev->type() == QEvent::Show && obj->isWidgetType() && !ev->spontaneous()) {
            auto* w = static_cast<QWidget*>(obj);
            const Qt::WindowType type = w->windowType();
            if (w->isWindow() && (type == Qt::Window || type == Qt::Dialog))
                FitToScreen(w);
        }
        return false;
    }
};

} // namespace

QSize FittedSize(const QSize& size, const QSize& frame, const QRect& available, const QSize& minimum)
{
    const QSize room = available.size() - frame;
    return size.boundedTo(room).expandedTo(minimum);
}

bool FitToScreen(QWidget* form)
{
    if (!form)
        return false;
    const QScreen* scr = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!scr)
        return false;
    const QRect avail = scr->availableGeometry();
    // Known once a window manager framed the window; zero before the first show.
    const QSize frame = (form->frameGeometry().size() - form->geometry().size()).expandedTo(QSize(0, 0));
    const QSize size = form->size();
    if (size.width() + frame.width() <= avail.width() && size.height() + frame.height() <= avail.height())
        return false;
    const QSize fitted = FittedSize(size, frame, avail, form->minimumSize());
    form->resize(fitted);
    const QSize outer = form->size() + frame;
    // Centred; a form that still cannot fit keeps its top left corner (and title bar) on the screen.
    const int x = avail.left() + std::max(0, (avail.width() - outer.width()) / 2);
    const int y = avail.top() + std::max(0, (avail.height() - outer.height()) / 2);
    form->move(x, y);
    return true;
}

void InstallScreenFit(QObject* app)
{
    static ScreenFitFilter* filter = nullptr;
    if (filter || !app)
        return;
    filter = new ScreenFitFilter(app);
    app->installEventFilter(filter);
}

} // namespace qv
