// Printing to a real print queue, where a page range set on the printer (the print dialog hands one to the
// print system as a job option) would cut the job: every page of the bill reaches the paper. It needs a
// running print system with a queue that writes PDF files (cups-pdf); without one it is skipped.
#include <gtest/gtest.h>

#include <QDir>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>

#include "support/testdirs.h"
#include "templates/template_printing.h"
#include "templates/template_renderer.h"
#include "test_print_fixture.h"

namespace {

// A queue whose device is cups-pdf, which writes each job into ~/PDF; empty when there is none.
QString PdfQueue()
{
    QProcess p;
    p.start(QStringLiteral("lpstat"), { QStringLiteral("-v") });
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return QString();
    const QStringList names = QPrinterInfo::availablePrinterNames();
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
        // "device for NAME: cups-pdf:/"
        const int colon = line.indexOf(QStringLiteral(": cups-pdf:"));
        if (line.startsWith(QStringLiteral("device for ")) && colon > 11 && names.contains(line.mid(11, colon - 11)))
            return line.mid(11, colon - 11);
    }
    return QString();
}

TEST(PrintQueue, APageRangeOnThePrinterDoesNotCutTheJob)
{
    const QString queue = PdfQueue();
    if (queue.isEmpty())
        GTEST_SKIP() << "no print queue that writes PDF files";
    TTemplate t = printtest::BaseTemplate("out");
    ASSERT_TRUE(t.SetData(qv::DumpJson(printtest::LongBill(50))));
    ASSERT_EQ(qv::CalcPageCount(t), 3);

    const QString name = QStringLiteral("qvqueue%1").arg(QCoreApplication::applicationPid());
    const QDir out(QDir::homePath() + "/PDF");
    for (const QString& f : out.entryList({ name + "*" }))
        QFile::remove(out.filePath(f));

    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(queue);
    printer.setDocName(name);
    // As the print dialog leaves it after "pages 2 to 2": the range on the printer and as a job option.
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 2);
    printer.printEngine()->setProperty(
        QPrintEngine::PrintEnginePropertyKey(0xfe00), QStringList { "page-ranges", "2-2", "page-set", "even" });
    ASSERT_EQ(qv::PrintTemplate(t, printer), QString());

    QString file;
    ASSERT_TRUE(qvt::WaitFor(
        [&] {
            const QStringList found = out.entryList({ name + "*.pdf" });
            file = found.isEmpty() ? QString() : out.filePath(found.first());
            return !file.isEmpty() && printtest::PdfPages(file) > 0;
        },
        60000))
        << "the queue wrote no file into " << out.path().toStdString();
    EXPECT_EQ(printtest::PdfPages(file), 3);
    QFile::remove(file);
}

} // namespace
