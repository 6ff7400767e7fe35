// The template manager and the printer component: what the two texts give, the preview opened modally on
// them without changing them, and the designer's result taken only when it saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "templates/template_interface.h"
#include "templates/template_preview_form.h"
#include "templates/template_print_component.h"
#include "test_print_fixture.h"

namespace {

// Turns the std::string from DumpJson, BaseTemplateText and ToText into the QString that the
// printer's fields and ReadTemplate take.
QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Each case hands ReadTemplate a template text and a data text. Empty, blank, unparsable or array
// template text gives no items and keeps the 210 by 297 page. The data is the two-line bill unless
// the case names its own, and only the bill sets Data.
TEST(PrintManager, TheTextsGiveWhatCanBeRead)
{
    const QString data = Q(qv::DumpJson(printtest::LongBill(2)));
    const struct
    {
        // The template text given to ReadTemplate.
        const char* tpl;
        const char* data; // nullptr: the bill
        // Expected number of items read.
        int items;
        // Whether the read template should carry data.
        bool hasData;
        // Expected page width in mm. The height is 297 in every case.
        int width;
    } cases[] = {
        { "", nullptr, 0, true, 210 },
        { "   ", "  ", 0, false, 210 },
        { "{", nullptr, 0, true, 210 },
        { "[1,2]", nullptr, 0, true, 210 },
        { "{\"pageWidthMM\": 100}", nullptr, 0, true, 100 }, // no "items": what was read stays
        { "{\"items\": [{\"type\": \"text\"}, {\"type\": \"table\"}, {\"type\": \"text\"}]}", "[1]", 1, false, 210 },
        { "{\"items\": [{\"type\": \"text\"}]}", "not json", 1, false, 210 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tpl);
        const TTemplate t
            = TTemplateManager::ReadTemplate(QString::fromUtf8(c.tpl), c.data ? QString::fromUtf8(c.data) : data);
        EXPECT_EQ(int(t.Items.size()), c.items);
        EXPECT_EQ(t.Data.has_value(), c.hasData);
        EXPECT_EQ(t.PageWidthMM, c.width);
        EXPECT_EQ(t.PageHeightMM, 297);
    }
}

// Preview blocks in a modal form. The zero-delay timer fires once that form's event loop runs,
// reads its page count and closes it so that Preview returns. If no TFormPreview is the active
// modal widget, pages keeps its old value.
TEST(PrintManager, ThePreviewOpensModallyAndLeavesTheTexts)
{
    TTemplatePrinter printer;
    printer.TemplateJSON = Q(qvs::BaseTemplateText("out"));
    printer.DataJSON = Q(qv::DumpJson(printtest::LongBill(25)));
    // Copies are taken before the preview so the checks afterwards show that Preview wrote nothing
    // back.
    const QString tpl = printer.TemplateJSON, data = printer.DataJSON;
    int pages = 0;
    QTimer::singleShot(0, [&] {
        if (auto* p = qobject_cast<TFormPreview*>(QApplication::activeModalWidget())) {
            pages = p->PageCount();
            p->close();
        }
    });
    EXPECT_TRUE(printer.Preview());
    // 25 bill lines fill two pages.
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(printer.TemplateJSON, tpl);
    EXPECT_EQ(printer.DataJSON, data);

    printer.DataJSON = QStringLiteral("[1, 2]"); // no data: the lines table pages once
    // A single-shot timer fires only once, so the second preview needs its own.
    QTimer::singleShot(0, [&] {
        if (auto* p = qobject_cast<TFormPreview*>(QApplication::activeModalWidget())) {
            pages = p->PageCount();
            p->close();
        }
    });
    EXPECT_TRUE(printer.Preview());
    EXPECT_EQ(pages, 1);
}

TEST(PrintManager, TheDesignersResultIsTakenOnlyWhenItSaved)
{
    TTemplatePrinter printer;
    printer.TemplateJSON = QStringLiteral("{\"name\":\"old\",\"items\":[]}");
    printer.DataJSON = Q(qv::DumpJson(printtest::LongBill(1)));
    // The designer is process-wide, so it is cleared here in case an earlier test left one set.
    TTemplateManager::SetDesigner(nullptr); // the program's designer comes with its pages
    ASSERT_FALSE(TTemplateManager::HasDesigner());
    // With no designer, Design returns false and the template text stays as it was.
    EXPECT_FALSE(printer.Design()) << "no designer yet";
    EXPECT_EQ(printer.TemplateJSON, QStringLiteral("{\"name\":\"old\",\"items\":[]}"));

    bool save = false;
    QString seenName;
    bool seenData = false;
    // The callback captures save by reference, so the same designer first declines and then saves.
    // It always rewrites the name and the result, which shows the printer ignores both when false
    // is returned.
    TTemplateManager::SetDesigner([&](TTemplate& t, QString& result, QWidget*) {
        seenName = t.Name;
        seenData = t.Data.has_value();
        t.Name = QStringLiteral("new");
        result = Q(t.ToText());
        return save;
    });
    EXPECT_FALSE(printer.Design());
    // Declined: the text is unchanged even though the designer filled result.
    EXPECT_EQ(printer.TemplateJSON, QStringLiteral("{\"name\":\"old\",\"items\":[]}"));
    EXPECT_EQ(seenName, QStringLiteral("old"));
    // The designer is given the template with the data from DataJSON already read into it.
    EXPECT_TRUE(seenData);
    save = true;
    EXPECT_TRUE(printer.Design());
    TTemplate back;
    // The text that was taken must read back as a template carrying the new name.
    EXPECT_TRUE(back.FromText(printer.TemplateJSON.toStdString()));
    EXPECT_EQ(back.Name, QStringLiteral("new"));
    // Cleared again because the callback refers to this test's locals, which go out of scope when
    // the test ends.
    TTemplateManager::SetDesigner(nullptr);
}

} // namespace
