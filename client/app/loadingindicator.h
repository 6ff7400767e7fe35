#pragma once
// The one loading window of the program: shown on "star", removed on "end", by its 3000 ms watchdog,
// or hidden by a click on it.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class LoadingIndicator : public QObject
{
    Q_OBJECT
public:
    explicit LoadingIndicator(QTimer* watchdog, QObject* parent = nullptr);
    ~LoadingIndicator() override;

    void Start(); // "star"
    void End(); // "end"

    QWidget* window() const { return m_window; }

public slots:
    void LoadingTimeout();
    void LoadingClick();

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    void freeWindow();
    void stopWatchdog();
    void restartWatchdog();

    QPointer<QTimer> m_timer; // the data module's FLoadingTimer
    QPointer<QWidget> m_window;
};
