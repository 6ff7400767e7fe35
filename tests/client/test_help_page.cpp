// The help page that the status bar's "使用帮助" opens (served from server/static/qvweb): every picture it
// shows is there and readable, and every caption or message it quotes (“…”) is a text the program has, so
// the page never names a button, menu item or column that no screen shows.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include "core/billtypes.h"

namespace {

QString Root()
{
    return QDir(QString(QV_TEST_DATA_DIR) + "/../..").absolutePath();
}

QString ReadText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The string literals of the program's sources (client, server and the code they share).
QSet<QString> ProgramTexts()
{
    QSet<QString> texts;
    const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
    for (const char* dir : { "client", "server", "core" }) {
        QDirIterator it(Root() + "/" + dir, { "*.cpp", "*.h" }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString text = ReadText(it.next());
            for (auto m = literal.globalMatch(text); m.hasNext();)
                texts.insert(m.next().captured(1));
        }
    }
    return texts;
}

// A caption is quoted as the program writes it (a leading "＋ " aside); a message by its beginning or, when
// it is long enough to be unmistakable, by any part.
bool ProgramHas(const QSet<QString>& texts, const QString& quote)
{
    for (const QString& t : texts)
        if (t == quote || t.startsWith(quote) || t == QString::fromUtf8("＋ ") + quote
            || (quote.size() >= 5 && t.contains(quote)))
            return true;
    return false;
}

QString Unescape(QString html)
{
    return html.replace("&gt;", ">").replace("&lt;", "<").replace("&amp;", "&");
}

TEST(HelpPage, QuotesOnlyTextsOfTheProgramAndShowsItsPictures)
{
    const QString folder = Root() + "/server/static/qvweb";
    const QString page = ReadText(folder + "/pchelp.html");
    ASSERT_FALSE(page.isEmpty());

    int pictures = 0;
    for (auto m = QRegularExpression(QStringLiteral(R"re(<img src="([^"]+)")re")).globalMatch(page); m.hasNext();) {
        const QString src = m.next().captured(1);
        SCOPED_TRACE(src.toStdString());
        const QImage img(folder + "/" + src);
        ASSERT_FALSE(img.isNull());
        ++pictures;
    }
    EXPECT_GE(pictures, 10);

    const QSet<QString> texts = ProgramTexts();
    ASSERT_GT(texts.size(), 1000);
    QStringList unknown;
    int quotes = 0;
    for (auto m = QRegularExpression(QString::fromUtf8("“([^”]+)”")).globalMatch(page); m.hasNext(); ++quotes) {
        const QString quote = Unescape(m.next().captured(1));
        if (!ProgramHas(texts, quote))
            unknown << quote;
    }
    EXPECT_GE(quotes, 50);
    EXPECT_EQ(unknown, QStringList()) << unknown.join(", ").toStdString();
}

// The debts section says which journal entries reduce a company's debt, as the entry dialog and the server
// decide it: each bill type's category with its direction, and that other categories do not count.
TEST(HelpPage, TheDebtsSectionStatesWhichJournalEntriesCount)
{
    const QString page = ReadText(Root() + "/server/static/qvweb/pchelp.html");
    const int from = page.indexOf(QStringLiteral("id=\"debt\""));
    ASSERT_GE(from, 0);
    const QString section = page.mid(from, page.indexOf(QStringLiteral("<h2"), from) - from);
    for (const qv::BillTypeInfo& t : qv::BillTypes()) {
        const QString rule = QString::fromUtf8(t.journalIo == 1 ? "收入“" : "支出“")
            + QString::fromUtf8(t.journalCategory) + QString::fromUtf8("”");
        EXPECT_TRUE(section.contains(rule)) << rule.toStdString();
    }
    EXPECT_TRUE(section.contains(QString::fromUtf8("其他类别（如“其他收入”“房租”）不计入欠款")));
    EXPECT_FALSE(section.contains(QString::fromUtf8("欠款都会相应减少")));
}

} // namespace
