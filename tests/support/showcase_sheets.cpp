// Shows the spreadsheet dialogs and messages one after another over a small list, for looking at them (and
// for screenshots): the save dialog of an export with its proposed name, the open dialog of the goods import,
// the import's confirmation and its summary with failures, and the refusal of a sheet. Not part of the product.
//
//   showcase_sheets [--shots DIR] [--sheet FILE]   (DIR/sheet_save.png, sheet_open.png, sheet_confirm.png,
//                                                   sheet_summary.png; with FILE, its import: sheet_refused.png)
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTimer>

#include "app/msgbox.h"
#include "app/spreadsheet.h"
#include "modules/common/sheetexport.h"
#include "controls/listgrid.h"
#include "modules/catalog/u_import.h"
#include "showcasekit.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Takes a picture once a modal window shows, then closes it.
void ShotOfNextModal(const QString& file)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, file] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            return;
        poll->stop();
        poll->deleteLater();
        showcase::Pause(400);
        showcase::SaveScreen(file);
        if (auto* d = qobject_cast<QDialog*>(w))
            d->reject();
        else
            w->close();
    });
    poll->start(50);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    showcase::Prepare(app);
    const QMap<QString, QString> opt = showcase::Options(app.arguments());
    const QString shots = opt.value("--shots");
    auto shot = [&](const char* name) { return shots.isEmpty() ? QString() : QDir(shots).filePath(name); };

    QWidget owner;
    owner.setWindowTitle(U("商品资料"));
    owner.resize(900, 560);
    auto* grid = new TListGrid(&owner);
    grid->setGeometry(0, 0, 900, 560);
    grid->setColumns({ TGridColumn::text("code", U("编码"), 100), TGridColumn::text("name", U("名称"), 170),
        TGridColumn::text("spec", U("规格"), 90), TGridColumn::text("cost_price", U("进价"), 90) });
    grid->setRows(qv::Json::parse(R"([{"code":"LS-M6-20","name":"不锈钢六角螺栓","spec":"M6×20","cost_price":"18.5"},
                                      {"code":"DZ-12","name":"尼龙膨胀管","spec":"Φ12","cost_price":"4.2"}])"));
    owner.show();
    showcase::Pause(300);

    ShotOfNextModal(shot("sheet_save.png"));
    ExportGridToExcel(grid, U("商品资料"), &owner);

    ShotOfNextModal(shot("sheet_open.png"));
    ImportExcelSheet(&owner, U("请选择要导入的商品Excel表格"), TSheetImport::CompanyHeaderLines());

    ShotOfNextModal(shot("sheet_confirm.png"));
    qv::AskYesNo(&owner, U("共读取 37 行数据，确定导入吗？(名称+规格或编码重复的将自动跳过)"));

    // A sheet the reader refuses (with --sheet, e.g. tests/data/sheets/lo_ods_goods.xls): its message.
    if (opt.contains("--sheet")) {
        const QString sheet = opt.value("--sheet");
        qv::SetSheetDialogHook([sheet](const qv::SheetDialogRequest&) { return sheet; });
        ShotOfNextModal(shot("sheet_refused.png"));
        ImportExcelSheet(&owner, U("请选择要导入的商品Excel表格"), TSheetImport::CompanyHeaderLines());
        qv::SetSheetDialogHook(nullptr);
    }

    qv::Json fails = qv::Json::array();
    for (int i = 0; i < 23; ++i)
        fails.push_back(qv::Json { { "row", i + 5 }, { "msg", "第" + std::to_string(i + 5) + "行：进价无效" } });
    ShotOfNextModal(shot("sheet_summary.png"));
    qv::ShowInfo(&owner,
        TSheetImport::SummaryText(
            TSheetImport::Goods, qv::Json { { "ok", 12 }, { "skip", 2 }, { "fail", fails }, { "fail_more", 0 } }));
    return 0;
}
