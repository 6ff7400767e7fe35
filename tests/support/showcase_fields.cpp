// Shows the custom-field dialog and a bill editor laid out by a field-settings record, for looking at them:
//   showcase_fields [--screenshot FILE.png]
// With --screenshot writes FILE-dialog.png and FILE-editor.png.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "app/appstart.h"
#include "app/screenfit.h"
#include "app/u_data.h"
#include "core/json.h"
#include "modules/bill/billgridview.h"
#include "modules/bill/u_bill.h"
#include "modules/bill/u_fieldset.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Pairs each of the five visibility flags with the title at the same index.
TExtFieldCfgArr Fields(const std::array<const char*, 5>& titles, const std::array<bool, 5>& shown)
{
    TExtFieldCfgArr a;
    for (size_t i = 0; i < 5; ++i)
        a[i] = TExtFieldCfg { shown[i], U(titles[i]) };
    return a;
}

// The record a ledger might hold: three header fields, two line fields, the code column after the name.
QString SampleReply()
{
    using qv::Json;
    // Builds an array of {visible, title} objects in the order given.
    auto arr = [](std::initializer_list<std::pair<int, const char*>> f) {
        Json a = Json::array();
        for (const auto& [v, t] : f)
            a.push_back(Json { { "visible", v }, { "title", t } });
        return a;
    };
    // Header slots 1, 2 and 4 are shown, and so are line slots 1 and 2. The order lists 14 column
    // indexes with 1 and 2 swapped and 8 placed after 10; the widths are zero except at indexes 2
    // and 8.
    Json data = { { "header", arr({ { 1, "合同号" }, { 1, "车牌号" }, { 0, "" }, { 1, "收货仓库" }, { 0, "" } }) },
        { "item", arr({ { 1, "颜色" }, { 1, "批次" }, { 0, "" }, { 0, "" }, { 0, "" } }) },
        { "item_order", Json::array({ 0, 2, 1, 3, 4, 5, 6, 7, 9, 10, 8, 11, 12, 13 }) },
        { "item_width", Json::array({ 0, 0, 260, 0, 0, 0, 0, 0, 200, 0, 0, 0, 0, 0 }) }, { "code_visible", 1 } };
    // Wrapped as a reply with ret 200 and the record under "data", the form `OnFieldSettingsReply`
    // receives.
    return QString::fromStdString(qv::DumpJson(Json { { "ret", 200 }, { "data", data }, { "msg", "" } }));
}

void Settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qv::InstallFontSubstitutions();
    qv::InstallScreenFit(&app); // as the program fits its windows to the screen
    QString shot;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "--screenshot")
            shot = args[i + 1];
    QTemporaryDir dir;
    Tf_data data(dir.path());
    sysmain()->ApiUrl = "http://127.0.0.1:9/"; // nothing listens: requests fail quietly
    sysmain()->Nickname = U("王小二");
    sysmain()->Roles = { "99" };

    const TExtFieldCfgArr head
        = Fields({ "合同号", "车牌号", "自定义3", "收货仓库", "自定义5" }, { true, true, false, true, false });
    const TExtFieldCfgArr item
        = Fields({ "颜色", "批次", "自定义3", "自定义4", "自定义5" }, { true, true, false, false, false });

    Tf_fieldset dlg;
    // Interactive run: the edited header, line and code settings come back in `h`, `i` and `code`
    // and are discarded.
    if (shot.isEmpty()) {
        TExtFieldCfgArr h, i;
        bool code = true;
        dlg.Execute(nullptr, head, item, false, h, i, code);
    } else {
        // The timer is started before `Execute`, so it fires while the dialog is shown. `grab`
        // renders the dialog alone, not the screen, and `reject` makes `Execute` return.
        QTimer::singleShot(600, &dlg, [&dlg, shot] {
            QString file = shot;
            dlg.grab().save(file.replace(".png", "-dialog.png"));
            dlg.reject();
        });
        TExtFieldCfgArr h, i;
        bool code = true;
        dlg.Execute(nullptr, head, item, false, h, i, code);
    }

    Tf_bill ed;
    ed.SetBillType("out");
    ed.show();
    // Waits for the editor to show and settle. Then the settings reply is handed to it directly,
    // in place of one from the server.
    Settle(1500);
    ed.OnFieldSettingsReply(SampleReply());
    // Fills row 1 with a goods record whose ext1 and ext2 give values for the two shown line
    // fields.
    ed.ApplyGoodsToRow(
        qv::Json { { "id", 11 }, { "code", "LS-M6-20" }, { "name", "不锈钢六角螺栓" }, { "spec", "M6×20" },
            { "unit", "盒" }, { "sale_price", 26 }, { "ext1", "银色" }, { "ext2", "B2403" } },
        1);
    // `edt_ext1`, `edt_ext2` and `edt_ext4` are the header slots 1, 2 and 4 that the sample reply
    // shows.
    ed.findChild<QLineEdit*>("edt_ext1")->setText("HT-2024-0031");
    ed.findChild<QLineEdit*>("edt_ext2")->setText(U("沪A·12345"));
    ed.findChild<QLineEdit*>("edt_ext4")->setText(U("浦东二号库"));
    if (shot.isEmpty())
        return ed.exec();
    Settle(300);
    QString file = shot;
    // Only the editor widget is rendered, so other windows do not appear in this picture.
    ed.grab().save(file.replace(".png", "-editor.png"));
    return 0;
}
