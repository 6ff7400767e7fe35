// Rendering a 1000-line bill, every page, at 300 dpi: onto images and into a PDF. Baseline: a blank A4 page
// at 300 dpi (allocate and fill white), the part of an image render that does not depend on the template.
#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include "templates/template_renderer.h"

namespace {

TTemplate Bill(int lines)
{
    TTemplate t;
    // Adds a text item in millimetres, in the order called, with font size 10 and alignment 0
    // unless given; the braced placeholders in the texts name keys of the "main" object set in
    // Data below.
    auto text = [&](int x, int y, int w, int h, const char* s, int size = 10, int align = 0) {
        auto it = std::make_unique<TTextItem>();
        it->XMM = x;
        it->YMM = y;
        it->WMM = w;
        it->HMM = h;
        it->Text = QString::fromUtf8(s);
        it->FontName = QString::fromUtf8("微软雅黑");
        it->FontSize = size;
        it->Alignment = align;
        t.Items.push_back(std::move(it));
    };
    text(10, 8, 190, 12, "销售出库单", 18, 2);
    text(10, 22, 90, 7, "单据编号：{main.单据编号}");
    text(100, 22, 100, 7, "往来单位：{main.往来单位}", 10, 1);
    auto qr = std::make_unique<TBarcodeItem>();
    qr->XMM = 180;
    qr->YMM = 4;
    qr->WMM = qr->HMM = 18;
    qr->Content = QString::fromUtf8("{main.单据编号} {main.往来单位}");
    t.Items.push_back(std::move(qr));

    auto table = std::make_unique<TTableItem>();
    table->XMM = 10;
    table->YMM = 32;
    table->WMM = 190;
    table->HMM = 240;
    table->Rows = 31;
    table->FontName = QString::fromUtf8("微软雅黑");
    table->FontSize = 9;
    const char* titles[] = { "序号", "商品编码", "商品名称", "规格", "数量", "单价", "金额" };
    // Title and field name are the same text, so each column reads the sub-row key of that name;
    // columns 4 and 6 (数量, 金额) are summed, and 6 also sets NeedRMB.
    for (int i = 0; i < 7; ++i) {
        TTableColumn c;
        c.Title = c.FieldName = QString::fromUtf8(titles[i]);
        c.NeedSummary = i == 4 || i == 6;
        c.NeedRMB = i == 6;
        c.WidthMM = (i == 2) ? 0 : 22;
        table->Columns.push_back(c);
    }
    table->Cols = 7;
    t.Items.push_back(std::move(table));
    auto code = std::make_unique<TBarcodeItem>();
    code->BarcodeType = bcCode128;
    code->XMM = 10;
    code->YMM = 275;
    code->WMM = 70;
    code->HMM = 14;
    code->Content = "{main.单据编号}";
    t.Items.push_back(std::move(code));

    // Row i cycles its values: for i = 7, code QV100007, name M13, spec M13x27, quantity 8, amount
    // "8.25".
    qv::Json sub = qv::Json::array();
    for (int i = 1; i <= lines; ++i)
        sub.push_back(qv::Json { { "序号", std::to_string(i) }, { "商品编码", "QV" + std::to_string(100000 + i) },
            { "商品名称", "不锈钢六角螺栓 M" + std::to_string(6 + i % 20) },
            { "规格", "M" + std::to_string(6 + i % 20) + "x" + std::to_string(20 + i % 80) },
            { "数量", std::to_string(1 + i % 50) }, { "单价", "1.25" },
            { "金额", std::to_string(1 + i % 50) + ".25" } });
    t.Data = qv::Json { { "main", { { "单据编号", "XS20240601-001" }, { "往来单位", "杭州明远五金有限公司" } } },
        { "sub", sub } };
    return t;
}

void ReportMemory(benchmark::State& state)
{
    // ru_maxrss is the process's peak so far, in kilobytes on Linux, so each benchmark reports a
    // figure that also covers every benchmark run before it in the same process.
    rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["maxrss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void BM_BlankPage300(benchmark::State& state)
{
    const TTemplate t;
    // The size comes from a default-constructed template, so this baseline does not depend on
    // Bill's items or data.
    const QSize size = TemplateRenderer(t).pageSizePixels(300, 300);
    for (auto _ : state) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::white);
        benchmark::DoNotOptimize(img.constBits());
    }
    // One item per iteration, one page each, so the rate is comparable with the per-page rates of
    // the render benchmarks.
    state.SetItemsProcessed(state.iterations());
    ReportMemory(state);
}
BENCHMARK(BM_BlankPage300)->Unit(benchmark::kMillisecond);

void BM_BillToImages300(benchmark::State& state)
{
    const TTemplate t = Bill(1000);
    const TemplateRenderer r(t);
    // The page count is computed once, outside the timing; every iteration renders all of them.
    const int pages = r.pageCount();
    for (auto _ : state) {
        QImage img; // one picture for every page, as a render-to-pages loop does
        for (int p = 0; p < pages; ++p) {
            r.renderImageInto(img, p, 300, false);
            benchmark::DoNotOptimize(img.constBits());
        }
    }
    state.counters["pages"] = pages;
    // Items are pages, so items per second is pages per second across the whole bill.
    state.SetItemsProcessed(state.iterations() * pages);
    ReportMemory(state);
}
BENCHMARK(BM_BillToImages300)->Unit(benchmark::kMillisecond);

// The same pages through renderImages: several threads, each drawing through an image of its own.
void BM_BillToImagesParallel300(benchmark::State& state)
{
    const TTemplate t = Bill(1000);
    const TemplateRenderer r(t);
    const int pages = r.pageCount();
    for (auto _ : state) {
        int seen = 0;
        // The callback only counts and touches each image; the count is checked against pageCount
        // so that a run that drops pages is flagged, not timed as faster.
        const QString err = r.renderImages(300, false, [&](int, const QImage& img) {
            benchmark::DoNotOptimize(img.constBits());
            ++seen;
            return true;
        });
        if (!err.isEmpty() || seen != pages)
            state.SkipWithError("pages missing");
    }
    state.counters["pages"] = pages;
    state.counters["threads"] = QThread::idealThreadCount();
    state.SetItemsProcessed(state.iterations() * pages);
    ReportMemory(state);
}
// Real time, since the work runs on other threads and the calling thread's CPU time would
// understate it.
BENCHMARK(BM_BillToImagesParallel300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BillToPdf300(benchmark::State& state)
{
    const TTemplate t = Bill(1000);
    const TemplateRenderer r(t);
    // QTemporaryDir deletes itself and the PDF when the function returns; every iteration
    // overwrites the same file.
    QTemporaryDir dir;
    const QString path = dir.filePath("bill.pdf");
    for (auto _ : state) {
        const QString err = r.writePdf(path, 300);
        if (!err.isEmpty())
            state.SkipWithError(err.toStdString().c_str());
    }
    state.counters["pages"] = r.pageCount();
    // Read after the loop, so the size is that of the last write.
    state.counters["pdf_kB"] = static_cast<double>(QFileInfo(path).size()) / 1024.0;
    state.SetItemsProcessed(state.iterations() * r.pageCount());
    ReportMemory(state);
}
BENCHMARK(BM_BillToPdf300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Offscreen only when the platform is not already chosen in the environment, so the benchmark
    // runs without a display but a caller can still pick another.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Qt's application object is built before benchmark::Initialize, so Qt sees argv before the
    // benchmark library removes its own flags.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
