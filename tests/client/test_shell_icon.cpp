// The program's icon: set for every window the shell opens, and the desktop entry's PNG is the same picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <QWidget>

#include "shell/shellart.h"
#include "shell/startup.h"
#include "test_shell_fixture.h"

namespace {

// Largest difference of any channel between two pictures of one size.
int MaxDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    if (x.size() != y.size())
        return 256;
    int worst = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            worst = std::max({ worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) });
        }
    return worst;
}

TEST(ProgramIcon, EveryWindowOfTheShellHasIt)
{
    shelltest::Session ss;
    QApplication::setWindowIcon(QIcon());
    QIcon loginIcon;
    QTimer::singleShot(50, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            loginIcon = w->windowIcon();
            w->close();
        }
    });
    EXPECT_EQ(RunShell(), 0);
    ASSERT_FALSE(loginIcon.isNull()) << "the login dialog shows the icon";
    for (int size : { 16, 32, 48, 256 })
        EXPECT_TRUE(loginIcon.availableSizes().contains(QSize(size, size))) << size;
    EXPECT_EQ(MaxDifference(loginIcon.pixmap(256).toImage(), qv::art::ProgramIconImage(256)), 0);
}

TEST(ProgramIcon, TheDesktopPictureIsTheDrawnOne)
{
    const QImage drawn = qv::art::ProgramIconImage(256);
    EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0) << "round corners";
    EXPECT_EQ(qAlpha(drawn.pixel(128, 128)), 255);
    const QImage png(QString(QV_TEST_DATA_DIR) + "/../../client/resources/quorvane.png");
    ASSERT_FALSE(png.isNull());
    // Antialiasing may differ by a shade between builds of the painter.
    EXPECT_LE(MaxDifference(png, drawn), 8);
}

} // namespace
