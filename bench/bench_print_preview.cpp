// The print preview of a 60-page bill (the base sales template, 1379 lines): showing a page on screen against
// making the whole sheet as one picture (what saving or copying costs); and the print data of 1000 lines.
// Baseline: a blank A4 page at 144 dpi (allocate and fill white).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include "modules/common/billcolumns.h"
#include "modules/bill/billprintdata.h"
#include "server/actions/print.h"
#include "templates/template_preview_form.h"
#include "templates/template_preview_sheet.h"
#include "templates/template_renderer.h"

namespace {

qv::bill::PrintDataInput Lines(int lines)
{
    qv::bill::PrintDataInput in;
    for (int id = 0; id < qv::bill::kColumnCount; ++id)
        in.columns.push_back({ id, qv::bill::DefaultColumnTitle(id) });
    for (int r = 1; r <= lines; ++r) {
        QStringList row;
        for (int id = 0; id < qv::bill::kColumnCount; ++id)
            row << QString();
        row[qv::bill::ColSeq] = QString::number(r);
        row[qv::bill::ColCode] = QStringLiteral("QV%1").arg(100000 + r);
        row[qv::bill::ColName] = QString::fromUtf8("不锈钢六角螺栓 M%1").arg(6 + r % 20);
        row[qv::bill::ColSpec] = QStringLiteral("M%1x%2").arg(6 + r % 20).arg(20 + r % 80);
        row[qv::bill::ColUnit] = QString::fromUtf8("盒");
        row[qv::bill::ColQty] = QString::number(1 + r % 50);
        row[qv::bill::ColPrice] = QStringLiteral("1.25");
        row[qv::bill::ColAmount] = QStringLiteral("%1.25").arg(1 + r % 50);
        in.rows.push_back(row);
    }
    in.header = { { QString::fromUtf8("单据编号"), QStringLiteral("XS20240601-001") },
        { QString::fromUtf8("往来单位"), QString::fromUtf8("杭州明远五金有限公司") } };
    return in;
}

TTemplate Bill(int lines)
{
    TTemplate t;
    t.FromText(qvs::BaseTemplateText("out"));
    t.Data = qv::bill::BuildPrintData(Lines(lines));
    return t;
}

void BM_BlankPage144(benchmark::State& state)
{
    const TTemplate t;
    const QSize size = TemplateRenderer(t).pageSizePixels(144, 144);
    for (auto _ : state) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::white);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_BlankPage144)->Unit(benchmark::kMillisecond);

// Opening the preview and showing its first page: what the screen needs, whatever the page count.
void BM_PreviewFirstPage60(benchmark::State& state)
{
    TTemplate t = Bill(23 * 60 - 1);
    int pages = 0;
    qint64 held = 0;
    for (auto _ : state) {
        TFormPreview preview(nullptr, t);
        TPreviewSheet* sheet = preview.Sheet();
        const QPixmap shown = sheet->grab(QRect(sheet->PageOrigin(0), sheet->PageSize()));
        benchmark::DoNotOptimize(shown.cacheKey());
        pages = preview.PageCount();
        held = qint64(sheet->CachedPages()) * sheet->PageSize().width() * sheet->PageSize().height() * 4;
    }
    state.counters["pages"] = pages;
    state.counters["pictures_MB"] = double(held) / (1024 * 1024);
}
BENCHMARK(BM_PreviewFirstPage60)->Unit(benchmark::kMillisecond);

// The whole sheet as one picture, made only to save or copy it.
void BM_WholeSheet60(benchmark::State& state)
{
    TTemplate t = Bill(23 * 60 - 1);
    TFormPreview preview(nullptr, t);
    qint64 bytes = 0;
    for (auto _ : state) {
        const QImage sheet = preview.Sheet()->SheetImage();
        bytes = sheet.sizeInBytes();
        benchmark::DoNotOptimize(sheet.constBits());
    }
    state.counters["pages"] = preview.PageCount();
    state.counters["pictures_MB"] = double(bytes) / (1024 * 1024);
}
BENCHMARK(BM_WholeSheet60)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PrintData1000(benchmark::State& state)
{
    const qv::bill::PrintDataInput in = Lines(1000);
    for (auto _ : state) {
        const std::string text = qv::DumpJson(qv::bill::BuildPrintData(in));
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_PrintData1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
