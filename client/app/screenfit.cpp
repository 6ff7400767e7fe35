#include "app/screenfit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace qv {

namespace {

// The largest frame a window manager gave a window of this run; stands in for a window not framed yet.
QSize g_seenFrame(0, 0);

const char* const kFrameAtFit = "qvFitFrame";

QSize RealFrame(const QWidget* form)
{
    return (OuterGeometry(form).size() - form->geometry().size()).expandedTo(QSize(0, 0));
}

bool NoFrame(const QSize& frame)
{
    return frame.width() <= 0 && frame.height() <= 0;
}

bool Frameless(const QWidget* form)
{
    const Qt::WindowFlags f = form->windowFlags();
    const Qt::WindowType type = form->windowType();
    return f.testFlag(Qt::FramelessWindowHint) || type == Qt::Popup || type == Qt::ToolTip
        || type == Qt::SplashScreen;
}

bool Fitted(const QWidget* form)
{
    const Qt::WindowType type = form->windowType();
    return form->isWindow() && (type == Qt::Window || type == Qt::Dialog);
}

// Fits `w` again once the window manager's frame is known or has changed since its last fit; once per
// change of the frame, so a user who later makes the window larger is left alone.
void RefitWhenFramed(QWidget* w)
{
    if (!w->isVisible() || Frameless(w))
        return;
    const QVariant before = w->property(kFrameAtFit);
    const QSize frame = RealFrame(w);
    if (!before.isValid() || NoFrame(frame) || before.toSize() == frame)
        return;
    FitToScreen(w);
}

class ScreenFitFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        const QEvent::Type t = ev->type();
        if (t != QEvent::Show && t != QEvent::Move && t != QEvent::Resize && t != QEvent::WindowActivate)
            return false;
        if (!obj->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(obj);
        if (!Fitted(w))
            return false;
        if (t == QEvent::Show) {
            if (ev->spontaneous())
                return false;
            FitToScreen(w);
            // The frame arrives with the window manager's answers after the window is mapped, and not
            // always with an event of its own: looked at again a few times shortly after.
            if (!Frameless(w)) {
                const QPointer<QWidget> guard(w);
                for (int ms : { 50, 200, 500, 1000, 2000 })
                    QTimer::singleShot(ms, w, [guard] {
                        if (guard)
                            RefitWhenFramed(guard);
                    });
            }
            return false;
        }
        // Moved, resized or activated as the window manager frames it.
        RefitWhenFramed(w);
        return false;
    }
};

// Centres its form on the main form as the form shows; runs after the application's fitting filter, so the
// form has the size it will be shown with.
class MainFormCentring : public QObject
{
public:
    using QObject::QObject;
    QPointer<QWidget> owner;

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        if (ev->type() == QEvent::Show && !ev->spontaneous() && obj == parent()) {
            auto* form = static_cast<QWidget*>(obj);
            const QWidget* main = MainFormOf(owner ? owner.data() : form->parentWidget());
            CentreForm(form, main && main->isVisible() ? OuterGeometry(main) : QRect());
        }
        return false;
    }
};

} // namespace

QRect OuterGeometry(const QWidget* form)
{
    if (!form)
        return QRect();
    const QRect frame = form->frameGeometry();
    return frame.contains(form->geometry()) ? frame : form->geometry();
}

QWidget* MainFormOf(const QWidget* owner)
{
    QWidget* main = nullptr;
    for (const QWidget* p = owner; p; p = main->parentWidget())
        main = p->window();
    return main;
}

void CentreOnMainForm(QWidget* form, QWidget* owner)
{
    if (!form)
        return;
    // The class has no meta-object of its own, so findChild would take any child: looked for by its type.
    MainFormCentring* centring = nullptr;
    for (QObject* c : form->children())
        if (auto* found = dynamic_cast<MainFormCentring*>(c))
            centring = found;
    if (!centring) {
        centring = new MainFormCentring(form);
        form->installEventFilter(centring);
    }
    centring->owner = owner;
}

QSize FittedSize(const QSize& size, const QSize& frame, const QRect& available, const QSize& minimum)
{
    const QSize room = available.size() - frame;
    return size.boundedTo(room).expandedTo(minimum);
}

QSize ExpectedFrame(const QWidget* form)
{
    if (!form || Frameless(form))
        return QSize(0, 0);
    const QSize real = RealFrame(form);
    if (!NoFrame(real)) {
        g_seenFrame = g_seenFrame.expandedTo(real);
        return real;
    }
    return g_seenFrame;
}

bool FitToScreen(QWidget* form)
{
    if (!form)
        return false;
    const QScreen* scr = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!scr)
        return false;
    const QRect avail = scr->availableGeometry();
    const QSize frame = ExpectedFrame(form);
    form->setProperty(kFrameAtFit, RealFrame(form));
    const QSize size = form->size();
    if (size.width() + frame.width() <= avail.width() && size.height() + frame.height() <= avail.height())
        return false;
    const QSize room = avail.size() - frame;
    QSize fitted = FittedSize(size, frame, avail, form->minimumSize());
    const bool held = fitted.width() <= room.width() && fitted.height() <= room.height();
    if (!held && form->property("qvFitScroll").toBool()) {
        // Its minimum does not fit, but its content scrolls: smaller than its minimum, as the area allows,
        // with room for the scroll bar across the side that was cut where the area has it (otherwise that
        // bar would cover the content and bring the other one).
        fitted = FittedSize(size, frame, avail, QSize(1, 1));
        const int bar = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        if (fitted.height() < size.height())
            fitted.setWidth(std::min(fitted.width() + bar, std::max(room.width(), fitted.width())));
        if (fitted.width() < size.width())
            fitted.setHeight(std::min(fitted.height() + bar, std::max(room.height(), fitted.height())));
        form->setProperty("qvFitSize", fitted);
        const bool fixed = form->minimumSize() == form->maximumSize();
        form->setMinimumSize(form->minimumSize().boundedTo(fitted));
        if (fixed)
            form->setMaximumSize(fitted);
    }
    form->resize(fitted);
    CentreForm(form);
    return true;
}

void CentreForm(QWidget* form, const QRect& over)
{
    if (!form)
        return;
    const QScreen* scr = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!scr)
        return;
    const QRect avail = scr->availableGeometry();
    const QRect target = over.isValid() ? over : avail;
    const QSize outer = form->size() + ExpectedFrame(form);
    int x = target.left() + (target.width() - outer.width()) / 2;
    int y = target.top() + (target.height() - outer.height()) / 2;
    // Inside the area where it fits; a form that cannot fit keeps its top left corner on it.
    x = std::max(avail.left(), std::min(x, avail.left() + avail.width() - outer.width()));
    y = std::max(avail.top(), std::min(y, avail.top() + avail.height() - outer.height()));
    form->move(x, y);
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
