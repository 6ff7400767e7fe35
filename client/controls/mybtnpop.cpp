/*
 * Implements a popup menu bound to a button: TMybtnPoP hooks the button's clicked signal, shows a
 * modal TMyPopForm for its TMyPopItems, runs the chosen item's handler and then the button's own
 * saved click handler. When a popup lets go of a button, the saved handler is parked in an
 * OwnClickHolder child of the button, so the next attach can take it back. The item list owns its
 * items through unique_ptr, and each item reaches its popup through the list.
 */
#include "controls/mybtnpop.h"

#include <QWidget>

#include "app/palette.h"
#include "controls/mypopform.h"

namespace {

// Holds a button's own click handler while no TMybtnPoP owns the button, so that a later attach can take it.
class OwnClickHolder : public QObject
{
public:
    // The holder is a child of the button, so it goes with the button. Its object name is what
    // attach searches for. Calling a copy keeps the function alive even if the handler is replaced
    // while it runs.
    OwnClickHolder(QAbstractButton* button, TMybtnPoP::Handler h)
        : QObject(button)
        , handler(std::move(h))
    {
        setObjectName("qvOwnClick");
        connect(button, &QAbstractButton::clicked, this, [this] {
            if (handler) {
                auto h = handler;
                h();
            }
        });
    }
    TMybtnPoP::Handler handler;
};

} // namespace

int TMyPopItem::Index() const
{
    return m_items ? m_items->IndexOf(this) : -1;
}

QString TMyPopItem::NamePath() const
{
    TMybtnPoP* owner = m_items ? m_items->Owner() : nullptr;
    if (owner && !owner->objectName().isEmpty())
        return owner->objectName() + ".Items[" + QString::number(Index()) + "]";
    return Caption;
}

int TMyPopItems::IndexOf(const TMyPopItem* item) const
{
    for (size_t i = 0; i < m_list.size(); ++i)
        if (m_list[i].get() == item)
            return int(i);
    return -1;
}

TMyPopItem* TMyPopItems::Add(const QString& caption, TMyPopItem::Handler onClick)
{
    m_list.push_back(std::unique_ptr<TMyPopItem>(new TMyPopItem(this)));
    TMyPopItem* item = m_list.back().get();
    item->Caption = caption;
    item->OnClick = std::move(onClick);
    return item;
}

void TMyPopItems::Delete(int i)
{
    if (i >= 0 && i < Count())
        m_list.erase(m_list.begin() + i);
}

void TMyPopItems::Clear()
{
    m_list.clear();
}

TMybtnPoP::TMybtnPoP(QObject* owner)
    : QObject(owner)
    , m_items(std::make_unique<TMyPopItems>(this))
{
    BgColor = qv::pal::PopBack;
    TextColor = qv::pal::PopText;
    HoverColor = qv::pal::PopHover;
    HoverTextColor = qv::pal::PopHoverText;
    BorderColor = qv::pal::PopBorder;
    DisabledTextColor = qv::pal::PopDisabledText;
    m_font = QFont(QStringLiteral("微软雅黑"));
    m_font.setPixelSize(18);
}

TMybtnPoP::~TMybtnPoP()
{
    if (m_open)
        m_open->CloseMenu();
    giveBack();
}

void TMybtnPoP::giveBack()
{
    if (m_button) {
        disconnect(m_clickConn);
        disconnect(m_destroyConn);
        // The saved handler is parked on the button only after both connections are cut, so the
        // button keeps its own click without the popup.
        if (m_savedOnClick)
            new OwnClickHolder(m_button, m_savedOnClick);
    }
    m_button = nullptr;
    m_savedOnClick = nullptr;
}

void TMybtnPoP::attach(QAbstractButton* button, Handler ownClick)
{
    // Attaching the same button again only replaces the saved handler when a new one is given.
    if (button && button == m_button) {
        if (ownClick)
            m_savedOnClick = std::move(ownClick);
        return;
    }
    giveBack();
    m_button = button;
    if (!button)
        return;
    if (auto* holder
        = dynamic_cast<OwnClickHolder*>(button->findChild<QObject*>("qvOwnClick", Qt::FindDirectChildrenOnly))) {
        m_savedOnClick = holder->handler;
        delete holder;
    }
    // An explicit ownClick takes precedence over a handler taken back from a holder.
    if (ownClick)
        m_savedOnClick = std::move(ownClick);
    m_clickConn = connect(button, &QAbstractButton::clicked, this, [this] { HookedClick(); });
    // If the button is destroyed, both members are cleared, so giveBack later does not touch it.
    m_destroyConn = connect(button, &QObject::destroyed, this, [this] {
        m_button = nullptr;
        m_savedOnClick = nullptr;
    });
}

void TMybtnPoP::setItems(std::unique_ptr<TMyPopItems> items)
{
    if (!items)
        items = std::make_unique<TMyPopItems>(this);
    items->m_owner = this;
    m_items = std::move(items);
}

void TMybtnPoP::setFont(const QFont& f)
{
    m_font = f;
    ParentFont = false;
}

QFont TMybtnPoP::EffectiveFont() const
{
    if (!ParentFont)
        return m_font;
    if (m_button && m_button->window())
        return m_button->window()->font();
    if (auto* w = qobject_cast<QWidget*>(parent()); w && w->isWindow())
        return w->font();
    return m_font;
}

void TMybtnPoP::HookedClick()
{
    // Popup runs a modal loop and item handlers, during which this object may be deleted; the
    // QPointer check stops the own click from running on a deleted object.
    QPointer<TMybtnPoP> self(this);
    Popup();
    if (!self || !m_savedOnClick)
        return;
    auto h = m_savedOnClick;
    h();
}

void TMybtnPoP::Popup()
{
    // m_open blocks reentry while a menu is open and lets the destructor close it.
    if (m_items->Count() == 0 || m_open)
        return;
    QPointer<TMybtnPoP> self(this);
    int chosen = -1;
    {
        // The form is scoped, so it is destroyed before the chosen item's handler runs.
        TMyPopForm form(this);
        m_open = &form;
        chosen = form.Execute();
    }
    // If this object was deleted during Execute, the function returns before touching any member.
    if (!self)
        return;
    m_open = nullptr;
    if (TMyPopItem* item = m_items->Item(chosen); item && item->OnClick) {
        auto h = item->OnClick;
        h();
    }
}
