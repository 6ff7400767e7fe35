// The designer's commands: the template and data in and out, inserting through the editors, the table
// editor over a real bill, deleting and stacking, background, the dialog's result, and the designed template
// going back through the manager and the bill editor to "s=Xprint.tplSave".
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "app/msgbox.h"
#include "app/u_data.h"
#include "controls/mybtnpop.h"
#include "modules/bill/u_bill.h"
#include "server/actions/print.h"
#include "support/testserver.h"
#include "templates/template_designer.h"
#include "templates/template_designer_geom.h"
#include "templates/template_interface.h"
#include "templates/template_print_component.h"
#include "templates/template_table_editor_form.h"
#include "templates/template_text_editor_form.h"
#include "test_bill_fake.h"
#include "test_print_fixture.h"

using qv::Json;

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// The designer whose item editors are answered by `answer` (cancelled when there is none).
class TestDesigner : public TFormTemplateDesigner
{
public:
    TestDesigner() { SetScreenDpi(96); }
    std::function<int(QDialog&)> answer;
    QString background;
    int editors = 0;

protected:
    int ExecEditor(QDialog& editor) override
    {
        ++editors;
        return answer ? answer(editor) : int(QDialog::Rejected);
    }
    QString ChooseBackgroundFile() override { return background; }
};

int Confirm(QDialog& editor)
{
    editor.findChild<QPushButton*>("BtnOk")->click();
    return editor.result();
}

std::vector<QString> Names(const TTemplate& t)
{
    std::vector<QString> names;
    for (const auto& it : t.Items)
        names.push_back(
            it->ItemType() == itText ? static_cast<const TTextItem&>(*it).Text : ItemTypeToName(it->ItemType()));
    return names;
}

TEST(DesignerCommands, TheTemplateComesInAndGoesOutWhole)
{
    TestDesigner d;
    EXPECT_EQ(d.Template()->Name, U("示例模板"));
    EXPECT_FALSE(d.Template()->Data.has_value());

    const std::string base = qvs::BaseTemplateText("out");
    TTemplate written;
    ASSERT_TRUE(written.FromText(base));
    const QString text = QString::fromStdString(written.ToText());
    d.LoadTemplateJSON(text);
    EXPECT_EQ(d.GetTemplateJSON(), text) << "every key, as it was";
    // Text that is only whitespace is ignored. It is not read as an empty template.
    d.LoadTemplateJSON(QStringLiteral("  \n "));
    EXPECT_EQ(d.GetTemplateJSON(), text) << "a blank text changes nothing";

    const Json data = printtest::LongBill(3);
    // The given data is held on the template as Data and compares equal to what was passed, yet
    // GetTemplateJSON leaves it out of the text it writes.
    d.SetDesignData(&data);
    ASSERT_TRUE(d.Template()->Data.has_value());
    EXPECT_EQ(*d.Template()->Data, data);
    EXPECT_EQ(d.GetTemplateJSON(), text) << "the data is not part of the template";
    // A load resets the selection to -1 and drops any design data, even though the new template
    // has items.
    d.SetSelected(1);
    // The entry 5 in "items" is not an object. Only the text entry is read, so Items ends with one
    // item and pageWidthMM 100 is taken.
    d.LoadTemplateJSON(QStringLiteral(R"({"name": "x", "pageWidthMM": 100, "items": [{"type": "text"}, 5]})"));
    EXPECT_EQ(d.Selected(), -1);
    EXPECT_FALSE(d.Template()->Data.has_value()) << "a new template has no data until it is given";
    EXPECT_EQ(d.Template()->PageWidthMM, 100);
    EXPECT_EQ(d.Template()->Items.size(), 1u) << "what could be read";
    // A JSON array is no template object. Loading it leaves an unnamed template with no items.
    d.LoadTemplateJSON(QStringLiteral("[1, 2]"));
    EXPECT_EQ(d.Template()->Name, QString());
    EXPECT_TRUE(d.Template()->Items.empty());
}

TEST(DesignerCommands, InsertingOpensTheEditorAndAppendsOnlyWhenConfirmed)
{
    TestDesigner d;
    // With no selection, the later check shows that inserting leaves the selection where it was
    // instead of selecting the new item.
    d.SetSelected(-1);
    // The answer is still empty, so ExecEditor rejects each of the four editors, but each one is
    // still counted.
    for (QPushButton* b : { d.BtnAddText, d.BtnAddTable, d.BtnAddImage, d.BtnAddBarcode })
        b->click();
    EXPECT_EQ(d.editors, 4);
    EXPECT_TRUE(d.Template()->Items.empty()) << "cancelled editors insert nothing";

    // Confirm presses OK in each editor, so the items are appended in button order: text, table,
    // image, barcode.
    d.answer = Confirm;
    for (QPushButton* b : { d.BtnAddText, d.BtnAddTable, d.BtnAddImage, d.BtnAddBarcode })
        b->click();
    ASSERT_EQ(d.Template()->Items.size(), 4u);
    EXPECT_EQ(d.Selected(), -1) << "the selection does not change";
    // These are the expected default boxes in millimetres. The first three stack with 10 mm gaps:
    // 20+20+10 = 50 and 50+80+10 = 140. The barcode is expected at the same y, 140, as the image.
    const struct
    {
        int type, x, y, w, h;
    } want[] = { { itText, 20, 20, 100, 20 }, { itTable, 20, 50, 160, 80 }, { itImage, 20, 140, 80, 60 },
        { itBarcode, 20, 140, 40, 40 } };
    for (int i = 0; i < 4; ++i) {
        const TTemplateItem& it = *d.Template()->Items[i];
        EXPECT_EQ(it.ItemType(), want[i].type);
        EXPECT_EQ(it.XMM, want[i].x);
        EXPECT_EQ(it.YMM, want[i].y);
        EXPECT_EQ(it.WMM, want[i].w);
        EXPECT_EQ(it.HMM, want[i].h);
    }
    const auto& text = static_cast<const TTextItem&>(*d.Template()->Items[0]);
    EXPECT_EQ(text.Text, U("文本"));
    EXPECT_EQ(text.FontName, QStringLiteral("Arial"));
    EXPECT_EQ(text.FontSize, 12);
    EXPECT_EQ(text.Alignment, 0);
    EXPECT_FALSE(text.WordWrap);
    // Without design data a new table gets Cols placeholder columns. Their titles are numbered and
    // their fields follow R<row>C<col>, so the fourth is R1C4 and is bound to "sub".
    const auto& table = static_cast<const TTableItem&>(*d.Template()->Items[1]);
    EXPECT_EQ(table.Rows, 3);
    EXPECT_EQ(table.Cols, 4);
    EXPECT_EQ(table.TableDataBinding, QStringLiteral("sub"));
    ASSERT_EQ(table.Columns.size(), 4u);
    EXPECT_EQ(table.Columns[3].Title, U("标题4"));
    EXPECT_EQ(table.Columns[3].FieldName, QStringLiteral("R1C4"));
    const auto& image = static_cast<const TImageItem&>(*d.Template()->Items[2]);
    EXPECT_TRUE(image.Stretch);
    EXPECT_TRUE(image.FilePath.isEmpty());
    // A new barcode defaults to a QR code with fixed sample content and its text shown.
    const auto& code = static_cast<const TBarcodeItem&>(*d.Template()->Items[3]);
    EXPECT_EQ(code.BarcodeType, int(bcQR));
    EXPECT_EQ(code.Content, QStringLiteral("123456"));
    EXPECT_TRUE(code.ShowText);
}

TEST(DesignerCommands, ANewTableOverLineObjectsTakesTheirMembers)
{
    TestDesigner d;
    // "sub" holds one line object with three members. The new table is expected to take its column
    // count and its titles and fields from those members, not the default four placeholders.
    const Json data = Json::parse(R"({"main": {}, "sub": [{"名称": "螺栓", "数量": 2, "单价": 1.5}]})");
    d.SetDesignData(&data);
    d.answer = Confirm;
    d.BtnAddTable->click();
    ASSERT_EQ(d.Template()->Items.size(), 1u);
    const auto& t = static_cast<const TTableItem&>(*d.Template()->Items[0]);
    EXPECT_EQ(t.Cols, 3);
    ASSERT_EQ(t.Columns.size(), 3u);
    const char* names[] = { "名称", "数量", "单价" };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.Columns[i].Title, U(names[i]));
        EXPECT_EQ(t.Columns[i].FieldName, U(names[i]));
        // Each column taken from the data gets width 0. In the table width test below, 0 marks an
        // automatic column that does not fix the table width.
        EXPECT_EQ(t.Columns[i].WidthMM, 0);
    }
}

TEST(DesignerCommands, DeleteAndStackingActOnTheSelection)
{
    TestDesigner d;
    // This loads three text items, a, b and c. Names reports each by its text, so the order can be
    // compared as strings.
    d.LoadTemplateJSON(QStringLiteral(
        R"({"items": [{"type": "text", "text": "a"}, {"type": "text", "text": "b"}, {"type": "text", "text": "c"}]})"));
    using V = std::vector<QString>;
    // All steps run on the same designer, so each starts from the order the previous step left.
    // Each step selects an index, clicks a button, then checks the item order and the selection
    // that follows.
    const struct
    {
        int select;
        QPushButton* button;
        V order;
        int selected;
    } steps[] = {
        { -1, d.BtnBringToFront, V { "a", "b", "c" }, -1 },
        { 2, d.BtnBringToFront, V { "a", "b", "c" }, 2 }, // already on top
        { 0, d.BtnSendToBack, V { "a", "b", "c" }, 0 }, // already lowest
        { 0, d.BtnBringToFront, V { "b", "a", "c" }, 1 },
        { 1, d.BtnBringToFront, V { "b", "c", "a" }, 2 },
        { 2, d.BtnSendToBack, V { "b", "a", "c" }, 1 },
        { -1, d.BtnDelete, V { "b", "a", "c" }, -1 },
        { 1, d.BtnDelete, V { "b", "c" }, -1 },
    };
    for (const auto& s : steps) {
        d.SetSelected(s.select);
        s.button->click();
        EXPECT_EQ(Names(*d.Template()), s.order) << s.button->objectName().toStdString() << " on " << s.select;
        EXPECT_EQ(d.Selected(), s.selected);
    }
}

TEST(DesignerCommands, TheBackgroundIsAPathShownOnScreenOnly)
{
    TestDesigner d;
    // The path is never created here, yet it is stored as chosen. The designer keeps the path
    // without reading the file at this step.
    d.background = QStringLiteral("/tmp/bg.png");
    d.BtnSetBackground->click();
    EXPECT_EQ(d.Template()->BackgroundFilePath, QStringLiteral("/tmp/bg.png"));
    // An empty choice keeps the earlier path. Only the clear button empties it.
    d.background.clear(); // cancelled
    d.BtnSetBackground->click();
    EXPECT_EQ(d.Template()->BackgroundFilePath, QStringLiteral("/tmp/bg.png"));
    d.BtnClearBackground->click();
    EXPECT_TRUE(d.Template()->BackgroundFilePath.isEmpty());
}

TEST(DesignerCommands, OnlyTheSaveButtonClosesWithOk)
{
    {
        TestDesigner d;
        // exec blocks in its own event loop. The zero-delay timer runs the click inside that loop
        // once the dialog is up, and Save ends it with Accepted.
        QTimer::singleShot(0, [&] { d.BtnSave->click(); });
        EXPECT_EQ(d.exec(), int(QDialog::Accepted));
    }
    {
        TestDesigner d;
        QTimer::singleShot(0, [&] {
            // Both keys are pressed while the dialog is modal. Only the explicit close afterwards
            // ends exec, and it ends with Rejected.
            QTest::keyClick(&d, Qt::Key_Escape);
            QTest::keyClick(&d, Qt::Key_Return);
            EXPECT_TRUE(d.isVisible()) << "neither Esc nor Enter closes it";
            d.close();
        });
        EXPECT_EQ(d.exec(), int(QDialog::Rejected));
    }
}

// The lines table of a base template over a real bill: the data has columns the table lacks (the five
// custom line fields). Opening its editor and pressing OK without a change leaves the template text as it
// was; a change to one of the table's own columns writes only those; a change to one of the data's further
// columns writes the columns up to it.
TEST(DesignerCommands, TheTableEditorWritesTheDatasFurtherColumnsOnlyWhenOneIsChanged)
{
    const QString base = QString::fromStdString(qvs::BaseTemplateText("out"));
    const Json bill = printtest::LongBill(25);
    struct Edit
    {
        const char* what;
        std::function<void(TFormTableEdit&, int own)> change;
        // After OK the table should hold own + columns columns.
        int columns; // after OK; -1: the text is unchanged
    };
    // The last edit sets a width in row own+1, which is the second further column counted from
    // zero. The expected 2 columns are that one and the one before it; both get written.
    const Edit edits[] = {
        { "nothing", [](TFormTableEdit&, int) {}, -1 },
        { "a cell typed back as it was",
            [](TFormTableEdit& ed, int) {
                // The cell is changed and then typed back to its old value. The editor must
                // compare values rather than remember that a cell was touched, or the text would
                // change.
                const QString w = ed.CellText(1, TFormTableEdit::gcWidth);
                ed.SetCellText(1, TFormTableEdit::gcWidth, QStringLiteral("77"));
                ed.SetCellText(1, TFormTableEdit::gcWidth, w);
            },
            -1 },
        { "an own column", [](TFormTableEdit& ed, int) { ed.SetCellText(1, TFormTableEdit::gcWidth, "30"); }, 0 },
        { "the font", [](TFormTableEdit& ed, int) { ed.ChkBold->setChecked(!ed.ChkBold->isChecked()); }, 0 },
        { "the second further column",
            [](TFormTableEdit& ed, int own) { ed.SetCellText(own + 1, TFormTableEdit::gcWidth, "12"); }, 2 },
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        TestDesigner d;
        // The template is loaded before the data, as the manager does. The text is taken after
        // both, which is harmless since the data is not part of the text.
        d.LoadTemplateJSON(base);
        d.SetDesignData(&bill);
        const QString before = d.GetTemplateJSON();
        int table = -1;
        // This keeps the index of the last table item in the base template.
        for (size_t i = 0; i < d.Template()->Items.size(); ++i)
            if (d.Template()->Items[i]->ItemType() == itTable)
                table = static_cast<int>(i);
        ASSERT_GE(table, 0);
        auto& item = static_cast<TTableItem&>(*d.Template()->Items[table]);
        // own is the table's own column count. Cols and the Columns vector can differ, so the
        // larger of the two is used.
        const int own = std::max<int>(item.Cols, static_cast<int>(item.Columns.size()));
        int offered = 0;
        // The answer records how many column rows the editor offers, applies the edit under test,
        // then presses OK.
        d.answer = [&](QDialog& dlg) {
            auto& ed = static_cast<TFormTableEdit&>(dlg);
            offered = ed.ColumnRows();
            e.change(ed, own);
            return Confirm(dlg);
        };
        // Double-click inside the table, away from its borders.
        const qv::design::PxBox r = qv::design::ItemRectPx(*d.Template(), item, d.PixelsPerMM());
        // The point lies 3/7 of the way across plus 5 px, and 3 px below the middle. For a box
        // from x 100 to 800 it gives 100 + 300 + 5 = 405.
        d.PaintBox1MouseDown(Qt::LeftButton, r.left + 3 * (r.right - r.left) / 7 + 5, (r.top + r.bottom) / 2 + 3);
        // Press, release and double-click follow in that order. The double-click opens the editor
        // of the item the press selected, so editors must be exactly 1.
        d.PaintBox1MouseUp();
        d.PaintBox1DblClick();
        ASSERT_EQ(d.editors, 1);
        // The bill's lines carry five custom fields the table lacks, so the editor lists own + 5
        // rows.
        EXPECT_EQ(offered, own + 5) << "the five custom line fields are offered";
        if (e.columns < 0) {
            EXPECT_EQ(d.GetTemplateJSON(), before);
            continue;
        }
        EXPECT_NE(d.GetTemplateJSON(), before);
        // Both Columns and Cols grow to own + columns. The added columns are titled by the
        // numbered custom-field pattern, starting from 1.
        EXPECT_EQ(static_cast<int>(item.Columns.size()), own + e.columns);
        EXPECT_EQ(item.Cols, own + e.columns);
        for (int i = own; i < own + e.columns; ++i)
            EXPECT_EQ(item.Columns[i].Title, U("自定义%1").arg(i - own + 1));
    }
}

class DesignerManager : public ::testing::Test
{
protected:
    // The manager's designer is global. Resetting it after each test stops an installed designer
    // from carrying over into later tests.
    void TearDown() override { TTemplateManager::SetDesigner(nullptr); }

    // Answers the designer that opens modally with `f`.
    static void OnDesigner(std::function<void(TFormTemplateDesigner&)> f)
    {
        QTimer::singleShot(0, [f] {
            auto* d = qobject_cast<TFormTemplateDesigner*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            f(*d);
        });
    }
};

TEST_F(DesignerManager, TheManagerTakesTheDesignersTextOnlyWhenSaved)
{
    qv::InstallTemplateDesigner();
    ASSERT_TRUE(TTemplateManager::HasDesigner());
    TTemplatePrinter printer;
    // "unknown" is no template key. The save with BtnSave further down shows that the written text
    // drops it.
    printer.TemplateJSON = QStringLiteral(R"({"name": "old", "unknown": 1, "items": [{"type": "text", "text": "a"}]})");
    // The bill is serialized into DataJSON. The designer then holds it as design data, which
    // hadData records.
    printer.DataJSON = QString::fromStdString(qv::DumpJson(printtest::LongBill(2)));
    const QString before = printer.TemplateJSON;

    // Closed with changes: asked whether to save them; "no" keeps the template as it was.
    QStringList asked;
    bool yes = false;
    // The hook stands in for message boxes. It records every text and answers yes only to
    // questions, and only once `yes` is set.
    qv::SetMessageHook([&](qv::MsgKind kind, const QString& text) {
        asked << text;
        return kind == qv::MsgKind::Question && yes;
    });
    bool hadData = false;
    // Clearing the items makes the template differ from what was loaded, so closing asks about
    // saving.
    OnDesigner([&](TFormTemplateDesigner& d) {
        hadData = d.Template()->Data.has_value();
        d.Template()->Items.clear();
        d.close();
    });
    // Design returns false when the designer closes without saving, and TemplateJSON keeps its old
    // text.
    EXPECT_FALSE(printer.Design());
    EXPECT_TRUE(hadData);
    EXPECT_EQ(printer.TemplateJSON, before) << "closed without saving";
    EXPECT_EQ(asked, QStringList { U("模板已修改，是否保存？") });
    // Closed without a change: nothing to ask.
    asked.clear();
    OnDesigner([](TFormTemplateDesigner& d) { d.close(); });
    EXPECT_FALSE(printer.Design());
    EXPECT_TRUE(asked.isEmpty());
    // "yes" saves them.
    yes = true;
    // A rename counts as a change. With yes answered, Design returns true and takes the designer's
    // text.
    OnDesigner([](TFormTemplateDesigner& d) {
        d.Template()->Name = QStringLiteral("renamed");
        d.close();
    });
    EXPECT_TRUE(printer.Design());
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(printer.TemplateJSON.contains(QStringLiteral("renamed")));
    qv::SetMessageHook(nullptr);
    // The hook is removed and the original text restored. The Save-button path that follows then
    // starts from "old" with one item.
    printer.TemplateJSON = before;

    // Deleting the only item and pressing Save ends the designer as accepted.
    OnDesigner([](TFormTemplateDesigner& d) {
        d.SetSelected(0);
        d.BtnDelete->click();
        d.BtnSave->click();
    });
    EXPECT_TRUE(printer.Design());
    TTemplate back;
    // The saved text is parsed again. The name is kept, the item is gone, the unknown key is
    // dropped, and zero-valued keys such as the bottom margin are still written.
    ASSERT_TRUE(back.FromText(printer.TemplateJSON.toStdString()));
    EXPECT_EQ(back.Name, QStringLiteral("old"));
    EXPECT_TRUE(back.Items.empty());
    EXPECT_FALSE(printer.TemplateJSON.contains(QStringLiteral("unknown")));
    EXPECT_TRUE(printer.TemplateJSON.contains(QStringLiteral("\"pageMarginBottomMM\" : 0"))) << "every key";

    // An empty TemplateJSON starts the designer on a blank page. Saving it writes an empty items
    // array and a 210 mm page width.
    printer.TemplateJSON.clear(); // a blank page
    OnDesigner([](TFormTemplateDesigner& d) { d.BtnSave->click(); });
    EXPECT_TRUE(printer.Design());
    EXPECT_TRUE(printer.TemplateJSON.contains(QStringLiteral("\"items\" : []")));
    EXPECT_TRUE(printer.TemplateJSON.contains(QStringLiteral("\"pageWidthMM\" : 210")));
}

TEST_F(DesignerManager, TheBillEditorStoresTheDesignedTemplateOnTheServer)
{
    // The server gets an admin, and the token from logging in is set on the client, so the bill
    // editor's requests go through as that user.
    qvt::TestServer server;
    server.createAdmin("boss", "secret123");
    const std::string token = qvt::ApiClient(server.url()).login("boss", "secret123");
    ASSERT_FALSE(token.empty());
    billtest::Session session(QString::fromStdString(server.url()));
    sysmain()->Token = QString::fromStdString(token);

    qv::InstallTemplateDesigner();
    Tf_bill ed;
    ed.SetBillType("out");
    ed.show();
    // This waits until the bill editor shows a bill number, which marks that it has finished
    // loading.
    ASSERT_TRUE(qvt::WaitFor([&] { return !ed.findChild<QLineEdit*>("edt_billno")->text().isEmpty(); }));
    // Item 1 of the pop-up set menu must be the custom-template entry, and it must be enabled.
    TMyPopItems* items = ed.findChild<TMybtnPoP*>("pop_set")->Items();
    ASSERT_EQ(items->Item(1)->Caption, U("自定义打印模板"));
    EXPECT_TRUE(items->Item(1)->Enabled);

    // The designer shows the bill type's base template over the bill; its first item goes 10 mm down.
    QTimer watch;
    QString opened;
    bool hadData = false;
    watch.setInterval(5);
    // OnClick blocks while the designer runs modally. This 5 ms timer polls for the designer,
    // stops at the first hit, records the name and data, moves item 0 down 10 mm and saves.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* d = qobject_cast<TFormTemplateDesigner*>(QApplication::activeModalWidget());
        if (!d)
            return;
        watch.stop();
        opened = d->Template()->Name;
        hadData = d->Template()->Data.has_value();
        d->Template()->Items[0]->YMM += 10;
        d->BtnSave->click();
    });
    watch.start();
    items->Item(1)->OnClick();
    // The save reaches the server after the designer returns. The session message naming the bill
    // type confirms it, and the message list is printed if it never arrives.
    ASSERT_TRUE(qvt::WaitFor([&] { return session.messages.contains(U("销售出库单 打印模板已保存")); }))
        << session.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(opened, U("销售出库单"));
    EXPECT_TRUE(hadData);

    TTemplate stored, base;
    // The stored template is read straight from the server's print_templates table under tpl_key
    // 'out'.
    ASSERT_TRUE(stored.FromText(server.queryValue("SELECT template FROM print_templates WHERE tpl_key = 'out'")));
    ASSERT_TRUE(base.FromText(qvs::BaseTemplateText("out")));
    ASSERT_EQ(stored.Items.size(), base.Items.size());
    EXPECT_EQ(stored.Items[0]->YMM, base.Items[0]->YMM + 10);
    // The same 10 mm shift is applied to a fresh base template and the whole texts are compared.
    // This shows the stored template differs in nothing else.
    base.Items[0]->YMM += 10;
    EXPECT_EQ(stored.ToText(), base.ToText()) << "nothing else changed";
}

} // namespace
