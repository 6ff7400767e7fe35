// The loading window: its look, "star"/"end" with overlapping requests, the watchdog, the click that hides
// it, and the picture it plays.
#include <QApplication>
#include <QDialog>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "app/loadingindicator.h"
#include "app/u_data.h"
#include "net/xhttp.h"
#include "support/testdirs.h"
#include "test_xhttp_server.h"

namespace {

// Fixture for the loading-window tests: each test starts with the watchdog at 3000 ms, the
// duplicate guard cleared and any window removed, and ends with the scripted server open and every
// request worker finished, so a request a test leaves blocked cannot reach the next test.
class Loading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A Tf_data over the temporary folder is made only when none exists yet; m_own then owns
        // it and destroys it with the fixture, otherwise the existing instance is reused.
        if (!f_data)
            m_own = std::make_unique<Tf_data>(m_dir.path());
        // Tests shorten the watchdog to 20 ms; resetting it here and in TearDown keeps that from
        // carrying into the next test.
        f_data->FLoadingTimer->setInterval(3000);
        f_data->RequestStatus("end");
        xhttp::ResetDuplicateGuard();
    }
    void TearDown() override
    {
        // Opening the server lets go of requests a test held with Close, so the wait for zero
        // active workers can succeed instead of timing out on a blocked worker.
        m_server.Open();
        EXPECT_TRUE(qvt::WaitFor([] { return xhttp::ActiveWorkers() == 0; }));
        f_data->RequestStatus("end");
        f_data->FLoadingTimer->setInterval(3000);
    }
    // window() is the loading window, null while none exists; watchdog() is the timer that removes
    // it when it fires.
    static QWidget* window() { return f_data->loading()->window(); }
    static QTimer* watchdog() { return f_data->FLoadingTimer; }

    qvt::TempDir m_dir;
    std::unique_ptr<Tf_data> m_own;
    qvt::ScriptedServer m_server;
};

TEST_F(Loading, PictureIsAnEmbedded100By100Animation)
{
    // The ":/" prefix reads from the Qt resource system, so the picture is built into the program
    // rather than read from disk.
    QImageReader reader(":/xloading.gif");
    ASSERT_TRUE(reader.canRead());
    EXPECT_EQ(reader.format(), "gif");
    EXPECT_EQ(reader.loopCount(), -1); // plays for ever
    int frames = 0;
    QImage first;
    // Frames are decoded one after another until none are left; each must be 100 by 100 and differ
    // from the first, and there must be more than one.
    while (reader.canRead()) {
        const QImage img = reader.read();
        ASSERT_FALSE(img.isNull()) << frames;
        EXPECT_EQ(img.size(), QSize(100, 100));
        if (frames == 0)
            first = img;
        else
            EXPECT_NE(img, first) << frames; // it moves
        ++frames;
    }
    EXPECT_GT(frames, 1);
}

TEST_F(Loading, StarShowsTheWindowEndRemovesIt)
{
    EXPECT_EQ(watchdog()->interval(), 3000);
    EXPECT_FALSE(watchdog()->isActive());
    EXPECT_EQ(window(), nullptr);

    f_data->RequestStatus("star");
    QWidget* w = window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->objectName(), "LoadingWindow");
    EXPECT_EQ(w->size(), QSize(100, 100));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // An opacity of 190 out of 255 is about 0.745; the 0.002 tolerance leaves room for rounding of
    // the stored opacity.
    EXPECT_NEAR(w->windowOpacity(), 190.0 / 255.0, 0.002);
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor("#FFFBF0"));
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    // A Manhattan distance of at most 2 pixels between the window's centre and the primary
    // screen's centre leaves room for integer rounding of either centre.
    EXPECT_LE((w->frameGeometry().center() - screenCentre).manhattanLength(), 2);
    auto* view = w->findChild<QLabel*>("xloading");
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->movie(), nullptr);
    EXPECT_EQ(view->movie()->state(), QMovie::Running);
    EXPECT_TRUE(watchdog()->isActive());

    // Words other than "star" and "end" do nothing.
    f_data->RequestStatus("stop");
    EXPECT_EQ(window(), w);

    // The window is freed through a deferred delete, so the QPointer becomes null only once the
    // posted DeferredDelete events are delivered.
    QPointer<QWidget> gone(w);
    f_data->RequestStatus("end");
    EXPECT_EQ(window(), nullptr);
    EXPECT_FALSE(watchdog()->isActive());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

// Requests are not counted: two "star"s share one window, and the first "end" removes it even
// though the other request is still open.
TEST_F(Loading, FirstEndOfOverlappingRequestsRemovesTheOneWindow)
{
    f_data->RequestStatus("star");
    QWidget* first = window();
    f_data->RequestStatus("star");
    EXPECT_EQ(window(), first); // one window for the whole program
    f_data->RequestStatus("end");
    EXPECT_EQ(window(), nullptr);
    f_data->RequestStatus("end");
    EXPECT_EQ(window(), nullptr);
    EXPECT_FALSE(watchdog()->isActive());
}

TEST_F(Loading, ClickHidesStarShowsAgainWatchdogRemoves)
{
    f_data->RequestStatus("star");
    QWidget* w = window();
    ASSERT_NE(w, nullptr);
    // Both the label and the window itself are clicked; stopping the watchdog first means that
    // finding it active afterwards shows the click started it.
    for (QWidget* target : { static_cast<QWidget*>(w->findChild<QLabel*>("xloading")), w }) {
        ASSERT_NE(target, nullptr);
        watchdog()->stop();
        QTest::mouseClick(target, Qt::LeftButton);
        EXPECT_EQ(window(), w); // hidden, not freed
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(watchdog()->isActive());
        f_data->RequestStatus("star");
        EXPECT_EQ(window(), w);
        EXPECT_TRUE(w->isVisible());
    }
    // This click hides the visible window; with a 20 ms watchdog the hidden window is then freed,
    // so the watchdog also removes a window that is hidden.
    QTest::mouseClick(w, Qt::LeftButton);
    watchdog()->setInterval(20);
    watchdog()->start();
    EXPECT_TRUE(qvt::WaitFor([] { return window() == nullptr; }));
    EXPECT_FALSE(watchdog()->isActive());
}

TEST_F(Loading, ClickHidesItWhileAModalDialogIsOpen)
{
    f_data->RequestStatus("star"); // made before the dialog opens
    ASSERT_NE(window(), nullptr);
    // Two rounds, each with a new modal dialog; the window made before the first dialog must take
    // the click under both of them.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QDialog dlg;
        dlg.setModal(true);
        dlg.resize(300, 200);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        ASSERT_EQ(QApplication::activeModalWidget(), &dlg);
        f_data->RequestStatus("star");
        QWidget* w = window();
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        // Through the window system, where a modal dialog blocks the windows that are not its own.
        QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
        EXPECT_FALSE(w->isVisible()) << "the click reached the window";
        EXPECT_TRUE(watchdog()->isActive());
        f_data->RequestStatus("star");
        EXPECT_TRUE(window()->isVisible());
    }
    // The dialogs are gone, and their window with them; the next request makes a new one.
    f_data->RequestStatus("star");
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    f_data->RequestStatus("end");
    EXPECT_EQ(window(), nullptr);
}

TEST_F(Loading, WatchdogRemovesTheWindowOfASlowRequestWhoseReplyStillArrives)
{
    // While closed, the server holds requests, so the request stays open while the watchdog is
    // shortened.
    m_server.Close();
    QString reply;
    QObject page;
    // The status callback passes the request's "star" and "end" on to the loading window; the
    // reply callback keeps the body.
    SignAndPostRequest(
        QString::fromStdString(m_server.url()), nullptr, { "s=Xa.slow" }, &page, [&](const QString& r) { reply = r; },
        [](const QString& s) { f_data->RequestStatus(s); });
    // The window must still be there once the server holds the request, however long a loaded machine takes to
    // get it there: the watchdog is shortened only then (a running timer restarts with its new interval).
    ASSERT_TRUE(qvt::WaitFor([&] { return m_server.waiting() == 1 && window() != nullptr; }));
    ASSERT_TRUE(watchdog()->isActive());
    watchdog()->setInterval(20);
    EXPECT_TRUE(qvt::WaitFor([] { return window() == nullptr; }));
    // The watchdog removed the window on its own, since no reply had arrived yet.
    EXPECT_TRUE(reply.isEmpty());
    m_server.Open();
    ASSERT_TRUE(qvt::WaitFor([&] { return !reply.isEmpty(); }));
    EXPECT_TRUE(reply.startsWith("{\"ret\":200"));
    // When the late reply arrives, its "end" finds no window and none comes back.
    EXPECT_EQ(window(), nullptr);
}

// Two identical posts are made while the tick never moves; the second is dropped, so the server
// sees one request and there is one reply, yet dropping it ends the window of the first request,
// which is still running.
TEST_F(Loading, DroppedDuplicateEndsTheWindowOfTheRunningRequest)
{
    sysmain()->ApiUrl = QString::fromStdString(m_server.url());
    m_server.Close();
    // The clock stands still, so the second post falls inside the duplicate window however slow the machine.
    xhttp::SetTickSource([]() -> std::uint64_t { return 5000; });
    QObject page;
    int replies = 0;
    PostApi(&page, { "s=Xa.b", "t=1" }, [&](const QString&) { ++replies; });
    ASSERT_TRUE(qvt::WaitFor([&] { return m_server.waiting() == 1 && window() != nullptr; }));
    PostApi(&page, { "s=Xa.b", "t=1" }, [&](const QString&) { ++replies; });
    // This is checked as soon as the second PostApi returns, so the drop and its "end" happen
    // inside that call.
    EXPECT_EQ(window(), nullptr);
    m_server.Open();
    ASSERT_TRUE(qvt::WaitFor([&] { return xhttp::ActiveWorkers() == 0; }));
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(m_server.count(), 1u);
    EXPECT_EQ(window(), nullptr);
    // Removes the fixed clock so that later tests see ticks that move.
    xhttp::SetTickSource(nullptr);
}

} // namespace
