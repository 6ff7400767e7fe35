// gtest entry point for tests that need a QApplication (widgets, event loop, request callbacks).
#include <QApplication>
#include <gtest/gtest.h>

#include "app/appstart.h"

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    qv::InstallFontSubstitutions();
    return RUN_ALL_TESTS();
}
