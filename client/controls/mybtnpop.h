#pragma once
// A drop-down menu button: attached to any button, it owns that button's click. A click shows a rounded,
// owner-drawn menu under (or beside) the button; after the menu closes, the chosen item's handler runs, then
// the button's own handler. Pages never connect clicked() of an attached button themselves:
//
//   auto* pop = new TMybtnPoP(this);
//   pop->attach(btn_more);
//   pop->Items()->Add("保存表格布局", [this] { ... });
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "controls/popmetrics.h"

class TMybtnPoP;
class TMyPopItems;

class TMyPopItem
{
public:
    using Handler = std::function<void()>;

    QString Caption;
    int Tag = 0; // free for the handler
    bool Checked = false;
    bool Enabled = true;
    bool Visible = true;
    Handler OnClick;

    TMyPopItems* Collection() const { return m_items; }
    int Index() const;
    // "<component name>.Items[<index>]" when the component has a name, else the caption.
    QString NamePath() const;

private:
    friend class TMyPopItems;
    explicit TMyPopItem(TMyPopItems* items)
        : m_items(items)
    {
    }
    TMyPopItems* m_items;
};

class TMyPopItems
{
public:
    explicit TMyPopItems(TMybtnPoP* owner)
        : m_owner(owner)
    {
    }
    TMyPopItems(const TMyPopItems&) = delete;
    TMyPopItems& operator=(const TMyPopItems&) = delete;

    TMybtnPoP* Owner() const { return m_owner; }
    int Count() const { return int(m_list.size()); }
    TMyPopItem* Item(int i) const { return i >= 0 && i < Count() ? m_list[size_t(i)].get() : nullptr; }
    TMyPopItem* operator[](int i) const { return Item(i); }
    int IndexOf(const TMyPopItem* item) const;

    TMyPopItem* Add(const QString& caption = QString(), TMyPopItem::Handler onClick = {});
    void Delete(int i);
    void Clear();

private:
    friend class TMybtnPoP;
    TMybtnPoP* m_owner;
    std::vector<std::unique_ptr<TMyPopItem>> m_list;
};

class TMybtnPoP : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    explicit TMybtnPoP(QObject* owner = nullptr);
    ~TMybtnPoP() override;

    // Hooks the button: its click opens the menu. Its own handler, if it has one given back by another
    // TMybtnPoP, is taken over and runs after the menu. The previous button gets its handler back.
    // attach(nullptr) only gives the current one back.
    void attach(QAbstractButton* button, Handler ownClick = {});
    QAbstractButton* Button() const { return m_button; }
    // The button's own handler, run after the menu (and after the chosen item's handler).
    Handler SavedOnClick() const { return m_savedOnClick; }
    void setOnButtonClick(Handler h) { m_savedOnClick = std::move(h); }

    TMyPopItems* Items() const { return m_items.get(); }
    // Takes the collection over; the previous one is freed.
    void setItems(std::unique_ptr<TMyPopItems> items);

    TMyPopDirection Direction = ppdDown;
    int ItemHeight = 36;
    int MenuWidth = 0; // 0 or less: fit the widest caption
    int BasePpi = 120; // all metrics and the font height are given at this resolution
    QColor BgColor;
    QColor TextColor; // also every check mark
    QColor HoverColor;
    QColor HoverTextColor;
    QColor BorderColor;
    QColor DisabledTextColor;
    int BorderWidth = 1; // also the inset of the rows
    int RoundRadius = 4;
    bool ParentFont = false;

    QFont Font() const { return m_font; }
    void setFont(const QFont& f); // also clears ParentFont
    // Font, or with ParentFont the font of the button's window (failing that, of an owning window).
    QFont EffectiveFont() const;

    // Runs the click of the attached button as a user click would: the menu, then the handlers.
    void HookedClick();
    // Shows the menu (at the button, or at the cursor without one) and runs the chosen item's handler.
    void Popup();

    // The open menu, if any (tests drive it).
    class TMyPopForm* openMenu() const { return m_open; }

signals:
    void menuShown(); // the menu window is up; tests answer it

private:
    void giveBack();

    QPointer<QAbstractButton> m_button;
    QMetaObject::Connection m_clickConn;
    QMetaObject::Connection m_destroyConn;
    Handler m_savedOnClick;
    std::unique_ptr<TMyPopItems> m_items;
    QFont m_font;
    class TMyPopForm* m_open = nullptr;
};
