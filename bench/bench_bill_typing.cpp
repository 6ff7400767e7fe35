// Bill editor: goods codes entered with Enter against a goods search on loopback that answers at once.
// Baseline: each code typed only once the line before it has landed (a trader watching the screen).
// Measured: all codes typed at once, each key after the first Enter held and replayed where the answer
// before it puts the cursor. Both end with the same lines; the ratio is what typing ahead costs.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <memory>
#include <thread>

#include "app/msgbox.h"
#include "app/u_data.h"
#include "core/json.h"
#include "core/sign.h"
#include "modules/bill/billgridview.h"
#include "modules/bill/u_bill.h"

namespace {

constexpr int kCodes = 30;

std::string Code(int i)
{
    return "G" + std::to_string(1000 + i);
}

// Answers a code with that one goods record, anything else with no goods.
class GoodsServer
{
public:
    GoodsServer()
    {
        m_server.set_tcp_nodelay(true);
        m_server.Post("/", [](const httplib::Request& req, httplib::Response& res) {
            std::vector<qv::FormParam> params;
            qv::ParseFormBody(req.body, params);
            std::string action, keyword;
            for (const auto& p : params) {
                if (p.name == "s")
                    action = p.value;
                else if (p.name == "keyword")
                    keyword = p.value;
            }
            qv::Json items = qv::Json::array();
            if (action == "Xgoods.pick" && keyword.size() > 1 && keyword[0] == 'G') {
                items.push_back({ { "id", std::stoi(keyword.substr(1)) }, { "code", keyword }, { "name", "货" },
                    { "unit", "个" }, { "sale_price", 3 } });
            }
            const qv::Json reply = { { "ret", 200 }, { "data", { { "items", items } } }, { "msg", "" } };
            res.set_content(qv::DumpJson(reply), "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~GoodsServer()
    {
        m_server.stop();
        m_thread.join();
    }
    QString url() const { return QString("http://127.0.0.1:%1/").arg(m_port); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

void Send(Tf_bill& ed, int key, const QString& text)
{
    QLineEdit* editor = ed.Grid()->cellEditor();
    QWidget* target = editor ? static_cast<QWidget*>(editor) : ed.Grid();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
}

void TypeCode(Tf_bill& ed, int i)
{
    for (const char c : Code(i))
        Send(ed, 0, QString(QChar(c)));
    Send(ed, Qt::Key_Return, "\r");
}

template <class Pred> void Until(Pred done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

std::unique_ptr<Tf_bill> FreshEditor()
{
    auto ed = std::make_unique<Tf_bill>();
    ed->show();
    Until([&] { return ed->CurrentRow() == 1 && ed->Grid()->cellEditor(); });
    return ed;
}

void BM_CodesOneAtATime(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto ed = FreshEditor();
        state.ResumeTiming();
        for (int i = 0; i < kCodes; ++i) {
            TypeCode(*ed, i);
            Until([&] { return int(ed->Lines().size()) == i + 1 && !ed->EnterLookupPending(); });
        }
        state.PauseTiming();
        ed.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCodes);
}
BENCHMARK(BM_CodesOneAtATime)->Unit(benchmark::kMillisecond);

void BM_CodesTypedAhead(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto ed = FreshEditor();
        state.ResumeTiming();
        for (int i = 0; i < kCodes; ++i)
            TypeCode(*ed, i);
        Until([&] { return int(ed->Lines().size()) == kCodes && !ed->EnterLookupPending(); });
        state.PauseTiming();
        if (qv::JsonStr(ed->Lines().back(), "code") != Code(kCodes - 1))
            state.SkipWithError("the codes did not each land on their own line");
        ed.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCodes);
}
BENCHMARK(BM_CodesTypedAhead)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    Tf_data data(dir.path());
    GoodsServer server;
    sysmain()->ApiUrl = server.url();
    sysmain()->Token = "tok";
    qv::SetMessageHook([](qv::MsgKind, const QString&) { return true; }); // no box may stop a run
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
