// Signs in on a running server and opens the goods page or the customers and suppliers page in the main
// window, optionally with its editor over it, for looking at them (and for screenshots). Not part of the
// product.
//
//   showcase_base --api http://127.0.0.1:8848 --user demo01 --pwd demo123456 [--page goods|company]
//                 [--seed] [--editor new|edit] [--shot FILE.png] [--import SHEET --import-shot FILE.png]
//
// --seed first adds a few sample records and names three line custom fields. --import runs the page's
// "从Excel导入数据" on SHEET and takes the picture of its confirmation, which it answers with No.
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "app/appstart.h"
#include "app/msgbox.h"
#include "app/spreadsheet.h"
#include "app/u_data.h"
#include "controls/listgrid.h"
#include "controls/myspbutton.h"
#include "core/json.h"
#include "modules/catalog/u_company.h"
#include "modules/catalog/u_goods.h"
#include "net/xhttp.h"
#include "shell/u_login.h"
#include "shell/u_main.h"
#include "showcasekit.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

void Pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Posts and waits for the answer.
void Post(const QStringList& lines)
{
    bool done = false;
    xhttp::ResetDuplicateGuard();
    PostApiQuiet(nullptr, QStringList(lines) << ApiTokenParam() << ApiTimeParam() << ApiTickParam(),
        [&done](const QString& reply) {
            std::printf("%s\n", qPrintable(reply.left(120)));
            done = true;
        });
    for (int i = 0; i < 200 && !done; ++i)
        Pause(20);
}

void Seed()
{
    qv::Json item = qv::Json::array();
    const char* titles[] = { "颜色", "产地", "材质", "", "" };
    for (int i = 0; i < 5; ++i)
        item.push_back(qv::Json { { "visible", i < 3 ? 1 : 0 }, { "title", titles[i] } });
    qv::Json order = qv::Json::array(), width = qv::Json::array();
    for (int i = 0; i < 14; ++i) {
        order.push_back(i);
        width.push_back(0);
    }
    Post({ "s=Xbill.fieldSave", "header=" + QString::fromStdString(qv::DumpJson(item)),
        "item=" + QString::fromStdString(qv::DumpJson(item)),
        "item_order=" + QString::fromStdString(qv::DumpJson(order)),
        "item_width=" + QString::fromStdString(qv::DumpJson(width)), "code_visible=1" });
    const struct
    {
        const char *code, *name, *spec, *unit, *category, *barcode, *cost, *sale, *ext1, *ext2;
    } goods[] = {
        { "LS-M6-20", "不锈钢六角螺栓", "M6×20", "盒", "紧固件", "6901234500011", "18.5", "26", "银色", "宁波" },
        { "DZ-12", "尼龙膨胀管", "Φ12", "包", "紧固件", "6901234500028", "4.2", "6.8", "白色", "温州" },
        { "", "手工录入的包装纸箱", "60×40×40", "个", "包材", "", "1.5", "2.35", "", "" },
        { "JS-220", "角磨机", "220V 850W", "台", "电动工具", "6901234500035", "168", "239.9", "蓝色", "永康" },
        { "", "劳保手套", "L", "双", "劳保", "", "2.125", "3.5", "灰色", "" },
    };
    for (const auto& g : goods)
        Post({ "s=Xgoods.save", "id=0", U("code=") + U(g.code), U("name=") + U(g.name), U("spec=") + U(g.spec),
            U("unit=") + U(g.unit), U("category=") + U(g.category), U("barcode=") + U(g.barcode),
            U("cost=") + U(g.cost), U("sale=") + U(g.sale), "remark=", U("ext1=") + U(g.ext1), U("ext2=") + U(g.ext2),
            "ext3=", "status=1" });
    const struct
    {
        const char *name, *contact, *phone, *address, *remark;
    } companies[] = {
        { "华东五金贸易有限公司", "张经理", "021-55501234", "上海市浦东新区张江路 88 号", "月结 30 天" },
        { "宁波紧固件厂", "王芳", "0574-88886666", "浙江省宁波市鄞州区工业园 3 号", "" },
        { "永康电动工具经销部", "李明", "13905790000", "浙江省永康市五金城 B 区 12 号", "现款" },
    };
    for (const auto& c : companies)
        Post({ "s=Xjcom.save", "id=0", U("name=") + U(c.name), U("contact=") + U(c.contact), U("phone=") + U(c.phone),
            U("address=") + U(c.address), U("remark=") + U(c.remark), "status=1" });
}

bool Shoot(const QString& file)
{
    return showcase::SaveScreen(file);
}

// The import's confirmation as the user sees it (a real message box): its picture, then No.
bool ShootImport(Tf_goods* page, const QString& sheet, const QString& shot)
{
    if (!page)
        return false;
    qv::SetSheetDialogHook([sheet](const qv::SheetDialogRequest&) { return sheet; });
    qv::SetMessageHook(nullptr);
    bool ok = false;
    auto* poll = new QTimer(page);
    QObject::connect(poll, &QTimer::timeout, [&ok, poll, shot] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        poll->stop();
        showcase::Pause(500);
        ok = Shoot(shot);
        box->close();
    });
    poll->start(50);
    page->ImportItemClick();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    showcase::Prepare(app); // as the program starts: fonts, translation, windows fitted to the screen

    QString api = "http://127.0.0.1:8848", user, pwd, pageName = "goods", editor, shot, importSheet, importShot;
    bool seed = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& k = args[i];
        const QString v = i + 1 < args.size() ? args[i + 1] : QString();
        if (k == "--seed") {
            seed = true;
            continue;
        }
        if (k == "--api")
            api = v;
        else if (k == "--user")
            user = v;
        else if (k == "--pwd")
            pwd = v;
        else if (k == "--page")
            pageName = v;
        else if (k == "--editor")
            editor = v;
        else if (k == "--shot")
            shot = v;
        else if (k == "--import")
            importSheet = v;
        else if (k == "--import-shot")
            importShot = v;
        ++i;
    }
    showcase::PrintMessages();

    QTemporaryDir dir;
    new Tf_data(dir.path(), &app);
    sysmain()->ApiUrl = api;
    Tf_main mainWindow;
    Tf_login login;
    login.show();
    Pause(300);
    login.s_user->setText(user);
    login.s_pwd->setText(pwd);
    login.btn_save->click();
    for (int i = 0; i < 200 && !mainWindow.isVisible(); ++i)
        Pause(50);
    if (!mainWindow.isVisible()) {
        std::fprintf(stderr, "the main window did not open\n");
        return 1;
    }
    if (seed)
        Seed();
    QWidget* page = mainWindow.ShowModule(pageName == "company" ? 9 : 8);
    Pause(1500);
    if (!page)
        return 1;
    if (!importSheet.isEmpty()) {
        if (!shot.isEmpty() && !Shoot(shot))
            return 1;
        return ShootImport(qobject_cast<Tf_goods*>(page), importSheet, importShot) ? 0 : 1;
    }
    if (editor.isEmpty())
        return shot.isEmpty() ? app.exec() : (Shoot(shot) ? 0 : 1);

    // The editor runs modally: the picture is taken while it is open, then it is closed.
    bool ok = true;
    QTimer::singleShot(800, [&] {
        if (!shot.isEmpty())
            ok = Shoot(shot);
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    auto* grid = page->findChild<TListGrid*>();
    if (editor == "edit" && grid && grid->rowCount() > 0)
        grid->setCurrentRow(0);
    const char* button = editor == "edit" ? "btn_edit" : pageName == "company" ? "btn_add" : "btn_new";
    if (auto* b = page->findChild<TMyspButton*>(button))
        b->click();
    return ok ? 0 : 1;
}
