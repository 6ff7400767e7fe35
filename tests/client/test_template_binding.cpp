// Bindings of template texts, path lookup, number texts and the long-word breaking of wrapped text.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>
#include <QImage>

#include "templates/template_binding.h"

// Readable QString values in failure messages.
[[maybe_unused]] static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using qv::Json;

Json Data()
{
    return Json::parse(R"({
        "main": {"单据编号": "XS001", "电话": "0571-8888", "往来单位": "杭州{某}公司", "括号": "a}b",
                 "规格.型号": "M8", "x[1]": "lit", "数量": 12.5, "整数": 42, "小": 1e-7, "大": 1e25,
                 "是": true, "否": false, "空": null, "对象": {"k": 1}, "列表": ["A", "B"], "空列表": [],
                 "坏列表": ["A", null]},
        "sub": [{"名称": "螺丝", "数量": 3}, {"名称": "螺母"}],
        "a": 1, "b": 2, "a.b": "dotted", "main.电话": "root literal", "m": {"电话": "0571-8888"}
    })");
}

TEST(TemplateBinding, Cases)
{
    const Json d = Data();
    struct Case
    {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        { "单号:{main.单据编号}", "单号:XS001" },
        { "单号:{main.没有}", "单号:" },
        { "{a}{b}", "12" },
        { "x}{a}", "x}{a}" }, // first "}" before the first "{": unchanged
        { "{a", "{a" }, // no "}": the rest stays as written
        { "{a}x}{b}", "1x}{b}" }, // a stray "}" ends substitution
        { "{main.往来单位}{a}", "杭州{某}公司1" }, // inserted text is not expanded again
        { "{main.括号}-{b}", "a}b-2" }, // a "}" inside a value does not stop later bindings
        { "[{}]", "[]" }, // empty path
        { "{main.规格.型号}", "M8" }, // literal member name with "."
        { "{main.x[1]}", "lit" }, // literal member name with "["
        { "{a.b}", "dotted" },
        { "{sub[1].名称}/{sub[0].数量}", "螺母/3" },
        { "{sub[2].名称}|{sub[x]}", "|" },
        { "{main.列表}", "A, B" },
        { "{main.空列表}", "" },
        { "{main.数量}|{main.整数}|{main.小}|{main.大}", "12.5|42|0.0000001|10000000000000000000000000" },
        { "{main.是}{main.否}", "TrueFalse" },
        { "main.电话", "root literal" }, // a literal member name is found first
        { "main.没有", "main.没有" }, // whole path not found: unchanged
        { "main.没有{a}", "main.没有1" }, // ...and then the braces
        { "Main.电话", "Main.电话" },
        { "无绑定", "无绑定" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::ResolveBinding(QString::fromUtf8(c.text), &d), QString::fromUtf8(c.expected)) << c.text;

    EXPECT_EQ(qv::ResolveBinding("{main.单据编号}", nullptr), QString("{main.单据编号}"));
}

TEST(TemplateBinding, ValuesWithoutTextAreErrors)
{
    const Json d = Data();
    for (const char* text : { "{main.空}", "{main.对象}", "{main.坏列表}", "main.对象", "{main}" })
        EXPECT_THROW(qv::ResolveBinding(text, &d), TemplateRenderError) << text;
}

TEST(TemplateBinding, HostileTextsStayBounded)
{
    Json d = Json::object();
    d["big"] = std::string(1 << 20, 'x');
    QString text;
    for (int i = 0; i < 64; ++i)
        text += "{big}";
    const QString out = qv::ResolveBinding(text, &d);
    EXPECT_LE(out.size(), 8 << 20);
    EXPECT_GE(out.size(), 7 << 20);

    // A path of many dots over data that matches at every level does not explode.
    Json deep = Json::object();
    Json* node = &deep;
    std::string path;
    for (int i = 0; i < 60; ++i) {
        (*node)["a"] = Json::object();
        (*node)["a.a"] = Json::object();
        node = &(*node)["a"];
        path += i ? ".a" : "a";
    }
    EXPECT_EQ(qv::FindPath(deep, path + ".zz"), nullptr);
}

TEST(TemplateBinding, PlainNumberTextNeverUsesExponents)
{
    struct Case
    {
        double x;
        const char* text;
    };
    const Case cases[] = { { 0.1 + 0.2, "0.3" }, { 12.5, "12.5" }, { -7, "-7" }, { 1e21, "1000000000000000000000" },
        { 1.5e-21, "0.0000000000000000000015" }, { 123456789.125, "123456789.125" } };
    for (const Case& c : cases) {
        const std::string s = qv::PlainNumberText(c.x);
        EXPECT_EQ(s, c.text);
        EXPECT_EQ(s.find_first_of("eE"), std::string::npos);
    }
}

TEST(TemplateBinding, WrapBreaksOnlyLongLatinRuns)
{
    QImage img(10, 10, QImage::Format_RGB32);
    QFont f;
    f.setFamilies({ "DejaVu Sans", "WenQuanYi Micro Hei" });
    f.setPixelSize(20);
    const QFontMetricsF fm(f, &img);
    const double wA = fm.horizontalAdvance("AAAA");

    const QString chinese = QString::fromUtf8("这是一段没有空格的中文文字");
    EXPECT_EQ(qv::PrepareWrapText(fm, chinese, 30), chinese);
    EXPECT_EQ(qv::PrepareWrapText(fm, "", 30), QString());

    const QString out = qv::PrepareWrapText(fm, "AAAAAAAAAA", wA + 1);
    EXPECT_EQ(out, QString("AAAA AAAA AA"));
    // Short words and the text between words are kept.
    EXPECT_EQ(qv::PrepareWrapText(fm, QString::fromUtf8("AB 编号AAAAAAAAAA,"), wA + 1),
        QString::fromUtf8("AB 编号") + qv::BreakLongWord(fm, "AAAAAAAAAA,", wA + 1));
    // A width below one character still makes progress, one character per chunk.
    EXPECT_EQ(qv::BreakLongWord(fm, "ABC", 1), QString("A B C"));
}

} // namespace
