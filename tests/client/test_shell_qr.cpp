// The QR picture dialog and its image loader against a small picture server: the loading, shown and failed
// views, the eight-tick watch, click to retry or close, Esc, and a loader whose dialog is gone.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "controls/myspbutton.h"
#include "controls/xpbar.h"
#include "net/xhttp.h"
#include "net/ximage.h"
#include "shell/shellwiring.h"
#include "shell/u_main.h"
#include "shell/u_qr.h"
#include "support/testdirs.h"
#include "test_shell_fixture.h"

namespace {

// Converts UTF-8 literals so the Chinese texts in this file compare equal to the dialog's QString
// texts.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// A valid PNG body from the shared fixture; the "shown" answers serve these bytes.
std::string Png()
{
    return shelltest::PngBytes(60).toStdString();
}

// Serves pictures by path and counts the requests; "/held.png" waits until released.
class PictureServer
{
public:
    // Registers one catch-all handler, binds it to a free loopback port and runs it on its own
    // thread. The constructor returns only after the server reports that it is running, so a
    // test's first request cannot arrive before the server listens.
    PictureServer()
    {
        m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> lock(m_mu);
                ++m_count[req.path];
                m_agent = req.get_header_value("User-Agent");
            }
            if (req.path == "/ok.png") {
                res.set_content(Png(), "image/png");
            } else if (req.path == "/tiny.png") {
                // A ten-byte body labelled image/png, far too short to decode as a picture.
                res.set_content(std::string("\x89PNG\r\n\x1a\n\0\0", 10), "image/png");
            } else if (req.path == "/text.png") {
                res.set_content(std::string(200, 'x'), "image/png");
            } else if (req.path == "/huge.png") {
                // One valid PNG followed by kMaxImageBytes zero bytes, so the body is larger than
                // kMaxImageBytes by the size of the PNG.
                res.set_content(Png() + std::string(kMaxImageBytes, '\0'), "image/png");
            } else if (req.path == "/second.png") {
                // Missing at first, there on the next try.
                if (count("/second.png") > 1)
                    res.set_content(Png(), "image/png");
                else
                    res.status = 404;
            } else if (req.path == "/held.png") {
                // The handler thread waits here until release() sets m_released, and the wait does
                // not hold the lock. This keeps a download in flight for as long as a test needs.
                std::unique_lock<std::mutex> lock(m_mu);
                m_cv.wait(lock, [this] { return m_released; });
                res.set_content(Png(), "image/png");
            } else {
                res.status = 404;
                res.set_content("not found", "text/plain");
            }
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    // release() comes first, so a handler waiting on "/held.png" can return instead of staying
    // blocked while stop() shuts the server down and join() waits for the listening thread.
    ~PictureServer()
    {
        release();
        m_server.stop();
        m_thread.join();
    }
    QString url(const char* path) const { return QString("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    int count(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_count[path];
    }
    std::string agent()
    {
        std::lock_guard<std::mutex> lock(m_mu);
        return m_agent;
    }
    // The flag is set under the lock and then every waiting handler is woken. The flag stays true,
    // so any later "/held.png" request passes straight through.
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mu);
            m_released = true;
        }
        m_cv.notify_all();
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mu;
    std::condition_variable m_cv;
    bool m_released = false;
    std::map<std::string, int> m_count;
    std::string m_agent;
};

// True once no xhttp download worker is running. Tests call it before ticking, so the download has
// ended by the time the watch checks it.
bool Settled()
{
    return qvt::WaitFor([] { return xhttp::ActiveWorkers() == 0; });
}

enum class View { Loading, Shown, Failed };

// A visible image means Shown. Otherwise the placeholder text tells the other two views apart, and
// any text other than the loading text counts as Failed.
View ViewOf(const Tf_qr& d)
{
    if (d.img_qr->isVisible())
        return View::Shown;
    return d.lab_ph->text() == U("加载中…") ? View::Loading : View::Failed;
}

// The address line as a reader sees it (the breaks it may wrap at are invisible).
QString Readable(const Tf_qr& d)
{
    return d.lab_tip->text().remove(QChar(0x200B));
}

// A dialog on screen whose watch only ticks when the test says.
struct Dialog
{
    // The dialog is a member, so it is destroyed together with the helper; the test that deletes a
    // helper while a download is in flight relies on this.
    Tf_qr dlg;
    explicit Dialog(const QString& url)
    {
        // An hour-long interval keeps the real timer from firing during a test, while isActive()
        // still reports whether the dialog started or stopped it. Tick() drives the watch by
        // calling the timer slot directly.
        dlg.timer_load->setInterval(3600 * 1000);
        dlg.ImageUrl = url;
        dlg.show();
    }
    void Tick(int n)
    {
        for (int i = 0; i < n; ++i)
            dlg.timer_loadTimer();
    }
};

} // namespace

// Each answer goes through the same steps: the loading view right after StartLoad, exactly one
// request at the server, then the view after ticks. The view changes only when the watch ticks,
// never from the download alone.
TEST(QrDialog, EachAnswerEndsInItsView)
{
    PictureServer pics;
    struct Case
    {
        const char* path;
        View view;
    };
    const Case cases[] = {
        { "/ok.png", View::Shown }, { "/missing.png", View::Failed }, // 404
        { "/tiny.png", View::Failed }, // 10 bytes are no picture
        { "/text.png", View::Failed }, // not readable as a picture
        { "/huge.png", View::Failed }, // beyond the size cap
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Dialog t(pics.url(c.path));
        t.dlg.StartLoad();
        EXPECT_EQ(ViewOf(t.dlg), View::Loading);
        EXPECT_TRUE(t.dlg.lab_tip->isVisible());
        EXPECT_EQ(Readable(t.dlg), U("图片地址：") + pics.url(c.path));
        EXPECT_TRUE(t.dlg.timer_load->isActive());
        // This is an assertion and not an expectation, because the tick checks below only mean
        // something once the single request has been served and its worker has ended.
        ASSERT_TRUE(qvt::WaitFor([&] { return pics.count(c.path) == 1; }) && Settled());
        // Every download must send this fixed User-Agent, which the server handler records.
        EXPECT_EQ(pics.agent(), "Mozilla/5.0 (compatible; fpweb)");
        if (c.view == View::Shown) {
            t.Tick(1);
            EXPECT_EQ(ViewOf(t.dlg), View::Shown);
            EXPECT_FALSE(t.dlg.lab_ph->isVisible());
            EXPECT_FALSE(t.dlg.lab_tip->isVisible());
        } else {
            // A failure shows only when the watch runs out: kMaxTicks - 1 ticks leave the loading
            // view in place, and the next tick switches to the failed view with the retry text.
            t.Tick(Tf_qr::kMaxTicks - 1);
            EXPECT_EQ(ViewOf(t.dlg), View::Loading) << "seven ticks are not enough to give up";
            t.Tick(1);
            EXPECT_EQ(ViewOf(t.dlg), View::Failed);
            EXPECT_EQ(t.dlg.lab_ph->text(), U("二维码暂未上传\r\n\r\n点击此处重试"));
            EXPECT_TRUE(t.dlg.lab_tip->isVisible());
        }
        // The timer ends stopped in both outcomes, after the picture appears or after the last
        // tick.
        EXPECT_FALSE(t.dlg.timer_load->isActive());
    }
}

// The address line of the loading and failed views is drawn whole inside its label, between the picture
// and the close button, for a short, a long and a very long address.
TEST(QrDialog, TheAddressLineIsReadableInTheLoadingAndFailedViews)
{
    // Each address is checked in both text views. View 0 comes from StartLoad, where the server
    // answers 404 for the unknown path; view 1 comes from calling ShowQrFailed directly.
    PictureServer pics;
    const QString base = pics.url("");
    const QString cases[] = {
        pics.url("/kf.png"),
        pics.url("/static/img/customer-service/wechat-qr-code-of-the-service-desk.png"),
        pics.url(("/static/img/" + std::string(180, 'a') + "/end.png").c_str()),
    };
    for (const QString& url : cases) {
        SCOPED_TRACE(url.toStdString());
        Dialog t(url);
        for (int view = 0; view < 2; ++view) {
            if (view == 0)
                t.dlg.StartLoad(); // loading (the server has no such picture)
            else
                t.dlg.ShowQrFailed();
            QLabel* tip = t.dlg.lab_tip;
            ASSERT_TRUE(tip->isVisible());
            // The text is measured with word wrap inside the label's own width and a 10000-pixel
            // height that cannot limit it, so the result is the space the text really needs. That
            // space must fit both the label's width and its height.
            const QRect need = QFontMetrics(tip->font())
                                   .boundingRect(QRect(0, 0, tip->width(), 10000), Qt::AlignCenter | Qt::TextWordWrap,
                                       tip->text());
            EXPECT_LE(need.width(), tip->width());
            EXPECT_LE(need.height(), tip->height()) << "lines cut at the bottom";
            EXPECT_GE(tip->y(), t.dlg.pnl_img->geometry().bottom());
            EXPECT_LE(tip->geometry().bottom(), t.dlg.btn_close->y());
            const QString shown = Readable(t.dlg);
            EXPECT_TRUE(shown.startsWith(U("图片地址：") + base)) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(".png")) << shown.toStdString();
            EXPECT_EQ(tip->toolTip(), url);
        }
        // Stopping the timer and waiting for the workers ends the 404 download before the next
        // case builds a new dialog.
        t.dlg.timer_load->stop();
        EXPECT_TRUE(Settled());
    }
}

// The first request gets 404 and kMaxTicks ticks bring up the failed view. A click on the
// placeholder retries, and the second request gets the picture. A click on the picture then closes
// the dialog as Rejected.
TEST(QrDialog, AClickRetriesWhileThereIsNoPictureAndClosesOnceThereIs)
{
    PictureServer pics;
    Dialog t(pics.url("/second.png"));
    t.dlg.StartLoad();
    ASSERT_TRUE(qvt::WaitFor([&] { return pics.count("/second.png") == 1; }) && Settled());
    t.Tick(Tf_qr::kMaxTicks);
    ASSERT_EQ(ViewOf(t.dlg), View::Failed);

    QTest::mouseClick(t.dlg.lab_ph, Qt::LeftButton);
    EXPECT_EQ(ViewOf(t.dlg), View::Loading);
    ASSERT_TRUE(qvt::WaitFor([&] { return pics.count("/second.png") == 2; }) && Settled());
    t.Tick(1);
    ASSERT_EQ(ViewOf(t.dlg), View::Shown);
    QTest::mouseClick(t.dlg.img_qr, Qt::LeftButton);
    EXPECT_FALSE(t.dlg.isVisible());
    EXPECT_EQ(t.dlg.result(), QDialog::Rejected);

    // A click while loading starts another download.
    Dialog again(pics.url("/missing.png"));
    again.dlg.StartLoad();
    QTest::mouseClick(again.dlg.lab_ph, Qt::LeftButton);
    // Both the first request and the one started by the click reach the server.
    EXPECT_TRUE(qvt::WaitFor([&] { return pics.count("/missing.png") == 2; }) && Settled());
}

// Each view is reached from a fresh dialog. The loading view stays even after the download
// settles, because no tick is given.
TEST(QrDialog, EscClosesInEveryViewAndEnterNever)
{
    PictureServer pics;
    for (View view : { View::Loading, View::Shown, View::Failed }) {
        Dialog t(pics.url(view == View::Failed ? "/missing.png" : "/ok.png"));
        t.dlg.StartLoad();
        ASSERT_TRUE(Settled());
        // The view changes only with a tick.
        if (view != View::Loading)
            t.Tick(Tf_qr::kMaxTicks);
        ASSERT_EQ(ViewOf(t.dlg), view);
        // In every view Return must leave the dialog open and Escape must close it.
        QTest::keyClick(&t.dlg, Qt::Key_Return);
        EXPECT_TRUE(t.dlg.isVisible());
        QTest::keyClick(&t.dlg, Qt::Key_Escape);
        EXPECT_FALSE(t.dlg.isVisible()) << static_cast<int>(view);
    }
}

TEST(QrDialog, APictureArrivingAfterTheDialogIsGoneIsDropped)
{
    PictureServer pics;
    // The helper is allocated on the heap so it can be deleted while its request waits in the
    // server's "/held.png" handler.
    auto* t = new Dialog(pics.url("/held.png"));
    t->dlg.StartLoad();
    ASSERT_TRUE(qvt::WaitFor([&] { return pics.count("/held.png") == 1; }));
    delete t;
    // Releasing after the delete makes the picture arrive when no dialog is left; the worker must
    // still end.
    pics.release();
    EXPECT_TRUE(Settled());
}

// Runs `inspect` on the QR dialog the next call opens modally, then presses Esc on it.
void OnNextQrDialog(std::function<void(Tf_qr&)> inspect)
{
    // singleShot(0) queues the check for the event loop, which runs while the modal call blocks.
    // The lambda keeps its own copy of inspect, and the Esc afterwards closes the dialog so that
    // the blocking call returns to the test.
    QTimer::singleShot(0, [inspect] {
        Tf_qr* d = nullptr;
        // Waits up to 5000 ms for a Tf_qr to become the active modal widget. If none appears,
        // nothing is inspected and no key is sent.
        qvt::WaitFor([&] { return (d = qobject_cast<Tf_qr*>(QApplication::activeModalWidget())) != nullptr; }, 5000);
        if (!d)
            return;
        inspect(*d);
        QTest::keyClick(d, Qt::Key_Escape);
    });
}

// Each link or bar_left item opens the dialog modally through the openQr hook set below. The click
// returns only after OnNextQrDialog has read the title, hint and address and pressed Esc.
TEST(QrDialog, StatusBarLinksOpenItWithTheirTexts)
{
    PictureServer pics;
    shelltest::Session ss;
    // The server root becomes the API address, so the dialog's address is this root followed by
    // the picture name, and its requests reach the counting server.
    ss.sys().ApiUrl = pics.url("/");
    qv::shell::Dialogs().openQr = &Tf_qr::ShowQrDialog;
    Tf_main m;
    m.show();
    struct Case
    {
        QLabel* link; // or the item of bar_left
        int item;
        const char* title;
        const char* hint;
        const char* path;
    };
    const Case cases[] = {
        { m.lab_sj, -1, "手机版下载", "微信扫一扫，下载手机版", "/xiazai.png" },
        { m.lab_kf, -1, "联系客服", "微信扫一扫，添加专属客服", "/kefu.png" },
        // The items of "系统设置" open the same dialogs.
        { nullptr, 3, "手机版下载", "微信扫一扫，下载手机版", "/xiazai.png" },
        { nullptr, 4, "联系客服", "微信扫一扫，添加专属客服", "/kefu.png" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QString title, hint, url;
        OnNextQrDialog([&](Tf_qr& d) {
            title = d.windowTitle();
            hint = d.lab_title->text();
            url = d.ImageUrl;
        });
        if (c.link)
            QTest::mouseClick(c.link, Qt::LeftButton);
        else
            m.bar_left->clickItem(c.item);
        EXPECT_EQ(title, U(c.title));
        EXPECT_EQ(hint, U(c.hint));
        EXPECT_EQ(url, pics.url(c.path));
        // The check is ">= 1" because two cases open the same picture and the counts carry over
        // between cases.
        EXPECT_TRUE(qvt::WaitFor([&] { return pics.count(c.path) >= 1; }) && Settled());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "Esc closed it";
    }
}

// A whitespace-only address counts as empty: the failed view appears at once, the timer is never
// started, the tip shows only its prefix and no download worker runs.
TEST(QrDialog, AnEmptyAddressFailsAtOnceWithoutARequest)
{
    shelltest::Session ss;
    View view = View::Loading;
    bool timer = true;
    QString tip;
    OnNextQrDialog([&](Tf_qr& d) {
        view = ViewOf(d);
        timer = d.timer_load->isActive();
        tip = Readable(d);
    });
    Tf_qr::ShowQrDialog(nullptr, U("联系客服"), U("微信扫一扫，添加专属客服"), "   ");
    EXPECT_EQ(view, View::Failed);
    EXPECT_FALSE(timer);
    EXPECT_EQ(tip, U("图片地址："));
    EXPECT_EQ(xhttp::ActiveWorkers(), 0);
}
