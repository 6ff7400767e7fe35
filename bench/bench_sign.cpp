// Signing and form-encoding a bill of 200 lines, the largest request the client sends in daily use.
// The baseline is a bare MD5 over the same number of bytes, measured in the same run.
#include <QStringList>
#include <benchmark/benchmark.h>

#include "core/json.h"
#include "core/sign.h"
#include "net/xhttp.h"

namespace {

// Measures signing and form-encoding a 200-line bill request against a bare MD5 over about as many
// bytes. BillRequest builds the parameter list once per benchmark, before the timed loop, so only
// the work under test is measured. BM_Sign times xhttp::SignedCopy alone, and BM_SignAndEncode
// adds qv::BuildFormBody on top of it.
QStringList BillRequest()
{
    qv::Json items = qv::Json::array();
    for (int i = 0; i < 200; ++i) {
        qv::Json line;
        line["goods_id"] = std::to_string(100000 + i);
        line["code"] = "SP" + std::to_string(i);
        line["name"] = "不锈钢螺丝 M" + std::to_string(i % 12 + 3) + " 加长型";
        line["spec"] = "10*" + std::to_string(i % 50) + "mm";
        line["unit"] = "盒";
        line["price"] = "12.35";
        line["qty"] = std::to_string(i % 7 + 1);
        line["amount"] = "49.40";
        // Every fifth line (i = 0, 5, 10, …) carries a remark with spaces and an ampersand, which
        // the form encoding has to escape; all other lines leave it empty.
        line["remark"] = i % 5 ? "" : "客户指定 & 加急";
        for (int k = 1; k <= 5; ++k)
            line["ext" + std::to_string(k)] = "";
        items.push_back(line);
    }
    QStringList p { "s=Xbill.save", "bill_uid=", "type=out", "bill_no=XS20240518-0012", "bill_date=2024-05-18",
        "company_name=上海某某五金商行", "receiver=张三", "tel=13800000000", "address=上海市浦东新区某路 88 号",
        "salesman=李四", "remark=月结 30 天", "ext1=", "ext2=", "ext3=", "ext4=", "ext5=" };
    p << "items=" + QString::fromStdString(qv::DumpJson(items));
    p << "token=3f2a9c0d8e7b6a5f4e3d2c1b0a998877"
      << "t=1716000000"
      << "r=123456789";
    return p;
}

void BM_Md5Baseline(benchmark::State& state)
{
    const QStringList p = BillRequest();
    // Joined with no separator, so the hash runs over the parameter text itself.
    const std::string bytes = p.join("").toStdString();
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::Md5Hex(bytes));
    // Throughput is the iteration count times the joined length.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Md5Baseline);

void BM_Sign(benchmark::State& state)
{
    const QStringList p = BillRequest();
    for (auto _ : state)
        benchmark::DoNotOptimize(xhttp::SignedCopy(p));
}
BENCHMARK(BM_Sign);

void BM_SignAndEncode(benchmark::State& state)
{
    const QStringList p = BillRequest();
    for (auto _ : state) {
        const std::vector<std::string> copy = xhttp::SignedCopy(p);
        benchmark::DoNotOptimize(qv::BuildFormBody(copy));
    }
    // The body is built once more after the loop, so this size counter stays out of the timing.
    state.counters["body_bytes"] = static_cast<double>(qv::BuildFormBody(xhttp::SignedCopy(p)).size());
}
BENCHMARK(BM_SignAndEncode);

} // namespace

BENCHMARK_MAIN();
