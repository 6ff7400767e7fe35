/*
 * Tests the main window Tf_main: first its layout rules as plain functions (user caption, API file
 * addresses, window and panel sizes, grip dots), then the window itself inside a
 * shelltest::Session. PageOverride swaps module-page factories in the page-factory registry for
 * FakePage, or removes them, and puts the previous ones back on destruction, so a test can see
 * which type calls each page received. Left-bar groups are TMyXPBar objects whose collapsed states
 * are saved under myset. UpdateKey sets the update key for one test, and the Dialogs hooks record
 * sub-dialogs instead of opening them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include "app/appstart.h"
#include "controls/xpbar.h"
#include "net/u_upd.h"
#include "shell/mainlayout.h"
#include "shell/startup.h"
#include "shell/statusgrip.h"
#include "shell/u_main.h"
#include "test_shell_fixture.h"

using namespace qv::mainwin;

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// A module page as later issues build them: it learns its type through an invokable method.
class FakePage : public QWidget
{
    Q_OBJECT
public:
    // Makes the owner the factory is given its Qt parent.
    explicit FakePage(QWidget* owner)
        : QWidget(owner)
    {
    }
    // Each setter records its name and arguments in one string. Q_INVOKABLE lets the window reach
    // them through the meta-object system without knowing this class.
    Q_INVOKABLE void SetBillListType(const QString& t) { record("SetBillListType:" + t); }
    Q_INVOKABLE void SetDzType(const QString& t) { record("SetDzType:" + t); }
    Q_INVOKABLE void SetDebtType(const QString& t, const QString& title) { record("SetDebtType:" + t + ":" + title); }

    // The type calls in the order received.
    QStringList calls;
    // Starts true and becomes false for good if any call arrives while the page is hidden, so a
    // test can check that the window shows a page before telling it its type.
    bool shownAtEveryCall = true;

private:
    void record(const QString& c)
    {
        calls << c;
        shownAtEveryCall = shownAtEveryCall && !isHidden();
    }
};

// The eight module-page classes that FakePages and PageOverride replace or remove.
const char* kPageClasses[]
    = { "Tf_billlist", "Tf_dz", "Tf_stock", "Tf_goods", "Tf_company", "Tf_jz", "Tf_debt", "Tf_jzstat" };

// Page factories replaced for one test; the program's own come back afterwards.
struct PageOverride
{
    // For each class, saves the current factory, which may be null, then either registers a
    // FakePage factory or unregisters the class to act like a page that is not built.
    explicit PageOverride(const QStringList& classes, bool fake)
        : m_classes(classes)
    {
        for (const QString& c : m_classes) {
            m_saved << qv::shell::FindPageFactory(c);
            if (fake)
                qv::shell::RegisterPageFactory(c, [](QWidget* owner) { return new FakePage(owner); });
            else
                qv::shell::UnregisterPageFactory(c);
        }
    }
    // Restores by index: a saved factory is registered again, and a class that had none is
    // unregistered, so the fake never outlives the test.
    ~PageOverride()
    {
        for (int i = 0; i < m_classes.size(); ++i) {
            if (m_saved[i])
                qv::shell::RegisterPageFactory(m_classes[i], m_saved[i]);
            else
                qv::shell::UnregisterPageFactory(m_classes[i]);
        }
    }

private:
    QStringList m_classes;
    // Runs parallel to m_classes by index.
    QList<qv::shell::PageFactory> m_saved;
};

QStringList PageClasses()
{
    QStringList c;
    for (const char* n : kPageClasses)
        c << n;
    return c;
}

// The module pages as fakes that record their type calls.
struct FakePages : PageOverride
{
    FakePages()
        : PageOverride(PageClasses(), true)
    {
    }
};

// Gives nullptr for a null page or any widget that is not a FakePage, so a missing page fails the
// checks that follow.
FakePage* Fake(QWidget* w)
{
    return dynamic_cast<FakePage*>(w);
}

// Lists the bars whose saved state says open, in control order. The bar's live state is the
// default, so a bar with no saved key counts by its current state.
QString SavedOpen(shelltest::Session& ss, Tf_main& m)
{
    QStringList open;
    for (TMyXPBar* b : m.BarsInControlOrder())
        if (!ss.ini().ReadBool("myset", "xbar_" + b->objectName(), b->collapsed()))
            open << b->objectName();
    return open.join(",");
}

QString Names(const QList<TMyXPBar*>& bars)
{
    QStringList n;
    for (TMyXPBar* b : bars)
        n << b->objectName();
    return n.join(",");
}

void SendMouse(QWidget* w, QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons)
{
    // The local position is mapped from the global point; LeftButton is the button that changed
    // and buttons are those held. sendEvent delivers at once, so results can be checked on the
    // next line.
    QMouseEvent e(type, w->mapFromGlobal(QPointF(global)), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

// ---- rules without a window ----

TEST(MainRules, UserCaption)
{
    struct Case
    {
        const char* nick;
        const char* user;
        const char* expected;
    };
    // Both texts are trimmed. With both present, the nickname comes first and the user name
    // follows in full-width brackets; with one present, it stands alone; with both blank, the
    // fallback caption is used.
    const Case cases[] = {
        { "张三", "zhangsan", "张三（zhangsan）" },
        { " 张三 ", "", "张三" },
        { "", " zhangsan ", "zhangsan" },
        { "", "", "当前用户" },
        { " \t", " ", "当前用户" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(UserCaptionText(U(c.nick), U(c.user)), U(c.expected)) << c.nick << "|" << c.user;
}

TEST(MainRules, ApiFileUrl)
{
    struct Case
    {
        const char* base;
        const char* file;
        const char* expected;
    };
    // Blanks are trimmed and trailing slashes of the base collapse to one before the file name; an
    // empty file name leaves the base with one slash.
    const Case cases[] = {
        { "http://h:8848//", " kefu.png ", "http://h:8848/kefu.png" },
        { " https://api.x.cn/v1 ", "xiazai.png", "https://api.x.cn/v1/xiazai.png" },
        { "http://h/", "", "http://h/" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApiFileUrlOf(c.base, c.file), c.expected);
}

TEST(MainRules, SizesAndLimits)
{
    const QSize designed(kDesignedWidth, kDesignedHeight);
    const QSize work(1920, 1040);
    struct Case
    {
        int w, h;
        QSize expected;
    };
    // Traces against a 1920x1040 work area: 800x600 is raised to the minimum 1024x680; a width of
    // 5000 is held at 1920; any zero or negative side gives the designed size; a height of 5000 is
    // held at 1040.
    const Case cases[] = {
        { 800, 600, { 1024, 680 } },
        { 5000, 700, { 1920, 700 } },
        { 1200, 0, designed },
        { 0, 900, designed },
        { -5, -5, designed },
        { 1300, 5000, { 1300, 1040 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RestoredWindowSize(c.w, c.h, designed, work), c.expected) << c.w << "x" << c.h;

    // The left panel width is held within 100 to 600.
    EXPECT_EQ(ClampLeftWidth(50), 100);
    EXPECT_EQ(ClampLeftWidth(900), 600);
    EXPECT_EQ(ClampLeftWidth(250), 250);

    // The grip holds the window at its minimum while dragging inward.
    EXPECT_EQ(GripDragSize({ 1100, 700 }, { 500, 500 }, { 300, 400 }), QSize(1024, 680));
    EXPECT_EQ(GripDragSize({ 1100, 700 }, { 500, 500 }, { 620, 540 }), QSize(1220, 740));
}

TEST(MainRules, GripDotsFormATriangleInTheCorner)
{
    // A 30x42 grip gets four rows of 1, 2, 3 and 4 dots, ten in all, 6 pixels apart. Rows run at y
    // 19, 25, 31 and 37, each listed right to left, so index 6 opens the bottom row at x 26, and
    // the last dot is at x 8.
    const QVector<QPoint> dots = GripDotCentres({ 30, 42 });
    ASSERT_EQ(dots.size(), 10);
    EXPECT_EQ(dots.first(), QPoint(26, 19)); // the single dot of the top row
    EXPECT_EQ(dots.last(), QPoint(26 - 18, 37)); // bottom row, leftmost
    EXPECT_EQ(dots[6], QPoint(26, 37)); // bottom row, rightmost
    for (const QPoint& d : dots)
        EXPECT_TRUE(QRect(0, 0, 30, 42).contains(d));
}

// ---- the window ----

TEST(MainWindow, OpenPageKeepsOnePageObjectPerKey)
{
    shelltest::Session ss;
    Tf_main m;
    // The welcome page exists from construction, is current and sits in pnlmain.
    QWidget* welcome = m.PageByKey("welcome");
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(m.CurrentPage(), welcome);
    EXPECT_EQ(welcome->parentWidget(), m.pnlmain);

    // Opening a key already open returns the same object. An empty class, an unknown class or a
    // class without a factory returns nullptr and leaves the current page and the page count
    // unchanged.
    EXPECT_EQ(m.OpenPage("TF_welcom", "welcome"), welcome);
    EXPECT_EQ(m.OpenPage(QString(), "x"), nullptr);
    EXPECT_EQ(m.OpenPage("Tf_nosuchpage", "x"), nullptr) << "a page that is not built opens nothing";
    {
        // Unregistering every module class leaves ShowModule(1) with no factory to build from.
        PageOverride unbuilt(PageClasses(), false);
        EXPECT_EQ(m.ShowModule(1), nullptr);
    }
    EXPECT_EQ(m.CurrentPage(), welcome);
    EXPECT_EQ(m.PageCount(), 1);

    FakePages pages;
    QWidget* stock = m.OpenPage("Tf_stock", QString());
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(m.PageByKey("Tf_stock"), stock) << "an empty key is the class name";
    // Only the current page is visible: opening one hides the page before it.
    EXPECT_TRUE(welcome->isHidden());
    EXPECT_FALSE(stock->isHidden());
    EXPECT_EQ(stock->parentWidget(), m.pnlmain);
    EXPECT_EQ(m.OpenPage("TF_welcom", "welcome"), welcome);
    EXPECT_TRUE(stock->isHidden());
}

TEST(MainWindow, ShowModuleOpensThePageThenTellsItsType)
{
    shelltest::Session ss;
    FakePages pages;
    Tf_main m;

    // Modules 1 and 4 share the bill-list class but get separate objects, typed in and out.
    // Showing 1 again reuses its object and repeats the type call.
    FakePage* in = Fake(m.ShowModule(1));
    FakePage* out = Fake(m.ShowModule(4));
    ASSERT_TRUE(in && out);
    EXPECT_NE(in, out);
    EXPECT_EQ(Fake(m.ShowModule(1)), in) << "the first page object is shown again";
    EXPECT_EQ(in->calls, (QStringList { "SetBillListType:in", "SetBillListType:in" }));
    EXPECT_EQ(out->calls, QStringList { "SetBillListType:out" });

    // Modules 3 and 6 share one page object, typed cg, then xs.
    FakePage* dz = Fake(m.ShowModule(3));
    EXPECT_EQ(Fake(m.ShowModule(6)), dz);
    EXPECT_EQ(dz->calls, (QStringList { "SetDzType:cg", "SetDzType:xs" }));

    // Module 7 opens Tf_stock, and a second call returns the same page.
    EXPECT_EQ(m.ShowModule(7), m.ShowModule(7));
    EXPECT_NE(m.PageByKey("Tf_stock"), nullptr);

    // Modules 13 and 14 are separate debt pages, each told its direction and title.
    FakePage* payable = Fake(m.ShowModule(13));
    FakePage* receivable = Fake(m.ShowModule(14));
    ASSERT_TRUE(payable && receivable);
    EXPECT_NE(payable, receivable);
    EXPECT_EQ(payable->calls, QStringList { U("SetDebtType:in:应付款") });
    EXPECT_EQ(receivable->calls, QStringList { U("SetDebtType:out:应收款") });
    for (FakePage* p : { in, out, dz, payable, receivable })
        EXPECT_TRUE(p->shownAtEveryCall);

    // Numbers outside the known modules give nullptr and leave the last page current.
    for (int n : { 0, 10, 11, 16, -1 })
        EXPECT_EQ(m.ShowModule(n), nullptr) << n;
    EXPECT_EQ(m.CurrentPage(), receivable);
}

TEST(MainWindow, GroupRightsDecideWhichItemsOpen)
{
    shelltest::Session ss;
    FakePages pages;
    // Role "0" with only jc:view: both basic-data items open their pages without a message, while
    // the first item of each of the three other groups is refused with the no-rights message and
    // opens nothing.
    ss.sys().Roles = { "0" };
    ss.sys().Permissions = { "jc:view" };
    Tf_main m;

    m.bar_jczl->clickItem(0);
    m.bar_jczl->clickItem(1);
    EXPECT_NE(m.PageByKey("goods"), nullptr);
    EXPECT_NE(m.PageByKey("company"), nullptr);
    EXPECT_TRUE(ss.messages.isEmpty());

    for (TMyXPBar* bar : { m.bar_lefttop1, m.bar_lefttop, m.bar_lefttop2 })
        bar->clickItem(0);
    EXPECT_EQ(ss.messages, QStringList(3, U("无权限操作，请联系账本管理员")));
    EXPECT_EQ(m.PageCount(), 3) << "welcome, goods, company";
}

TEST(MainWindow, AdministratorOnlyItems)
{
    struct Case
    {
        const char* name;
        void (Tf_main::*click)();
        const char* refusal;
    };
    // Each row is an administrator-only action with its own refusal text.
    const Case cases[] = {
        { "sub-users", &Tf_main::bar_leftItems0Click, "【该功能仅限管理员操作】，请联系您的账本管理员。" },
        { "password", &Tf_main::bar_leftItems1Click, "【该功能仅限管理员操作】，请联系您的账本管理员帮你修改密码。" },
        { "user label", &Tf_main::lab_userClick, "【密码修改，仅限管理员操作】，请联系您的账本管理员帮你修改密码。" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Session per row, so messages and dialog hooks start empty.
        shelltest::Session ss;
        QStringList opened;
        qv::shell::Dialogs().openSubUsers = [&](QWidget*) { opened << "sub"; };
        qv::shell::Dialogs().openPasswordChange = [&](QWidget*) { opened << "pwd"; };
        Tf_main m;
        // Roles change after the window is built, so rights are checked at click time. With role
        // "0", even the "*" permission gets the refusal; after switching to "99", the same click
        // opens one dialog and adds no message.
        ss.sys().Roles = { "0" };
        ss.sys().Permissions = { "*" };
        (m.*c.click)();
        EXPECT_EQ(ss.messages, QStringList { U(c.refusal) });
        EXPECT_TRUE(opened.isEmpty());
        ss.sys().Roles = { "99" };
        (m.*c.click)();
        EXPECT_EQ(ss.messages.size(), 1);
        EXPECT_EQ(opened.size(), 1);
    }
}

// The update key this build checks packages with, for one test: 32 bytes, or none.
struct UpdateKey
{
    explicit UpdateKey(bool present)
    {
        // Starts from the default setup, turns off the built-in key, then sets a 32-byte key or an
        // empty one.
        qv::upd::ResetSetup();
        qv::upd::CurrentSetup().useCompiledKey = false;
        qv::upd::CurrentSetup().publicKey = present ? QByteArray(32, '\x5a') : QByteArray();
    }
    // Resets on destruction, so later tests see the default update setup again.
    ~UpdateKey() { qv::upd::ResetSetup(); }
};

TEST(MainWindow, RepairNeedsAnUpdateAddress)
{
    UpdateKey key(true);
    shelltest::Session ss;
    QList<bool> opened;
    qv::shell::Dialogs().openUpdate = [&](QWidget*, bool repair) { opened << repair; };
    Tf_main m;
    // A blank UpUrl counts as missing: repair shows a message and opens nothing. With an address
    // set, the update dialog opens in repair mode, with true.
    ss.sys().UpUrl = "  ";
    m.bar_lefttj_shengjiClick();
    EXPECT_EQ(ss.messages, QStringList { U("未获取到升级地址，请重新登录后再试。") });
    EXPECT_TRUE(opened.isEmpty());
    ss.sys().UpUrl = "http://h/p.zip";
    m.bar_lefttj_shengjiClick();
    EXPECT_EQ(opened, QList<bool> { true });
}

TEST(MainWindow, QrItemsUseTheApiAddress)
{
    shelltest::Session ss;
    QStringList seen;
    qv::shell::Dialogs().openQr = [&](QWidget*, const QString& title, const QString& text, const QString& url) {
        seen << title + "|" + text + "|" + url;
    };
    // The address has doubled trailing slashes and a blank; both QR items build their picture
    // addresses from it, normalised as in ApiFileUrlOf.
    ss.sys().ApiUrl = "http://h:1// ";
    Tf_main m;
    m.lab_sjClick();
    m.lab_kfClick();
    EXPECT_EQ(seen,
        (QStringList { U("手机版下载|微信扫一扫，下载手机版|http://h:1/xiazai.png"),
            U("联系客服|微信扫一扫，添加专属客服|http://h:1/kefu.png") }));
}

// A build without an update key could never install a package: it offers none, and "软件修复" says why
// instead of opening the dialog.
TEST(MainWindow, WithoutAnUpdateKeyNothingIsOfferedAndRepairSaysWhy)
{
    UpdateKey key(false);
    shelltest::Session ss;
    int opened = 0;
    qv::shell::Dialogs().openUpdate = [&](QWidget*, bool) { ++opened; };
    ss.sys().SverMsg = U("发现新版本");
    ss.sys().UpUrl = "http://h/p.zip";
    ss.sys().UpVer = 8;
    Tf_main m;
    m.show();
    // The short wait lets a prompt queued on first show run. None opens without a key, even though
    // SverMsg, UpUrl and UpVer describe an update.
    QTest::qWait(20);
    EXPECT_EQ(opened, 0) << "no prompt at sign-in";
    // Item 2 of bar_left gives the no-key message instead of the update dialog.
    m.bar_left->clickItem(2); // 软件修复
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(ss.messages, QStringList { U("此版本未带升级签名密钥，不能自动升级") });
}

TEST(MainWindow, FirstShowingOpensTheUpdatePromptOnce)
{
    UpdateKey key(true);
    struct Case
    {
        const char* sver;
        int expected;
    };
    // The prompt opens only when the trimmed SverMsg is neither empty nor "0". Even across two
    // showings it opens at most once, and never in repair mode.
    for (const Case& c : { Case { "发现新版本", 1 }, Case { "0", 0 }, Case { "  ", 0 }, Case { " 0 ", 0 } }) {
        shelltest::Session ss;
        int prompts = 0;
        qv::shell::Dialogs().openUpdate = [&](QWidget*, bool repair) {
            EXPECT_FALSE(repair);
            ++prompts;
        };
        ss.sys().SverMsg = U(c.sver);
        ss.sys().Nickname = U("张三");
        Tf_main m;
        m.show();
        // Only the nickname shows, since the fresh session's user name is empty; after hiding and
        // setting Username, the second showing rewrites the caption.
        EXPECT_EQ(m.lab_user->text(), U("张三"));
        QTest::qWait(20);
        m.hide();
        ss.sys().Username = "zhangsan";
        m.show();
        EXPECT_EQ(m.lab_user->text(), U("张三（zhangsan）")) << "every showing writes the user caption";
        QTest::qWait(20);
        EXPECT_EQ(prompts, c.expected) << c.sver;
    }
}

TEST(MainWindow, AtMostTwoGroupsOpenInControlOrder)
{
    shelltest::Session ss;
    Tf_main m;
    // Designed: 采购管理 and 销售管理 open.
    EXPECT_EQ(Names(m.ExpandedBars()), "bar_lefttop,bar_lefttop1");

    // Opening a third group collapses one of the two open ones, so at most two stay open, and the
    // saved states follow at once. ExpandedBars lists groups in the order they were opened, while
    // SavedOpen follows control order.
    m.bar_lefttop2->setCollapsed(false); // 财务管理
    EXPECT_TRUE(m.bar_lefttop->collapsed()) << "销售管理 is first in control order";
    EXPECT_FALSE(m.bar_lefttop1->collapsed());
    EXPECT_EQ(SavedOpen(ss, m), "bar_lefttop1,bar_lefttop2");

    m.bar_jczl->setCollapsed(false); // 基础资料
    EXPECT_TRUE(m.bar_lefttop1->collapsed());
    EXPECT_EQ(Names(m.ExpandedBars()), "bar_lefttop2,bar_jczl");
    EXPECT_EQ(SavedOpen(ss, m), "bar_jczl,bar_lefttop2");

    // Closing one by hand collapses nothing else; opening another then fits.
    m.bar_jczl->setCollapsed(true);
    m.bar_left->setCollapsed(false);
    EXPECT_EQ(Names(m.ExpandedBars()), "bar_lefttop2,bar_left");
    EXPECT_EQ(SavedOpen(ss, m), "bar_left,bar_lefttop2");
}

TEST(MainWindow, GroupStatesRestoreAndTheThirdOpenOneIsCollapsed)
{
    struct Case
    {
        const char* ini;
        const char* open; // after start, control order
        const char* saved; // what the file says is open
    };
    // Row one: jczl and left saved open plus the designed lefttop and lefttop1 make four open
    // groups; the first two in control order, jczl and lefttop, stay, and the others are collapsed
    // and saved so. Row two: both designed groups saved closed and lefttop2 saved open. Row three:
    // both designed groups closed leaves none open.
    const Case cases[] = {
        // 基础资料 and 系统设置 saved open, the two designed open ones too: the first two in control order stay.
        { "[myset]\nxbar_bar_jczl=0\nxbar_bar_left=0\n", "bar_jczl,bar_lefttop", "bar_jczl,bar_lefttop" },
        { "[myset]\nxbar_bar_lefttop1=1\nxbar_bar_lefttop=1\nxbar_bar_lefttop2=0\n", "bar_lefttop2", "bar_lefttop2" },
        { "[myset]\nxbar_bar_lefttop1=1\nxbar_bar_lefttop=1\n", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        shelltest::Session ss(c.ini);
        // The group states are restored and limited to two while the window is built, before any
        // showing.
        Tf_main m;
        QStringList open;
        for (TMyXPBar* b : m.BarsInControlOrder())
            if (!b->collapsed())
                open << b->objectName();
        EXPECT_EQ(open.join(","), c.open);
        EXPECT_EQ(SavedOpen(ss, m), c.saved);
    }
}

TEST(MainWindow, SizeAndLeftWidthFromTheSettings)
{
    struct Case
    {
        const char* ini;
        int left;
    };
    // splitterwidth is clamped like ClampLeftWidth, 50 to 100 and 900 to 600, and text that is not
    // a number falls back to 250. A saved 800x600 is raised to the minimum, which is also the
    // window's minimumSize.
    const Case cases[] = {
        { "", 250 },
        { "[myset]\nsplitterwidth=50\nwinwidth=800\nwinheight=600\n", 100 },
        { "[myset]\nsplitterwidth=900\n", 600 },
        { "[myset]\nsplitterwidth=abc\n", 250 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        shelltest::Session ss(c.ini);
        Tf_main m;
        m.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
        EXPECT_EQ(m.pnl_left->width(), c.left);
        EXPECT_GE(m.width(), kMinWidth);
        EXPECT_GE(m.height(), kMinHeight);
        EXPECT_EQ(m.minimumSize(), QSize(kMinWidth, kMinHeight));
    }
}

TEST(MainWindow, SplitterMoveIsSavedAndHeldWithin600)
{
    shelltest::Session ss;
    Tf_main m;
    m.resize(1300, 760);
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    // Handle 1 is the one between the left panel and the rest.
    QSplitterHandle* h = m.spl_left->handle(1);
    ASSERT_NE(h, nullptr);
    const QPoint start = h->mapToGlobal(QPoint(h->width() / 2, h->height() / 2));
    struct Step
    {
        int dx;
        int saved;
    };
    // From 250: +100 gives 350; +700 is held at 600.
    for (const Step& s : { Step { 100, 350 }, Step { 700, 600 } }) {
        const QPoint from = h->mapToGlobal(QPoint(h->width() / 2, h->height() / 2));
        SendMouse(h, QEvent::MouseButtonPress, from, Qt::LeftButton);
        SendMouse(h, QEvent::MouseMove, from + QPoint(s.dx, 0), Qt::LeftButton);
        SendMouse(h, QEvent::MouseButtonRelease, from + QPoint(s.dx, 0), Qt::NoButton);
        EXPECT_EQ(m.pnl_left->width(), s.saved);
        EXPECT_EQ(ss.ini().ReadInteger("myset", "splitterwidth", 0), s.saved);
    }
    Q_UNUSED(start);
}

TEST(MainWindow, GripDragResizesWithinTheMinimumAndSaves)
{
    shelltest::Session ss;
    Tf_main m;
    m.resize(1200, 760);
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    TStatusGrip* g = m.grip_status;
    // The press starts the drag. Moving 500 left and 300 up would go below the minimum, so the
    // window stays at the minimum size. From 1200x760, the move (40,20) gives 1240x780, which is
    // saved at release.
    const QPoint from = g->mapToGlobal(QPoint(15, 20));
    SendMouse(g, QEvent::MouseButtonPress, from, Qt::LeftButton);
    EXPECT_TRUE(g->dragging());
    SendMouse(g, QEvent::MouseMove, from + QPoint(-500, -300), Qt::LeftButton);
    EXPECT_EQ(m.size(), QSize(kMinWidth, kMinHeight));
    SendMouse(g, QEvent::MouseMove, from + QPoint(40, 20), Qt::LeftButton);
    EXPECT_EQ(m.size(), QSize(1240, 780));
    SendMouse(g, QEvent::MouseButtonRelease, from + QPoint(40, 20), Qt::NoButton);
    EXPECT_FALSE(g->dragging());
    EXPECT_EQ(ss.ini().ReadInteger("myset", "winwidth", 0), 1240);
    EXPECT_EQ(ss.ini().ReadInteger("myset", "winheight", 0), 780);
}

TEST(MainWindow, MaximisingFillsTheWorkAreaAndRestoringGoesBack)
{
    shelltest::Session ss;
    Tf_main m;
    m.resize(1100, 700);
    m.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m));
    const QRect normal = m.geometry();
    const QRect work = m.screen()->availableGeometry();
    m.showMaximized();
    // Maximising and restoring are waited for with a 2000 ms limit, since the window system
    // applies the geometry asynchronously.
    EXPECT_TRUE(qvt::WaitFor([&] { return m.geometry() == work; }, 2000));
    EXPECT_TRUE(m.isMaximized());
    m.showNormal();
    EXPECT_TRUE(qvt::WaitFor([&] { return m.geometry() == normal; }, 2000));
}

TEST(MainWindow, ClosingItEndsTheMainLoop)
{
    shelltest::Session ss;
    Tf_main m;
    m.show();
    // The close is queued so it runs inside exec's loop; closing the main window ends that loop
    // with 0.
    QTimer::singleShot(0, &m, [&m] { m.close(); });
    // A guard against a loop that never ends; it ends with this test, and cannot end a later test's loop.
    QTimer guard;
    guard.setSingleShot(true);
    // Exit code 7 marks an end forced by the guard, so the check fails instead of the test
    // hanging.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST(Startup, ClosingTheLoginDialogEndsWithoutShowingTheMainWindow)
{
    shelltest::Session ss;
    struct ShowWatch : QObject
    {
        bool mainShown = false;
        // Notes a Show event of any object named f_main and returns false, so every event is still
        // delivered as usual.
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Show && o->objectName() == "f_main")
                mainShown = true;
            return false;
        }
    } watch;
    qApp->installEventFilter(&watch);
    // Closes the modal login dialog after 50 ms. RunShell then returns 0 without showing f_main,
    // and the global f_main is null afterwards.
    QTimer::singleShot(50, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    EXPECT_EQ(RunShell(), 0);
    qApp->removeEventFilter(&watch);
    EXPECT_FALSE(watch.mainShown);
    EXPECT_EQ(f_main, nullptr) << "the main window is gone";
}

TEST(LeftBar, HeaderClickFoldsAndItemClickRunsItsHandler)
{
    TMyXPBar bar("G");
    int clicked = -1;
    bar.addItem("a", QPixmap(), [&] { clicked = 0; });
    bar.addItem("b", QPixmap(), [&] { clicked = 1; });
    bar.setItemHeight(50);
    bar.resize(200, bar.sizeHint().height());
    bar.show();
    // An open group is its 46-pixel header plus one item height per item; folded, only the header
    // is left.
    EXPECT_EQ(bar.height(), 46 + 2 * 50);
    QList<bool> changes;
    QObject::connect(&bar, &TMyXPBar::collapsedChanged, [&](TMyXPBar*, bool c) { changes << c; });

    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.itemRect(1).center());
    EXPECT_EQ(clicked, 1);
    // The point (100,20) lies in the header, so the click folds the group instead of running an
    // item.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_TRUE(bar.collapsed());
    EXPECT_EQ(bar.height(), 46);
    EXPECT_EQ(bar.itemAt(QPoint(100, 70)), -1) << "a folded group has no items to hit";
    // Setting the state it already has emits nothing, so changes holds only the two header clicks.
    bar.setCollapsed(true); // no change, no signal
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(changes, (QList<bool> { true, false }));
}

#include "test_shell_main.moc"
