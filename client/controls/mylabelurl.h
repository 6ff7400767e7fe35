#pragma once
// A label that acts as a web link: hand cursor, bold while the mouse is over it, and a click opens Url with
// the desktop's handler. A failure to open is not reported.
#include <QLabel>
#include <QString>
#include <functional>

class TMyLabelUrl : public QLabel
{
    Q_OBJECT
public:
    explicit TMyLabelUrl(QWidget* parent = nullptr);
    explicit TMyLabelUrl(const QString& text, QWidget* parent = nullptr);

    QString Url() const { return m_url; }
    void setUrl(const QString& url) { m_url = url; }
    bool isHovered() const { return m_hover; }

    // How addresses are opened; tests replace it. The default hands them to QDesktopServices.
    using Opener = std::function<void(const QString&)>;
    static void SetOpener(Opener opener);

signals:
    void clicked(); // runs before the address is opened

protected:
    void enterEvent(QEnterEvent* ev) override;
    void leaveEvent(QEvent* ev) override;
    void mousePressEvent(QMouseEvent* ev) override;
    void mouseReleaseEvent(QMouseEvent* ev) override;

private:
    void init();
    void updateHoverStyle();

    QString m_url;
    bool m_hover = false;
    bool m_pressed = false;
};
