// From the text of an "Xbill.page" reply of 1000 bills to a painted bill list: parse, model, labels, footer
// sum and one paint of the page. Baseline: parsing the same text alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>

#include "app/u_data.h"
#include "controls/listgrid.h"
#include "core/json.h"
#include "modules/lists/u_billlist.h"

namespace {

QString ReplyText(int rows)
{
    qv::Json items = qv::Json::array();
    for (int i = 0; i < rows; ++i) {
        items.push_back(qv::Json { { "bill_uid", "u" + std::to_string(i) },
            { "bill_no", "XSCK2024030500" + std::to_string(i) }, { "bill_type", "out" },
            { "bill_type_name", "销售出库" }, { "bill_date", "2024-03-05" },
            { "company_name", "往来单位" + std::to_string(i % 300) }, { "qty", 1 + i % 17 }, { "total", 1234.5 + i },
            { "display_name", "小王" }, { "remark", i % 3 ? "" : "备注文字" }, { "ext1", "" },
            { "ext2", "批次" + std::to_string(i) }, { "ext3", "" }, { "ext4", "" }, { "ext5", "" } });
    }
    qv::Json root { { "ret", 200 },
        { "data", { { "items", items }, { "total", rows }, { "sum", { { "t", 1234567.5 } } } } }, { "msg", "" } };
    return QString::fromStdString(qv::DumpJson(root));
}

struct Fixture
{
    QTemporaryDir dir;
    Tf_data data { dir.path() };
    Tf_billlist page;
    QString text = ReplyText(1000);
    QPixmap canvas { 1232, 780 };

    Fixture()
    {
        sysmain()->PerPage = "1000";
        page.resize(1232, 780);
        page.show();
    }
};

// Made on first use and freed by main while the application object still exists: widgets outliving it
// crash the program at exit.
std::unique_ptr<Fixture> g_fixture;

Fixture& F()
{
    if (!g_fixture)
        g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

void BM_ParseReplyBaseline(benchmark::State& state)
{
    const std::string text = F().text.toStdString();
    for (auto _ : state) {
        qv::Json j;
        benchmark::DoNotOptimize(qv::ParseJson(text, j));
    }
}
BENCHMARK(BM_ParseReplyBaseline)->Unit(benchmark::kMillisecond);

void BM_ReplyToPaintedGrid(benchmark::State& state)
{
    Fixture& f = F();
    for (auto _ : state) {
        f.page.list()->OnReply(f.text, f.page.list()->latestSeq());
        f.page.render(&f.canvas);
    }
    state.counters["rows"] = f.page.grid()->rowCount();
}
BENCHMARK(BM_ReplyToPaintedGrid)->Unit(benchmark::kMillisecond);

// The paint alone, for the share of it in the above.
void BM_PaintOnly(benchmark::State& state)
{
    Fixture& f = F();
    f.page.list()->OnReply(f.text, f.page.list()->latestSeq());
    for (auto _ : state)
        f.page.render(&f.canvas);
}
BENCHMARK(BM_PaintOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();
    return 0;
}
