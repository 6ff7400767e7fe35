// The server's four base templates as the client reads and draws them: complete in the model, bound only to
// keys the bill editor's print data has, and a 25-line bill on two A4 pages with its totals and the amount
// in capitals. The pictures are written to the build folder to be looked at.
#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>

#include "core/billtypes.h"
#include "core/moneycap.h"
#include "templates/template_binding.h"
#include "templates/template_renderer.h"
#include "test_print_fixture.h"

namespace {

// For each bill type the base template must parse, come out of a copy unchanged, carry the type's
// title, bind text only to keys that exist in the print data's main object, and hold exactly one
// table bound to "sub" whose columns name fields of a sub row.
TEST(PrintBase, EachBaseTemplateReadsWholeAndBindsOnlyKeysOfThePrintData)
{
    // Three lines are enough, because only the key names of main and of the first sub row are
    // compared.
    const qv::Json data = printtest::LongBill(3);
    const qv::Json& main = data["main"];
    const qv::Json& row = data["sub"][0];
    for (const auto& type : qv::BillTypes()) {
        SCOPED_TRACE(type.key);
        QString err;
        TTemplate t;
        ASSERT_TRUE(t.FromText(qvs::BaseTemplateText(type.key), &err)) << err.toStdString();
        // Comparing the text of the template with the text of its copy checks that copying keeps
        // every item.
        EXPECT_EQ(t.ToText(), TTemplate(t).ToText());
        EXPECT_EQ(t.Name, QString::fromUtf8(type.title));
        int tables = 0;
        for (const auto& item : t.Items) {
            if (item->ItemType() == itText) {
                const QString text = static_cast<const TTextItem&>(*item).Text;
                // Captures the key between "{main." and "}"; for example "{main.x}" gives "x".
                const QRegularExpression binding(QStringLiteral("\\{main\\.([^}]*)\\}"));
                for (auto m = binding.globalMatch(text); m.hasNext();) {
                    const std::string key = m.next().captured(1).toStdString();
                    EXPECT_TRUE(main.contains(key)) << key;
                }
                // Text items may not bind sub rows; rows are drawn only by the table.
                EXPECT_FALSE(text.contains(QStringLiteral("{sub"))) << text.toStdString();
            } else if (item->ItemType() == itTable) {
                ++tables;
                const auto& table = static_cast<const TTableItem&>(*item);
                EXPECT_EQ(table.TableDataBinding, QStringLiteral("sub"));
                for (const TTableColumn& c : table.Columns) {
                    EXPECT_TRUE(row.contains(c.FieldName.toStdString())) << c.FieldName.toStdString();
                    EXPECT_EQ(c.Title, c.FieldName) << "headed with the grid's column title";
                }
            }
        }
        EXPECT_EQ(tables, 1);
    }
}

TEST(PrintBase, ALongBillFillsTwoPagesWithTotalsAndTheAmountInCapitals)
{
    // Twenty-five lines must spill onto a second page; the total is summed from the rows' amount
    // strings, so the amount in capitals is worked out apart from the template.
    const qv::Json data = printtest::LongBill(25);
    double total = 0;
    for (const auto& r : data["sub"])
        total += std::stod(r["金额"].get<std::string>());
    const QString capitals = QString::fromStdString(qv::MoneyToChineseUpperD(total));

    for (const auto& type : qv::BillTypes()) {
        SCOPED_TRACE(type.key);
        TTemplate t = printtest::BaseTemplate(type.key);
        ASSERT_TRUE(t.SetData(qv::DumpJson(data)));
        TemplateRenderer r(t);
        ASSERT_EQ(r.pageCount(), 2);
        for (int p = 0; p < 2; ++p) {
            QString err;
            // At 144 dpi an A4 page gives 210/25.4×144 ≈ 1190.55, rounded to 1191, and
            // 297/25.4×144 ≈ 1683.78, rounded to 1684 pixels.
            const QImage img = r.renderImage(p, 144, false, &err);
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
            EXPECT_EQ(img.size(), QSize(1191, 1684));
            img.save(QStringLiteral(QV_BINARY_DIR "/print_base_%1_p%2.png").arg(type.key).arg(p + 1));
        }
        const QString pdf = QStringLiteral(QV_BINARY_DIR "/print_base_%1.pdf").arg(type.key);
        ASSERT_TRUE(r.writePdf(pdf).isEmpty());
        // Spaces are removed so that the matches below do not depend on the spacing the
        // layout-keeping extraction puts between runs of text.
        const QString text = printtest::PdfText(pdf).remove(QLatin1Char(' '));
        EXPECT_TRUE(text.contains(QString::fromUtf8(type.title)));
        EXPECT_TRUE(text.contains(QStringLiteral("XS20240601-0007")));
        EXPECT_TRUE(text.contains(capitals)) << capitals.toStdString();
        // Purchase types label the other party as supplier; all other types label it as customer.
        EXPECT_TRUE(text.contains(QString::fromUtf8(type.purchase ? "供应商：" : "客户："))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromUtf8("第2页，共2页")));
    }
}

} // namespace
