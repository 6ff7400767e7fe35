// Shows the update and repair dialog for looking at it (and for screenshots). Not part of the product.
//
//   showcase_update --dir OUT
//   showcase_update --grab FILE      (only saves the screen, e.g. for scripts/smoke-update)
//
// Writes OUT/update_prompt.png (the prompt with the server's message, a download at 45 %) and
// OUT/update_repair.png (repair mode, nothing offered).
#include <QApplication>
#include <QTemporaryDir>

#include "shell/u_winup.h"
#include "showcasekit.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    showcase::Prepare(app);
    const auto opt = showcase::Options(app.arguments());
    if (opt.contains("--grab"))
        return showcase::SaveScreen(opt.value("--grab")) ? 0 : 1;
    const QString out = opt.value("--dir", ".");
    QTemporaryDir settings;
    showcase::StartData(app, settings.path(), "http://127.0.0.1:1");

    sysmain()->SverMsg
        = QString::fromUtf8("1. 打印模板支持二维码\n2. 修复了库存统计导出时数量小数位不对的问题\n3. 登录更快");
    sysmain()->UpVer = 12;
    sysmain()->UpUrl = "http://127.0.0.1:1/update/quorvane-12.zip";
    {
        Tf_winup dlg;
        dlg.show();
        dlg.DownloadProgress(45, "13824 KB");
        showcase::Pause(300);
        showcase::SaveScreen(out + "/update_prompt.png");
    }
    sysmain()->SverMsg = "0";
    {
        Tf_winup dlg;
        dlg.SetRepairMode(true);
        dlg.show();
        showcase::Pause(300);
        showcase::SaveScreen(out + "/update_repair.png");
    }
    return 0;
}
