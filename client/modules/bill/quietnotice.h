#pragma once
// A message that waits until the keyboard has rested. A box that opens while someone is typing takes the keys
// meant for the form: a scanner's next code vanishes into it and the Enter after it closes the box unread.
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QWidget;

class TQuietNotice : public QObject
{
public:
    TQuietNotice(QWidget* owner, int quietMs);
    ~TQuietNotice() override;

    // Shows `text` through the program's message helper once no key has been pressed for the quiet time and
    // `busy` (when set) says the owner has no typed keys left to work through. While one text waits, another
    // is dropped: the first says it.
    void Tell(const QString& text);
    bool Waiting() const { return m_waiting; }
    std::function<bool()> busy;

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    void Tick();
    void Stop();

    QWidget* m_owner;
    QTimer m_timer;
    QString m_text;
    bool m_waiting = false;
};
