#pragma once
// A small dialog that downloads a picture from an address and shows it, typically a QR code to scan with a
// phone ("手机版下载", "联系客服"). A one-second watch gives up after eight ticks without a picture; a click
// on the empty picture area tries again, a click on the picture closes the dialog, Esc always does.
#include <QDialog>

class QLabel;
class QTimer;
class TMyspButton;
class TMyxTitle;

class Tf_qr : public QDialog
{
    Q_OBJECT
public:
    explicit Tf_qr(QWidget* owner = nullptr);

    // Modal over `owner`: `caption` as the title, `hint` above the picture, the picture from `url`.
    static void ShowQrDialog(QWidget* owner, const QString& caption, const QString& hint, const QString& url);

    // The watch gives up after this many ticks without a picture.
    static constexpr int kMaxTicks = 8;

    void StartLoad();
    void ShowQrLoaded();
    void ShowQrFailed();
    void timer_loadTimer();
    void pnl_imgClick();
    void btn_closeClick();

    QString ImageUrl;
    int LoadTicks = 0;

    QWidget* pnl_img = nullptr;
    QLabel* lab_title = nullptr;
    QLabel* img_qr = nullptr;
    QLabel* lab_ph = nullptr;
    QLabel* lab_tip = nullptr;
    TMyspButton* btn_close = nullptr;
    QTimer* timer_load = nullptr;

    TMyxTitle* title() const { return m_title; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* ev) override;

private:
    bool HasPicture() const;
    void ShowTip();
    // "图片地址：" and the address, made to wrap anywhere within two lines of `width` (its middle elided when
    // longer).
    static QString TipText(const QString& url, const QFont& font, int width);

    TMyxTitle* m_title = nullptr;
};
