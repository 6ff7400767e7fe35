// Runs the single-instance guard the way the client does and, when it is the first copy, stays until its
// standard input closes. Prints "first" or "second" so a test can tell which it was.
//   probe_guard [LOCK_FOLDER]   (the folder of the lock files; default the temporary folder)
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <iostream>

#include "app/appstart.h"
#include "app/uniqueinstance.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 1)
        SetInstanceLockFolder(QString::fromLocal8Bit(argv[1]));
    CheckSingleInstance();
    if (qv::IsTerminating()) {
        std::puts("second");
        return 0;
    }
    std::puts("first");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    return 0;
}
