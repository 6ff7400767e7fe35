/*
 * Tests the welcome page's help links, from the server reply to the screen. ParseHelpReply reads a
 * reply into HelpLink values. LinkColor, LinkPixelSize and IsOpenableUrl turn a link's fields into
 * a colour, a pixel size and a decision on whether it may be opened. TF_welcom::OnLoginHtmlReply
 * then builds labels from the links inside a FlowLayout. The helpers below write replies as JSON
 * text and read back the titles, the layout order and the labels.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "shell/flowlayout.h"
#include "shell/u_welcom.h"
#include "shell/welcomelinks.h"
#include "test_shell_fixture.h"

using namespace qv::welcome;

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Builds one valid help item. The extra text is pasted just before the closing brace, so it must
// start with a comma; it lets a test add unknown keys.
QString Item(const char* title, const char* url = "#", const char* extra = "")
{
    return QString(R"({"ishang":false,"isbold":false,"acolor":"255","aurl":"%1","fontjia":0,"atitle":"%2"%3})")
        .arg(QString::fromUtf8(url), U(title), QString::fromUtf8(extra));
}

// ret is inserted as raw JSON, so "\"200\"" makes it a string and "200.0" a float, as the parse
// cases need.
QString Reply(const QStringList& items, const char* ret = "200")
{
    return QString(R"({"ret":%1,"data":{"help":[%2]},"msg":""})").arg(QString::fromUtf8(ret), items.join(","));
}

QStringList Titles(const QVector<HelpLink>& links)
{
    QStringList t;
    for (const auto& l : links)
        t << l.title;
    return t;
}

// The children of the flow panel in layout order: link texts, "|" for a line break.
QStringList FlowContents(TF_welcom& page)
{
    QStringList out;
    QLayout* lay = page.pnl_html->layout();
    for (int i = 0; i < lay->count(); ++i) {
        QWidget* w = lay->itemAt(i)->widget();
        // Line breaks are recognised with FlowLayout::IsLineBreak; any other widget that is not a
        // label is left out.
        if (FlowLayout::IsLineBreak(w))
            out << "|";
        else if (auto* l = qobject_cast<QLabel*>(w))
            out << l->text();
    }
    return out;
}

// Only labels named "help_link" are returned, so line-break widgets never appear here.
QList<QLabel*> Links(TF_welcom& page)
{
    return page.pnl_html->findChildren<QLabel*>("help_link");
}

} // namespace

// Items are read in order, and reading stops at the first item with a missing or mistyped field,
// keeping the items before it. A bad ret or a reply that is not JSON gives no links, while a ret
// of 200.0 is accepted.
TEST(WelcomeParse, StrictReadStopsAtTheFirstBadItem)
{
    const QString noFont = R"({"ishang":false,"isbold":false,"acolor":"0","aurl":"#","atitle":"x"})";
    const QString boolAsText = R"({"ishang":"true","isbold":false,"acolor":"0","aurl":"#","fontjia":0,"atitle":"y"})";
    const QString colorAsNumber = R"({"ishang":false,"isbold":false,"acolor":255,"aurl":"#","fontjia":0,"atitle":"z"})";
    struct Case
    {
        const char* name;
        QString reply;
        QStringList titles;
    };
    // The fractional case also shows that an unknown key ("x") does not reject an item, while a
    // fontjia of 1.5 does.
    const Case cases[] = {
        { "all good", Reply({ Item("a"), Item("b"), Item("c") }), { "a", "b", "c" } },
        { "ret as text", Reply({ Item("a") }, "\"200\""), {} },
        { "ret 500", Reply({ Item("a") }, "500"), {} },
        { "ret as a float", Reply({ Item("a") }, "200.0"), { "a" } },
        { "missing fontjia", Reply({ Item("a"), noFont, Item("c") }), { "a" } },
        { "boolean written as text", Reply({ Item("a"), boolAsText, Item("c") }), { "a" } },
        { "colour as a number", Reply({ colorAsNumber, Item("c") }), {} },
        { "item not an object", Reply({ Item("a"), "5", Item("c") }), { "a" } },
        { "fractional fontjia", Reply({ Item("a", "#", ",\"x\":1"), R"({"ishang":false,"isbold":false,"acolor":"0",
            "aurl":"#","fontjia":1.5,"atitle":"q"})" }),
            { "a" } },
        { "no help", R"({"ret":200,"data":{}})", {} },
        { "not JSON", "<html>", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Titles(ParseHelpReply(c.reply)), c.titles) << c.name;

    // One item with every field set shows the mapping: ishang becomes ownLine, isbold becomes
    // bold, fontjia becomes fontDelta, and acolor is kept as its raw text.
    const auto links = ParseHelpReply(QString(R"({"ret":200,"data":{"help":[{"ishang":true,"isbold":true,
        "acolor":"$844818","aurl":"https://a.cn/","fontjia":-4,"atitle":"标题"}]}})"));
    ASSERT_EQ(links.size(), 1);
    EXPECT_TRUE(links[0].ownLine);
    EXPECT_TRUE(links[0].bold);
    EXPECT_EQ(links[0].color, "$844818");
    EXPECT_EQ(links[0].url, "https://a.cn/");
    EXPECT_EQ(links[0].fontDelta, -4);
    EXPECT_EQ(links[0].title, U("标题"));
}

TEST(WelcomeParse, ColoursSizesAndOpenableAddresses)
{
    // Decimal colours hold red in the lowest byte, so 255 is pure red. "$" marks hex in blue,
    // green, red order, so "$844818" becomes #184884 and "$FF0000" becomes blue. Text that is not
    // a number, negative values and 16777216, one past the 24-bit range, give black.
    EXPECT_EQ(LinkColor("255"), QColor(255, 0, 0));
    EXPECT_EQ(LinkColor(""), QColor(0, 0, 0));
    EXPECT_EQ(LinkColor("$844818"), QColor("#184884"));
    EXPECT_EQ(LinkColor("$FF0000"), QColor(0, 0, 255));
    EXPECT_EQ(LinkColor("red"), QColor(0, 0, 0));
    EXPECT_EQ(LinkColor("-1"), QColor(0, 0, 0));
    EXPECT_EQ(LinkColor("16777216"), QColor(0, 0, 0));

    // The size is 20 minus the delta, so -4 gives 24 and 4 gives 16. Very large deltas in either
    // direction are only checked to stay within 1 to 200.
    EXPECT_EQ(LinkPixelSize(0), 20);
    EXPECT_EQ(LinkPixelSize(-4), 24) << "a negative delta makes the text larger";
    EXPECT_EQ(LinkPixelSize(4), 16);
    EXPECT_GE(LinkPixelSize(20), 1);
    EXPECT_LE(LinkPixelSize(-100000), 200);

    struct Case
    {
        const char* url;
        bool open;
    };
    // Only http and https addresses with a host can be opened. The scheme is matched without
    // regard to case and surrounding spaces are ignored. "#", other schemes, an empty host and a
    // scheme-relative "//" address cannot be opened.
    const Case cases[] = {
        { "http://a.cn/x", true },
        { "HTTPS://a.cn", true },
        { " https://a.cn/ ", true },
        { "#", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "ftp://a.cn/", false },
        { "", false },
        { "http://", false },
        { "mailto:a@b.cn", false },
        { "//a.cn/x", false },
        { "cmd.exe", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOpenableUrl(c.url), c.open) << c.url;
}

// Each own-line item gets a break before and after it, so two in a row leave two breaks between
// them. A's fontjia of -4 becomes 24 pixels, and c's default acolor "255" makes it red.
TEST(WelcomePage, LinksFlowInOrderWithLineBreaks)
{
    shelltest::Session ss;
    TF_welcom page;
    const QString own1 = R"({"ishang":true,"isbold":true,"acolor":"0","aurl":"#","fontjia":-4,"atitle":"A"})";
    const QString own2 = R"({"ishang":true,"isbold":false,"acolor":"0","aurl":"#","fontjia":0,"atitle":"B"})";
    page.OnLoginHtmlReply(Reply({ own1, own2, Item("c", "http://c.cn/"), Item("d", "https://d.cn/") }));
    EXPECT_EQ(FlowContents(page), (QStringList { "|", "A", "|", "|", "B", "|", "c", "d" }));

    const QList<QLabel*> links = Links(page);
    ASSERT_EQ(links.size(), 4);
    EXPECT_TRUE(links[0]->font().bold());
    EXPECT_EQ(links[0]->font().pixelSize(), 24);
    EXPECT_EQ(links[2]->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    // Laid out: each own-line item on a line of its own, c and d side by side below.
    page.resize(900, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_LT(links[0]->geometry().bottom(), links[1]->geometry().top());
    EXPECT_LT(links[1]->geometry().bottom(), links[2]->geometry().top());
    EXPECT_EQ(links[2]->geometry().top(), links[3]->geometry().top());
    EXPECT_LT(links[2]->geometry().right(), links[3]->geometry().left());
}

// The opener is replaced by one that only records URLs, so the clicks open nothing outside the
// test; only the https item may be recorded.
TEST(WelcomePage, OnlyHttpLinksAreLinks)
{
    shelltest::Session ss;
    QList<QUrl> opened;
    TF_welcom::SetUrlOpener([&](const QUrl& u) { opened << u; });
    TF_welcom page;
    page.OnLoginHtmlReply(Reply({ Item("plain"), Item("web", "https://d.cn/a"), Item("file", "file:///etc/passwd"),
        Item("js", "javascript:alert(1)") }));
    page.resize(900, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const QList<QLabel*> links = Links(page);
    ASSERT_EQ(links.size(), 4);
    for (QLabel* l : links) {
        // Each label gets a move and then a click at a point near its left edge and halfway down.
        QTest::mouseMove(l, QPoint(3, l->height() / 2));
        QTest::mouseClick(l, Qt::LeftButton, {}, QPoint(3, l->height() / 2));
    }
    EXPECT_EQ(opened, QList<QUrl> { QUrl("https://d.cn/a") });
    EXPECT_EQ(links[0]->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(links[1]->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(links[2]->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(links[0]->font().underline()) << "plain text is not underlined on hover";

    // Enter and Leave are sent directly to check that the openable link is underlined only while
    // hovered.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(links[1], &enter);
    EXPECT_TRUE(links[1]->font().underline());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(links[1], &leave);
    EXPECT_FALSE(links[1]->font().underline());
    // The opener is set through a static call, so it is reset here to give later tests the default
    // opener again.
    TF_welcom::SetUrlOpener(nullptr);
}

// A bad item keeps the links before it. A later reply whose ret is a string parses to no links,
// and the links already shown stay in place.
TEST(WelcomePage, AReplyWithABadItemKeepsTheLinksBeforeIt)
{
    shelltest::Session ss;
    TF_welcom page;
    const QString bad = R"({"ishang":false,"isbold":false,"acolor":"0","aurl":"#","atitle":"no font"})";
    page.OnLoginHtmlReply(Reply({ Item("one"), bad, Item("three") }));
    EXPECT_EQ(FlowContents(page), QStringList { "one" });
    page.OnLoginHtmlReply(Reply({ Item("x") }, "\"200\""));
    EXPECT_EQ(FlowContents(page), QStringList { "one" });
}

TEST(FlowLayout, WrapsWhenTheWidthRunsOut)
{
    QWidget host;
    auto* flow = new FlowLayout(&host);
    QList<QWidget*> boxes;
    for (int i = 0; i < 5; ++i) {
        auto* w = new QWidget;
        w->setFixedSize(100, 20);
        flow->addWidget(w, QMargins(5, 5, 10, 10));
        boxes << w;
    }
    host.resize(300, 200);
    host.show();
    flow->activate();
    // 115 pixels each: two fit on a 300-pixel line.
    EXPECT_EQ(boxes[0]->pos(), QPoint(5, 5));
    EXPECT_EQ(boxes[1]->pos(), QPoint(120, 5));
    // A row is 5 + 20 + 10 = 35 pixels high, so the second row's boxes start at y 35 + 5 = 40 and
    // the third row's at 75.
    EXPECT_EQ(boxes[2]->pos(), QPoint(5, 40));
    EXPECT_EQ(boxes[4]->pos(), QPoint(5, 75));
    // The height is the number of rows times 35. At width 300, five boxes at two per row need
    // three rows (105); at 1000 pixels all five fit in one row (35).
    EXPECT_EQ(flow->heightForWidth(300), 105);
    EXPECT_EQ(flow->heightForWidth(1000), 35);
}
