// Bill editor: filling the line grid from a 1000-line Xbill.detail reply. The baseline is parsing the same
// reply text alone, measured in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <memory>

#include "app/u_data.h"
#include "core/json.h"
#include "modules/bill/u_bill.h"

namespace {

QString DetailReply(int lines)
{
    qv::Json items = qv::Json::array();
    for (int i = 0; i < lines; ++i) {
        items.push_back(qv::Json { { "line_id", i + 1 }, { "goods_id", 1000.0 + i },
            { "code", "G" + std::to_string(100000 + i) }, { "name", "商品名称" + std::to_string(i) },
            { "spec", "规格A" }, { "unit", "个" }, { "price", 12.5 + i % 7 }, { "qty", 1.0 + i % 13 },
            { "amount", (12.5 + i % 7) * (1.0 + i % 13) }, { "remark", i % 5 ? "" : "备注" }, { "ext1", "" },
            { "ext2", "红" }, { "ext3", "" }, { "ext4", "" }, { "ext5", "" } });
    }
    qv::Json bill = { { "bill_uid", "U1" }, { "company_name", "甲公司" }, { "bill_no", "XS1" },
        { "bill_date", "2024-03-05 10:00:00" }, { "display_name", "老板" } };
    qv::Json reply = { { "ret", 200 }, { "data", { { "bill", bill }, { "items", items } } }, { "msg", "" } };
    return QString::fromStdString(qv::DumpJson(reply));
}

const QString& Reply1000()
{
    static const QString r = DetailReply(1000);
    return r;
}

void BM_ParseDetailReply(benchmark::State& state)
{
    const std::string text = Reply1000().toStdString();
    for (auto _ : state) {
        qv::Json j;
        benchmark::DoNotOptimize(qv::ParseJson(text, j));
    }
}
BENCHMARK(BM_ParseDetailReply)->Unit(benchmark::kMillisecond);

// A fresh editor each time: rows and cells are created.
void BM_FillGridFresh(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto ed = std::make_unique<Tf_bill>();
        state.ResumeTiming();
        ed->OnBillDetailReply(Reply1000());
        benchmark::DoNotOptimize(ed->Lines().size());
        state.PauseTiming();
        ed.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FillGridFresh)->Unit(benchmark::kMillisecond);

// The same bill loaded again into an editor that holds it: cells exist and mostly keep their text.
void BM_FillGridAgain(benchmark::State& state)
{
    Tf_bill ed;
    ed.OnBillDetailReply(Reply1000());
    for (auto _ : state) {
        ed.OnBillDetailReply(Reply1000());
        benchmark::DoNotOptimize(ed.Lines().size());
    }
}
BENCHMARK(BM_FillGridAgain)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Tf_data data(dir.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
