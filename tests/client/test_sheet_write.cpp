// Writing spreadsheets and the exports of list grids and list views: what is written reads back the same in
// both formats (long, Chinese, control-character and formula-like texts; shared strings running over several
// BIFF records), openpyxl reads our .xlsx, a failed write leaves the old file alone, and the exports take the
// shown columns in the shown order with the grid's display texts, through the save dialog's proposal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

#include "app/spreadsheet.h"
#include "modules/common/sheetexport.h"
#include "app/spreadsheet_formats.h"
#include "client/test_sheet_fixture.h"
#include "controls/listgrid.h"
#include "support/fakeapi.h"
#include "support/testdirs.h"

namespace {

using namespace sheettest;

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Each cell is compared with CapCellText of what was written, so a text longer than a format keeps
// is expected back cut. The last row that holds a non-empty cell must equal the read sheet's
// lastRow(). In the small table, row 2 is all empty and row 3 holds text, so the expected last row
// is 3. Cells outside the table's own rows and columns are not checked.
void ExpectSheetEquals(const qv::SheetData& sheet, const qv::SheetTable& table, const std::string& what)
{
    // Starting at -1 means a table with no non-empty cell expects lastRow() to be -1, the value
    // the empty-table test also reads back.
    int last = -1;
    for (int r = 0; r < table.size(); ++r)
        for (int c = 0; c < table[r].size(); ++c) {
            EXPECT_EQ(sheet.cell(r, c), qv::sheetio::CapCellText(table[r][c])) << what << " " << r << "," << c;
            if (!table[r][c].isEmpty())
                last = std::max(last, r);
        }
    EXPECT_EQ(sheet.lastRow(), last) << what;
}

// Each test gets a fresh TempDir, and every file it writes goes under it.
class SheetWrite : public ::testing::Test
{
protected:
    qvt::TempDir dir;
};

TEST_F(SheetWrite, WhatIsWrittenReadsBackInBothFormats)
{
    // FreeXL cannot read a text over more than two BIFF records (about 8000 characters); .xlsx texts are cut
    // at Excel's 32767.
    auto small = [](int longChars) {
        // Row 0 has Chinese headers with a blank column, row 2 is wholly empty, and row 3 mixes a
        // formula-like text, a tab, a newline, a control character, an emoji outside the basic
        // plane and longChars copies of one Chinese character. The formula-like text must come
        // back as text.
        return qv::SheetTable { { U("编码"), U("名称"), "", U("进价") }, { "G01", U("苹果 红富士"), "", "12.50" },
            { "", "", "", "" }, { "=SUM(A1:A2)", U("a\tb\nc\x01"), U("😀表情"), QString(longChars, QChar(0x4E00)) } };
    };
    // Enough distinct texts to carry the shared strings over many records, long ones among them, and a
    // repeated one.
    qv::SheetTable large { { U("编码"), U("名称"), U("备注") } };
    // Codes are zero-padded to six digits, e.g. i = 42 gives SP000042. Rows with i % 500 == 7 (i =
    // 7, 507, … 2507) carry 4000 + i copies of 'x', so the longest is 6507 characters. Every other
    // row repeats one note.
    for (int i = 0; i < 3000; ++i)
        large.push_back({ QString("SP%1").arg(i, 6, 10, QChar('0')), U("商品") + QString::number(i),
            i % 500 == 7 ? QString(4000 + i, 'x') : U("同一备注") });

    struct Case
    {
        const char* ext;
        const char* name;
        qv::SheetTable table;
    };
    // The xlsx small case uses 40000 characters, over the 32767 cut, so the capping is exercised.
    // The xls small case stays at 8000, inside what FreeXL can read back.
    const Case cases[] = {
        { "xlsx", "small", small(40000) },
        { "xlsx", "large", large },
        { "xls", "small", small(8000) },
        { "xls", "large", large },
    };
    for (const Case& c : cases) {
        const QString path = dir.file(QString("%1.%2").arg(c.name, c.ext));
        QString error;
        ASSERT_TRUE(qv::WriteSheetFile(path, U("商品资料"), c.table, &error)) << error.toStdString();
        qv::SheetData sheet;
        ASSERT_TRUE(qv::ReadSheetFile(path, sheet, &error)) << c.ext << " " << c.name << ": " << error.toStdString();
        ExpectSheetEquals(sheet, c.table, std::string(c.ext) + " " + c.name);
    }
}

TEST_F(SheetWrite, EmptyTableAndFormatLimits)
{
    QString error;
    for (const char* ext : { "xlsx", "xls" }) {
        const QString path = dir.file(QString("empty.%1").arg(ext));
        // An empty table with an empty sheet name must still write and read back, in both formats,
        // as a sheet without rows.
        ASSERT_TRUE(qv::WriteSheetFile(path, "", qv::SheetTable {}, &error)) << error.toStdString();
        qv::SheetData sheet;
        ASSERT_TRUE(qv::ReadSheetFile(path, sheet, &error)) << ext << ": " << error.toStdString();
        EXPECT_EQ(sheet.lastRow(), -1);
    }

    // A failed write leaves the file it was to replace as it was.
    const QString keep = dir.file("keep.xls");
    // Three plain bytes that are no workbook stand in the target's place, so any change by the
    // failing writes below shows in the final comparison.
    QFile f(keep);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    // One row of 257 columns is one over the 256 an .xls sheet allows, and the error must name
    // that limit.
    qv::SheetTable wide { QStringList() };
    for (int c = 0; c < 257; ++c)
        wide[0] << "x";
    EXPECT_FALSE(qv::WriteSheetFile(keep, "t", wide, &error));
    EXPECT_TRUE(error.contains("256")) << error.toStdString();
    // 65537 one-cell rows are one over the 65536 rows of an .xls sheet.
    qv::SheetTable tall(65537, QStringList { "x" });
    EXPECT_FALSE(qv::WriteSheetFile(keep, "t", tall, &error));
    EXPECT_TRUE(error.contains("65536")) << error.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
    f.close();

    // Whatever refuses this write, a refused write to a .csv path must leave no file behind.
    EXPECT_FALSE(qv::WriteSheetFile(dir.file("a.csv"), "t", wide, &error));
    EXPECT_FALSE(QFile::exists(dir.file("a.csv")));
    // The .xlsx limit of columns.
    qv::SheetTable wider { QStringList() };
    // 16385 columns is one over the 16384 an .xlsx sheet allows.
    for (int c = 0; c < 16385; ++c)
        wider[0] << "x";
    EXPECT_FALSE(qv::WriteSheetFile(dir.file("wide.xlsx"), "t", wider, &error));
    EXPECT_FALSE(QFile::exists(dir.file("wide.xlsx")));
    // Nothing of the half-made files stays beside the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".~").size(), 0);

    // A good write replaces the old file.
    ASSERT_TRUE(qv::WriteSheetFile(keep, "t", qv::SheetTable { { "new" } }, &error));
    qv::SheetData sheet;
    ASSERT_TRUE(qv::ReadSheetFile(keep, sheet, &error));
    EXPECT_EQ(sheet.cell(0, 0), QString("new"));
}

TEST_F(SheetWrite, OpenpyxlReadsOurWorkbook)
{
    // The check needs a Python with openpyxl. Without it the test is skipped rather than failed.
    if (!HasPythonModule("openpyxl"))
        GTEST_SKIP() << "/usr/bin/python3 with openpyxl is needed";
    const QString path = dir.file("out.xlsx");
    QString error;
    ASSERT_TRUE(
        qv::WriteSheetFile(path, U("按类别/汇总"), { { U("类别"), U("金额") }, { U("水果"), "=1+2" } }, &error));
    QString out, err;
    // The script prints the title followed by every row's values as JSON. It writes UTF-8 bytes
    // with ensure_ascii off, so the Chinese texts compare directly with the QString below.
    ASSERT_TRUE(RunPython("import openpyxl, sys, json\n"
                          "wb = openpyxl.load_workbook("
            + PyStr(path)
            + ")\n"
              "ws = wb.worksheets[0]\n"
              "sys.stdout.buffer.write(json.dumps([ws.title] + [[c.value for c in r] for r in ws.iter_rows()],"
              " ensure_ascii=False).encode('utf-8'))\n",
        &out, &err))
        << err.toStdString();
    EXPECT_EQ(out, U("[\"按类别_汇总\", [\"类别\", \"金额\"], [\"水果\", \"=1+2\"]]"));
}

class SheetExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every message text is recorded instead of shown, so tests can compare the whole list of
        // what an export said.
        qv::SetMessageHook([this](qv::MsgKind, const QString& text) {
            messages << text;
            return true;
        });
        // Every dialog request is recorded, and the hook answers with `answer`. An empty answer is
        // how these tests cancel the dialog.
        qv::SetSheetDialogHook([this](const qv::SheetDialogRequest& req) {
            requests.push_back(req);
            return answer;
        });
    }
    void TearDown() override
    {
        // Both hooks are cleared after each test, so no later code calls back into a destroyed
        // fixture.
        qv::SetSheetDialogHook(nullptr);
        qv::SetMessageHook(nullptr);
    }
    qv::SheetData ReadBack(const QString& path)
    {
        qv::SheetData sheet;
        QString error;
        EXPECT_TRUE(qv::ReadSheetFile(path, sheet, &error)) << error.toStdString();
        return sheet;
    }
    static QStringList Row(const qv::SheetData& sheet, int row, int cols)
    {
        QStringList out;
        for (int c = 0; c < cols; ++c)
            out << sheet.cell(row, c);
        return out;
    }

    // What an export that wrote `path` says.
    static QString Written(const QString& path)
    {
        // An export that succeeded reports the absolute path with native separators after this
        // fixed prefix.
        return U("导出成功，文件已保存到：") + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    }

    qvt::TempDir dir;
    QStringList messages;
    std::vector<qv::SheetDialogRequest> requests;
    QString answer;
};

TEST_F(SheetExport, GridWritesShownColumnsInShownOrderAsDisplayed)
{
    TListGrid grid;
    // The name column is hidden and the amount column is moved to the front. The shown order is
    // therefore amount, code, spec, as the header row read back checks.
    grid.setColumns({ TGridColumn::text("code", U("编码"), 100), TGridColumn::text("name", U("名称"), 170),
        TGridColumn::text("spec", U("规格"), 90), TGridColumn::number("total", U("金额"), 110, "#,##0.00") });
    grid.setColumnVisible(1, false);
    grid.moveColumn(3, 0);
    // The hook's text for row 1, column 2 replaces G02's empty spec, and the export must take that
    // display text, not the JSON value.
    grid.setCellHook([](int row, int col, const qv::Json&, TCellParams& p) {
        if (row == 1 && col == 2)
            p.text = U("改过");
    });
    // Under "#,##0.00", 1234.5 shows as "1,234.50" and the non-numeric "x" shows as "0.00". The
    // export writes these display texts.
    grid.setRows(qv::Json::parse(R"([{"code":"G01","name":"苹果","spec":"大","total":1234.5},
                                     {"code":"G02","name":"梨","spec":"","total":"x"}])"));

    // Taking the time before and after the export bounds the time, to the second, that the
    // proposed file name must carry.
    const QDateTime before = QDateTime::currentDateTime();
    answer = dir.file("goods.xlsx");
    ASSERT_TRUE(ExportGridToExcel(&grid, U("商品资料")));
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_EQ(requests.size(), 1u);
    const qv::SheetDialogRequest& req = requests[0];
    EXPECT_TRUE(req.save);
    EXPECT_EQ(req.title, U("表格另存为"));
    EXPECT_EQ(req.filter, U("Excel文件 (*.xlsx *.xls)"));
    EXPECT_EQ(req.defaultSuffix, QString("xlsx"));
    // The proposal is the title and the time to the second.
    QRegularExpressionMatch m = QRegularExpression(U("^商品资料(\\d{14})$")).match(req.fileName);
    ASSERT_TRUE(m.hasMatch()) << req.fileName.toStdString();
    const QDateTime at = QDateTime::fromString(m.captured(1), "yyyyMMddhhmmss");
    EXPECT_GE(at.toSecsSinceEpoch(), before.toSecsSinceEpoch());
    EXPECT_LE(at.toSecsSinceEpoch(), after.toSecsSinceEpoch());
    // Where the file went is said.
    EXPECT_EQ(messages, QStringList { Written(answer) });

    qv::SheetData sheet = ReadBack(answer);
    // Three shown columns give a last column index of 2, since the hidden name column is left out.
    EXPECT_EQ(sheet.lastColumn(), 2);
    EXPECT_EQ(Row(sheet, 0, 3), (QStringList { U("金额"), U("编码"), U("规格") }));
    EXPECT_EQ(Row(sheet, 1, 3), (QStringList { "1,234.50", "G01", U("大") }));
    EXPECT_EQ(Row(sheet, 2, 3), (QStringList { "0.00", "G02", U("改过") }));

    // The same to .xls.
    answer = dir.file("goods.xls");
    ASSERT_TRUE(ExportGridToExcel(&grid, U("商品资料")));
    sheet = ReadBack(answer);
    EXPECT_EQ(Row(sheet, 2, 3), (QStringList { "0.00", "G02", U("改过") }));
}

TEST_F(SheetExport, NothingToExportAnEmptyListCancelAndWriteFailure)
{
    TListGrid grid;
    grid.setColumns({ TGridColumn::text("code", U("编码"), 100) });
    QTreeWidget view;
    view.setColumnCount(2);

    // No list given yet: the message, no dialog.
    EXPECT_FALSE(ExportGridToExcel(&grid, "t"));
    EXPECT_FALSE(ExportGridToExcel(nullptr, "t"));
    EXPECT_FALSE(ExportListViewToExcel(&view, "t"));
    EXPECT_FALSE(ExportListViewToExcel(nullptr, "t"));
    EXPECT_EQ(messages, QStringList(4, U("没有数据可以导出")));
    EXPECT_TRUE(requests.empty());
    messages.clear();

    // A list that came back empty: the header row alone.
    grid.setColumns({ TGridColumn::text("code", U("编码"), 100), TGridColumn::text("name", U("名称"), 100) });
    // An empty JSON array still counts as a list, so the export writes the header row alone and
    // lastRow() is 0.
    grid.setRows(qv::Json::array());
    answer = dir.file("empty.xls");
    ASSERT_TRUE(ExportGridToExcel(&grid, "t"));
    EXPECT_EQ(messages, QStringList { Written(answer) });
    messages.clear();
    const qv::SheetData empty = ReadBack(answer);
    EXPECT_EQ(empty.lastRow(), 0);
    EXPECT_EQ(Row(empty, 0, 2), (QStringList { U("编码"), U("名称") }));
    // Rows taken away again (not a list): the message.
    grid.setRows(qv::Json());
    EXPECT_FALSE(ExportGridToExcel(&grid, "t"));
    EXPECT_EQ(messages, QStringList { U("没有数据可以导出") });
    messages.clear();
    // The file and the recorded request are cleared, so the cancel check below can expect an empty
    // folder and exactly one request.
    QFile::remove(answer);
    requests.clear();

    // Cancelled: nothing written, nothing said.
    grid.setRows(qv::Json::parse(R"([{"code":"G01"}])"));
    // The empty answer cancels. The export then returns false, says nothing and leaves no file,
    // hidden ones included.
    answer.clear();
    EXPECT_FALSE(ExportGridToExcel(&grid, "t"));
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A folder that cannot be written.
    answer = dir.file("no/such/folder/x.xlsx");
    EXPECT_FALSE(ExportGridToExcel(&grid, "t"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(U("导出失败："))) << messages[0].toStdString();
}

TEST_F(SheetExport, ListViewWritesEveryColumnAndItem)
{
    QTreeWidget view;
    view.setColumnCount(3);
    view.setHeaderLabels({ U("单位"), U("期初"), U("期末") });
    view.addTopLevelItem(new QTreeWidgetItem(QStringList { U("华东商贸"), "0.00", "120.50" }));
    view.addTopLevelItem(new QTreeWidgetItem(QStringList { U("华南"), "", "-3.00" }));
    // The hidden column is still exported, since a list view export takes every column.
    view.setColumnHidden(1, true);
    answer = dir.file("dz.xls");
    ASSERT_TRUE(ExportListViewToExcel(&view, U("采购对账单位汇总")));
    // The title is eight characters long, so the proposed name must begin with it.
    EXPECT_EQ(requests.at(0).fileName.left(8), U("采购对账单位汇总"));
    qv::SheetData sheet = ReadBack(answer);
    EXPECT_EQ(Row(sheet, 0, 3), (QStringList { U("单位"), U("期初"), U("期末") }));
    EXPECT_EQ(Row(sheet, 1, 3), (QStringList { U("华东商贸"), "0.00", "120.50" }));
    EXPECT_EQ(Row(sheet, 2, 3), (QStringList { U("华南"), "", "-3.00" }));
}

// The real dialog: its caption, filter and proposed name, answered through the modal widget.
TEST_F(SheetExport, TheSaveDialogProposesTheName)
{
    // Clearing the hook makes the export open the real QFileDialog, modally.
    qv::SetSheetDialogHook(nullptr);
    QWidget owner;
    TListGrid* grid = new TListGrid(&owner);
    grid->setColumns({ TGridColumn::text("code", U("编码"), 100) });
    grid->setRows(qv::Json::parse(R"([{"code":"G01"}])"));
    QString title, proposed, filter;
    QTimer poll;
    // The dialog's modal loop blocks the call below, so a 20 ms timer polls for it. Once the
    // active modal widget is a QFileDialog, the timer stops and reads the caption, the filters and
    // the line edit named fileNameEdit when found. It then points the dialog at the temp folder
    // and accepts it.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        poll.stop();
        title = dlg->windowTitle();
        filter = dlg->nameFilters().join(";");
        if (auto* edit = dlg->findChild<QLineEdit*>("fileNameEdit"))
            proposed = edit->text();
        dlg->setDirectory(dir.path());
        QMetaObject::invokeMethod(dlg, "accept");
    });
    poll.start(20);
    ASSERT_TRUE(ExportGridToExcel(grid, U("往来单位"), &owner));
    EXPECT_EQ(title, U("表格另存为"));
    EXPECT_EQ(filter, U("Excel文件 (*.xlsx *.xls)"));
    EXPECT_TRUE(QRegularExpression(U("^往来单位\\d{14}$")).match(proposed).hasMatch()) << proposed.toStdString();
    // The proposal taken as it is, with the default extension added.
    EXPECT_EQ(ReadBack(dir.file(proposed + ".xlsx")).cell(1, 0), QString("G01"))
        << QDir(dir.path()).entryList(QDir::Files).join(",").toStdString();
}

} // namespace
