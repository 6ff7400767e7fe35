// Signs in on a running server, optionally adds sample bills and payments, and opens the purchase and sales
// reconciliation (with one company's bills) and the receivables and payables pages in the main window, for
// looking at them (and for screenshots of the screen). Not part of the product.
//
//   showcase_dz --api http://127.0.0.1:8848 --user demo01 --pwd demo123456 [--seed 1]
//               [--shot-cg FILE.png] [--shot-xs FILE.png] [--shot-in FILE.png] [--shot-out FILE.png]
#include <QDate>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>

#include "app/msgbox.h"
#include "core/json.h"
#include "modules/finance/u_dz.h"
#include "net/xhttp.h"
#include "showcasekit.h"

namespace {

using showcase::Pause;

void Post(const QStringList& lines, const std::shared_ptr<int>& pending)
{
    ++*pending;
    PostApiQuiet(nullptr, lines + QStringList { ApiTokenParam(), ApiTimeParam(), ApiTickParam() },
        [pending](const QString&) { --*pending; });
    // Distinct signatures: the request layer drops a repeat within a second.
    Pause(5);
}

// Bills of the last four weeks for a few suppliers and customers, with returns, and payments that settle some.
void Seed()
{
    struct Company
    {
        const char* name;
        bool supplier;
        double price;
        double paidShare; // of the net billed amount
    };
    const Company companies[] = {
        { "宏达五金机电有限公司", true, 12.5, 0.5 },
        { "远方供应链", true, 8.8, 1 },
        { "金鑫建材", true, 30, 0.3 },
        { "华东商贸有限公司", false, 25, 0.8 },
        { "华南五金", false, 16.6, 0.5 },
        { "北方百货", false, 9.9, 0 },
        { "零头商行", false, 2, 1 },
    };
    auto pending = std::make_shared<int>(0);
    int n = 0;
    for (const Company& c : companies) {
        for (int i = 0; i < 4; ++i, ++n) {
            const bool back = i == 3;
            const QString type = c.supplier ? (back ? "pr" : "in") : (back ? "sr" : "out");
            const double qty = back ? 2 : 10 + 5 * i;
            const qv::Json line = { { "goods_id", 0 }, { "code", "G" + std::to_string(i) },
                { "name", i % 2 ? "六角螺栓" : "不锈钢合页" }, { "spec", "M8" }, { "unit", "个" }, { "price", c.price },
                { "qty", qty }, { "amount", 0 }, { "remark", "" } };
            QStringList l = { "s=Xbill.save", "bill_uid=", "type=" + type,
                "bill_no=", "bill_date=" + QDate::currentDate().addDays(-(n * 3 % 27)).toString("yyyy-MM-dd"),
                "company_name=" + QString::fromUtf8(c.name),
                "receiver=", "tel=", "address=", "salesman=", "remark=" + QString::fromUtf8(i == 1 ? "月结" : "") };
            for (int e = 1; e <= 5; ++e)
                l << QString("ext%1=").arg(e);
            l << "items=" + QString::fromStdString(qv::DumpJson(qv::Json::array({ line })));
            Post(l, pending);
        }
        // Payments: some companies settled in full, some in part, one not at all.
        const double paid = c.price * (10 + 15 + 20 - 2) * c.paidShare;
        if (paid > 0)
            Post({ "s=Xjz.save", "id=0", "biz_date=" + QDate::currentDate().toString("yyyy-MM-dd"),
                     QString("io=") + (c.supplier ? "2" : "1"),
                     "category=" + QString::fromUtf8(c.supplier ? "采购支出" : "销售收入"),
                     "amount=" + QString::number(paid, 'f', 2), "pay_method=bank",
                     "company_name=" + QString::fromUtf8(c.name), "remark=" },
                pending);
    }
    for (int i = 0; i < 400 && *pending > 0; ++i)
        Pause(25);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    showcase::Prepare(app);
    const QMap<QString, QString> o = showcase::Options(app.arguments());
    showcase::PrintMessages();

    QTemporaryDir dir;
    showcase::StartData(app, dir.path(), o.value("--api", "http://127.0.0.1:8848"));
    Tf_main mainWindow;
    Tf_login login;
    login.show();
    Pause(300);
    if (!showcase::SignIn(login, mainWindow, o.value("--user"), o.value("--pwd")))
        return 1;
    if (o.value("--seed").toInt() > 0)
        Seed();

    const struct
    {
        int module;
        const char* option;
    } pages[] = { { 3, "--shot-cg" }, { 6, "--shot-xs" }, { 13, "--shot-in" }, { 14, "--shot-out" } };
    bool shots = false;
    for (const auto& p : pages) {
        const QString shot = o.value(p.option);
        if (shot.isEmpty())
            continue;
        shots = true;
        QWidget* page = mainWindow.ShowModule(p.module);
        Pause(1200);
        // The reconciliation with its first company's bills.
        if (auto* dz = qobject_cast<Tf_dz*>(page); dz && dz->ListView1->topLevelItemCount() > 0) {
            dz->ListView1->setCurrentItem(dz->ListView1->topLevelItem(0));
            Pause(800);
        }
        if (!showcase::SaveScreen(shot))
            return 1;
    }
    if (shots)
        return 0;
    mainWindow.ShowModule(3);
    return app.exec();
}
