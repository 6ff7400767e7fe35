/*
 * Builds and runs the main window: a title frame whose client area holds a splitter (left group
 * bar, page host) over a fixed status bar. The constructor fills the shared pictures, builds the
 * controls, then FormCreate restores the splitter width, group states and window size from the
 * settings file. Left-bar items go through an access check to ShowModule, which looks the number
 * up in kModules and has OpenPage create or reuse a cached page in the stacked host. Group
 * changes, splitter moves and grip drags are written back to the "myset" section as they happen.
 * Status-bar labels are clicked through the window's event filter.
 */
#include "shell/u_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app/appstart.h"
#include "app/msgbox.h"
#include "app/palette.h"
#include "app/screenfit.h"
#include "app/u_data.h"
#include "controls/mylabelurl.h"
#include "controls/myxtitle.h"
#include "controls/xpbar.h"
#include "net/u_upd.h"
#include "shell/mainlayout.h"
#include "shell/shellart.h"
#include "shell/shellwiring.h"
#include "shell/statusgrip.h"

// Claimed only by the first Tf_main constructed. It is cleared only by that same instance's
// destructor, so a later window never overwrites or clears it.
Tf_main* f_main = nullptr;

namespace {

using namespace qv::mainwin;

const QColor kLeftBack("#FFFFFF");
const QColor kSplitter("#D8DADE");
const QColor kStatusBack("#F0F0F0");
const QColor kGrey("#808080");
const QColor kUserBlue("#0000FF");
const QColor kHelpRed("#FF0000");

// Source literals here are UTF-8, so each caption and message passes through this before reaching
// Qt.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// The splitter's handle painted in its colour without a style sheet: a style sheet here would cascade into
// every page and dialog below the splitter and stop them inheriting the form's font.
class ColouredHandle : public QSplitterHandle
{
public:
    ColouredHandle(Qt::Orientation o, QSplitter* parent)
        : QSplitterHandle(o, parent)
    {
    }

protected:
    // Fills the whole handle with the splitter colour and draws nothing else, so the handle shows
    // no grip marks.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kSplitter); }
};

// Its only change is createHandle, so every handle this splitter makes is a ColouredHandle.
class ColouredSplitter : public QSplitter
{
public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle* createHandle() override { return new ColouredHandle(orientation(), this); }
};

// What ShowModule opens for one module number and what it then tells the page.
struct ModuleEntry
{
    // The number ShowModule is asked for; the table is searched in order and the first match wins.
    int n;
    const char* key; // empty: the class name
    // Name handed to FindPageFactory; a class with no factory makes ShowModule return nullptr.
    const char* pageClass;
    const char* call; // an invokable method of the page, or empty
    const char* arg1;
    // When non-null the call gets two QString arguments, otherwise only arg1.
    const char* arg2;
};

// Numbers 3 and 6 share the key "dz", so they reuse one page that is retyped on each open; 7 has
// no key, so it is cached under "Tf_stock" whichever group opens it. 10 and 11 are absent and give
// nullptr.
const ModuleEntry kModules[] = {
    { 1, "billlist_in", "Tf_billlist", "SetBillListType", "in", nullptr },
    { 2, "billlist_pr", "Tf_billlist", "SetBillListType", "pr", nullptr },
    { 3, "dz", "Tf_dz", "SetDzType", "cg", nullptr },
    { 4, "billlist_out", "Tf_billlist", "SetBillListType", "out", nullptr },
    { 5, "billlist_sr", "Tf_billlist", "SetBillListType", "sr", nullptr },
    { 6, "dz", "Tf_dz", "SetDzType", "xs", nullptr },
    { 7, "", "Tf_stock", nullptr, nullptr, nullptr },
    { 8, "goods", "Tf_goods", nullptr, nullptr, nullptr },
    { 9, "company", "Tf_company", nullptr, nullptr, nullptr },
    { 12, "jz", "Tf_jz", nullptr, nullptr, nullptr },
    { 13, "debt_in", "Tf_debt", "SetDebtType", "in", "应付款" },
    { 14, "debt_out", "Tf_debt", "SetDebtType", "out", "应收款" },
    { 15, "jzstat", "Tf_jzstat", nullptr, nullptr, nullptr },
};

// Any index outside the list, such as the -1 given for bar_left's header, yields a null pixmap
// instead of failing.
QPixmap Picture(const QVector<QPixmap>& list, int i)
{
    return i >= 0 && i < list.size() ? list[i] : QPixmap();
}

QLabel* StatusLabel(const QString& text, const QString& name, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

} // namespace

// Order matters: the pictures must exist before BuildLeftBar reads them, and FormCreate needs the
// splitter, left pane and bars that BuildControls makes.
Tf_main::Tf_main(QWidget* parent)
    : QWidget(parent)
{
    if (!f_main)
        f_main = this;
    setObjectName("f_main");
    setWindowTitle(QString::fromUtf8(qv::kAppTitle));
    // Closing only hides the window and does not delete it; closeEvent then quits the application.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QFont f(U("微软雅黑"));
    f.setPixelSize(20);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, qv::pal::TitleBand);
    setPalette(pal);

    // Pictures are built only when empty, so lists already placed in f_data are kept.
    if (f_data && f_data->img_main.isEmpty())
        f_data->img_main = qv::art::GroupPictures();
    if (f_data && f_data->imglist_left.isEmpty())
        f_data->imglist_left = qv::art::ItemPictures();

    BuildControls();
    FormCreate();
}

Tf_main::~Tf_main()
{
    if (f_main == this)
        f_main = nullptr;
}

void Tf_main::BuildControls()
{
    TitleSetup setup;
    setup.shadow = false;
    m_title = SetupStandardTitle(this, setup);
    QWidget* client = m_title->clientArea();

    // Two rows in the title's client area: the splitter takes all the spare height (stretch 1),
    // and the status bar keeps its fixed height.
    auto* outer = new QVBoxLayout(client);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    spl_left = new ColouredSplitter(Qt::Horizontal, client);
    spl_left->setObjectName("spl_left");
    spl_left->setHandleWidth(8);
    // Neither pane can be dragged to zero width; the left pane also stays within
    // kMinLeft..kMaxLeft.
    spl_left->setChildrenCollapsible(false);

    pnl_left = new QWidget;
    pnl_left->setObjectName("pnl_left");
    pnl_left->setMinimumWidth(kMinLeft);
    pnl_left->setMaximumWidth(kMaxLeft);
    pnl_left->setAutoFillBackground(true);
    QPalette lp = pnl_left->palette();
    lp.setColor(QPalette::Window, kLeftBack);
    pnl_left->setPalette(lp);
    BuildLeftBar();

    pnlmain = new QWidget;
    pnlmain->setObjectName("pnlmain");
    pnlmain->setAutoFillBackground(true);
    // Pages keep the application's font and colours, not the window's large grey ones.
    pnlmain->setFont(QApplication::font());
    pnlmain->setPalette(QApplication::palette());
    m_host = new QStackedLayout(pnlmain);
    m_host->setContentsMargins(0, 0, 0, 0);

    spl_left->addWidget(pnl_left);
    spl_left->addWidget(pnlmain);
    // When the window is resized, only the page host grows or shrinks; the left pane keeps its
    // width.
    spl_left->setStretchFactor(0, 0);
    spl_left->setStretchFactor(1, 1);
    // Every drag step saves the width at once, so the last position survives without an explicit
    // save on close.
    connect(spl_left, &QSplitter::splitterMoved, this, [this] { spl_leftMoved(); });
    outer->addWidget(spl_left, 1);

    BuildStatusBar();
    outer->addWidget(pnl_status);
}

void Tf_main::BuildLeftBar()
{
    auto* lay = new QVBoxLayout(pnl_left);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    m_leftScroll = new QScrollArea(pnl_left);
    m_leftScroll->setFrameShape(QFrame::NoFrame);
    // With resizing on and no horizontal bar, the holder follows the viewport width; only a
    // vertical scroll bar appears, when the open groups are taller than the pane.
    m_leftScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_leftScroll->setWidgetResizable(true);
    lay->addWidget(m_leftScroll);

    auto* holder = new QWidget;
    holder->setObjectName("pnl_leftbars");
    holder->setAutoFillBackground(true);
    QPalette hp = holder->palette();
    hp.setColor(QPalette::Window, kLeftBack);
    holder->setPalette(hp);
    auto* bars = new QVBoxLayout(holder);
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(0);

    // Outside a data module, the pictures are built fresh for this bar only.
    const QVector<QPixmap> groups = f_data ? f_data->img_main : qv::art::GroupPictures();
    const QVector<QPixmap> items = f_data ? f_data->imglist_left : qv::art::ItemPictures();
    using namespace qv::art;
    // Bars go into the layout in call order, so the calls below set the visual order. The header
    // is 46 px high, and rowHeight sets each bar's item height.
    auto makeBar = [&](const char* name, const char* caption, int picture, int rowHeight, bool collapsed) {
        auto* bar = new TMyXPBar(U(caption), holder);
        bar->setObjectName(name);
        QFont bf = font();
        bf.setPixelSize(16);
        bar->setFont(bf);
        bar->setHeaderHeight(46);
        bar->setItemHeight(rowHeight);
        bar->setHeaderPicture(Picture(groups, picture));
        bar->setCollapsed(collapsed);
        bars->addWidget(bar);
        return bar;
    };
    auto item = [&](TMyXPBar* bar, const char* caption, int picture, std::function<void()> fn) {
        bar->addItem(U(caption), Picture(items, picture), std::move(fn));
    };

    // Visual order, top to bottom, in their designed states.
    bar_lefttop1 = makeBar("bar_lefttop1", "采购管理", GroupPurchase, 60, false);
    // Each item checks access by its group string, then opens its number. For example, ("cg", 7)
    // and ("xs", 7) open the same stock page but are checked against different groups.
    item(bar_lefttop1, "采购入库", ItemPurchaseIn, [this] { OpenModuleOfGroup("cg", 1); });
    item(bar_lefttop1, "采购退货", ItemPurchaseReturn, [this] { OpenModuleOfGroup("cg", 2); });
    item(bar_lefttop1, "库存统计", ItemPurchaseStock, [this] { OpenModuleOfGroup("cg", 7); });
    item(bar_lefttop1, "采购对账", ItemPurchaseCheck, [this] { OpenModuleOfGroup("cg", 3); });

    bar_jczl = makeBar("bar_jczl", "基础资料", GroupBasic, 50, true);
    item(bar_jczl, "商品资料", ItemGoods, [this] { OpenModuleOfGroup("jc", 8); });
    item(bar_jczl, "往来单位", ItemCompany, [this] { OpenModuleOfGroup("jc", 9); });

    bar_lefttop = makeBar("bar_lefttop", "销售管理", GroupSales, 50, false);
    item(bar_lefttop, "销售出库", ItemSalesOut, [this] { OpenModuleOfGroup("xs", 4); });
    item(bar_lefttop, "销售退货", ItemSalesReturn, [this] { OpenModuleOfGroup("xs", 5); });
    item(bar_lefttop, "库存统计", ItemSalesStock, [this] { OpenModuleOfGroup("xs", 7); });
    item(bar_lefttop, "销售对账", ItemSalesCheck, [this] { OpenModuleOfGroup("xs", 6); });

    bar_lefttop2 = makeBar("bar_lefttop2", "财务管理", GroupFinance, 50, true);
    item(bar_lefttop2, "收支记账", ItemJournal, [this] { OpenModuleOfGroup("cw", 12); });
    item(bar_lefttop2, "应付款", ItemPayable, [this] { OpenModuleOfGroup("cw", 13); });
    item(bar_lefttop2, "应收款", ItemReceivable, [this] { OpenModuleOfGroup("cw", 14); });
    item(bar_lefttop2, "记账统计", ItemJournalStats, [this] { OpenModuleOfGroup("cw", 15); });

    // -1 gives this group a header with no picture (see Picture).
    bar_left = makeBar("bar_left", "系统设置", -1, 46, true);
    item(bar_left, "子用户管理", ItemSubUsers, [this] { bar_leftItems0Click(); });
    item(bar_left, "密码修改", ItemPassword, [this] { bar_leftItems1Click(); });
    item(bar_left, "软件修复", ItemRepair, [this] { bar_lefttj_shengjiClick(); });
    // The same QR dialogs as the status bar's links.
    item(bar_left, "手机版下载", ItemMobile, [this] { lab_sjClick(); });
    item(bar_left, "客服中心", ItemService, [this] { lab_kfClick(); });

    // The trailing stretch keeps the groups packed at the top when they are shorter than the pane.
    bars->addStretch(1);
    m_leftScroll->setWidget(holder);
}

void Tf_main::BuildStatusBar()
{
    pnl_status = new QWidget;
    pnl_status->setObjectName("pnl_status");
    pnl_status->setFixedHeight(42);
    pnl_status->setAutoFillBackground(true);
    QPalette sp = pnl_status->palette();
    sp.setColor(QPalette::Window, kStatusBack);
    sp.setColor(QPalette::WindowText, kGrey);
    pnl_status->setPalette(sp);
    QFont sf = font();
    sf.setPixelSize(15);
    pnl_status->setFont(sf);

    auto* lay = new QHBoxLayout(pnl_status);
    lay->setContentsMargins(14, 0, 0, 0);
    lay->setSpacing(22);

    // The maker's site is the host of the API.
    lab_site = new TMyLabelUrl(U("Quorvane官网"), pnl_status);
    lab_site->setObjectName("lab_site");
    lab_site->setUrl(ApiFileUrl(QString()));
    lay->addWidget(lab_site);

    auto underline = [](QLabel* l) {
        QFont uf = l->font();
        uf.setUnderline(true);
        l->setFont(uf);
        l->setCursor(Qt::PointingHandCursor);
    };
    lab_sj = StatusLabel(U("手机版下载"), "lab_sj", pnl_status);
    underline(lab_sj);
    // These are plain labels with no click signal; clicks reach lab_sjClick and lab_kfClick
    // through eventFilter.
    lab_sj->installEventFilter(this);
    lay->addWidget(lab_sj);
    lab_kf = StatusLabel(U("联系客服"), "lab_kf", pnl_status);
    underline(lab_kf);
    lab_kf->installEventFilter(this);
    lay->addWidget(lab_kf);

    MyLabelUrl1 = new TMyLabelUrl(U("使用帮助"), pnl_status);
    MyLabelUrl1->setObjectName("MyLabelUrl1");
    QPalette rp = MyLabelUrl1->palette();
    rp.setColor(QPalette::WindowText, kHelpRed);
    MyLabelUrl1->setPalette(rp);
    MyLabelUrl1->setUrl(ApiFileUrl("qvweb/pchelp.html"));
    lay->addWidget(MyLabelUrl1);
    lay->addStretch(1);

    lab_user = StatusLabel(U("当前用户"), "lab_user", pnl_status);
    QFont uf = lab_user->font();
    uf.setBold(true);
    lab_user->setFont(uf);
    QPalette up = lab_user->palette();
    up.setColor(QPalette::WindowText, kUserBlue);
    lab_user->setPalette(up);
    lab_user->setCursor(Qt::PointingHandCursor);
    lab_user->installEventFilter(this);
    lay->addWidget(lab_user);

    grip_status = new TStatusGrip(pnl_status);
    // Only the end of a drag is reported, and that size is what GripDragFinished writes to the
    // settings.
    connect(grip_status, &TStatusGrip::dragFinished, this, [this](const QSize& s) { GripDragFinished(s); });
    lay->addWidget(grip_status, 0, Qt::AlignBottom);
}

void Tf_main::FormCreate()
{
    // The list is rebuilt by InitBarAccordion below; clearing it first keeps stale entries out of
    // it.
    m_expandedBars.clear();
    // The window's own limits stand in for the minimum tracking size of the window procedure.
    setMinimumSize(kMinWidth, kMinHeight);

    // The welcome page is opened first, so the host has a current page before any module is
    // chosen.
    OpenPage("TF_welcom", "welcome");

    IniFile* ini = SettingsIni();
    // With no settings file, every value falls back to its default; a zero window size is passed
    // on to RestoredWindowSize.
    const int splitterwidth = ini ? ini->ReadInteger("myset", "splitterwidth", kSplitterDefault) : kSplitterDefault;
    const int winwidth = ini ? ini->ReadInteger("myset", "winwidth", 0) : 0;
    const int winheight = ini ? ini->ReadInteger("myset", "winheight", 0) : 0;

    const int left = ClampLeftWidth(splitterwidth);
    // The pane and the splitter are both set, and the second splitter size is what remains of the
    // designed width.
    pnl_left->resize(left, pnl_left->height());
    spl_left->setSizes({ left, kDesignedWidth - left });

    for (TMyXPBar* bar : BarsInControlOrder()) {
        const bool designed = bar->collapsed();
        // Key is "xbar_" plus the object name, e.g. "xbar_bar_jczl". A missing key keeps the state
        // set in BuildLeftBar.
        bar->setCollapsed(ini ? ini->ReadBool("myset", "xbar_" + bar->objectName(), designed) : designed);
    }
    // Runs after the saved states are restored, so a file with too many open groups is trimmed
    // here.
    InitBarAccordion();

    // Falls back to the primary screen while the window has none. With no screen at all, an empty
    // work size is passed on.
    const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
    const QSize work = scr ? scr->availableGeometry().size() : QSize();
    resize(RestoredWindowSize(winwidth, winheight, QSize(kDesignedWidth, kDesignedHeight), work));
}

QList<TMyXPBar*> Tf_main::BarsInControlOrder() const
{
    // Not the visual order. This order decides which open groups InitBarAccordion keeps.
    return { bar_jczl, bar_lefttop, bar_left, bar_lefttop1, bar_lefttop2 };
}

void Tf_main::InitBarAccordion()
{
    // Connects the signals only on the first call (m_accordionHooked), so a second call adds no
    // duplicate handlers. Any open groups beyond kMaxOpenGroups are collapsed from the end of
    // control order. For example, with a limit of 2 and bar_jczl, bar_lefttop and bar_lefttop1
    // open, bar_lefttop1 is collapsed.
    m_expandedBars.clear();
    for (TMyXPBar* bar : BarsInControlOrder()) {
        if (!m_accordionHooked)
            connect(bar, &TMyXPBar::collapsedChanged, this, &Tf_main::BarCollapsedChange);
        if (!bar->collapsed())
            m_expandedBars.append(bar);
    }
    m_accordionHooked = true;
    while (m_expandedBars.size() > kMaxOpenGroups)
        m_expandedBars.takeLast()->setCollapsed(true);
}

void Tf_main::BarCollapsedChange(TMyXPBar* bar, bool collapsed)
{
    // Saved before the busy check, so groups that this handler collapses itself are saved too.
    if (IniFile* ini = SettingsIni())
        ini->WriteBool("myset", "xbar_" + bar->objectName(), collapsed);
    // m_barBusy keeps the setCollapsed calls below from re-entering and editing the list while it
    // is being trimmed.
    if (m_barBusy)
        return;
    m_barBusy = true;
    m_expandedBars.removeAll(bar);
    // A newly opened group goes to the back, and the earliest opened are collapsed from the front,
    // so the most recent stay open.
    if (!collapsed) {
        m_expandedBars.append(bar);
        while (m_expandedBars.size() > kMaxOpenGroups)
            m_expandedBars.takeFirst()->setCollapsed(true);
    }
    m_barBusy = false;
}

QWidget* Tf_main::OpenPage(const QString& pageClass, const QString& key)
{
    if (pageClass.isEmpty())
        return nullptr;
    // Pages are cached by key, not by class, so one class can back several cached pages. Cached
    // pointers are never removed from the map.
    const QString k = key.isEmpty() ? pageClass : key;
    QWidget* page = m_pageMap.value(k);
    if (!page) {
        const qv::shell::PageFactory factory = qv::shell::FindPageFactory(pageClass);
        // An unknown class or a factory returning null leaves the current page as it was.
        if (!factory)
            return nullptr;
        page = factory(this);
        if (!page)
            return nullptr;
        // A name set by the factory is kept; otherwise the page is named after its key.
        page->setObjectName(page->objectName().isEmpty() ? k : page->objectName());
        m_pageMap.insert(k, page);
    }
    if (m_currentPage && m_currentPage != page)
        m_currentPage->hide();
    // Only the first open moves the page into the host. The Widget flag embeds it whatever window
    // flags the factory gave it.
    if (page->parentWidget() != pnlmain) {
        page->setWindowFlags(Qt::Widget);
        m_host->addWidget(page);
    }
    // m_currentPage is a QPointer and becomes null if the page is destroyed.
    m_currentPage = page;
    m_host->setCurrentWidget(page);
    page->show();
    return page;
}

QWidget* Tf_main::ShowModule(int n)
{
    // Example: n=13 opens Tf_debt under "debt_in", then calls SetDebtType("in", the payable
    // caption) on it directly before returning.
    for (const ModuleEntry& m : kModules) {
        if (m.n != n)
            continue;
        QWidget* page = OpenPage(U(m.pageClass), U(m.key));
        // The page is shown before it learns its type: some pages load on that call.
        if (page && m.call) {
            // invokeMethod looks the method up by name; a page without it is still returned, just
            // not told its type.
            if (m.arg2)
                QMetaObject::invokeMethod(
                    page, m.call, Qt::DirectConnection, Q_ARG(QString, U(m.arg1)), Q_ARG(QString, U(m.arg2)));
            else
                QMetaObject::invokeMethod(page, m.call, Qt::DirectConnection, Q_ARG(QString, U(m.arg1)));
        }
        return page;
    }
    return nullptr;
}

void Tf_main::OpenModuleOfGroup(const char* group, int n)
{
    // Denied access opens nothing, and ShowModule is not called.
    if (qv::CheckModuleAccess(U(group), this))
        ShowModule(n);
}

void Tf_main::ShowUserCaption()
{
    const Tsysmain* s = sysmain();
    // Before sign-in (no sysmain), both names are empty.
    const QString text = UserCaptionText(s ? s->Nickname : QString(), s ? s->Username : QString());
    if (lab_user->text() != text)
        lab_user->setText(text);
}

QString Tf_main::ApiFileUrl(const QString& fileName) const
{
    const Tsysmain* s = sysmain();
    // Before sign-in, the built-in default API address is used.
    return ApiFileUrlOf(s ? s->ApiUrl : QString::fromUtf8(kDefaultApiUrl), fileName);
}

void Tf_main::bar_leftItems0Click()
{
    const Tsysmain* s = sysmain();
    // A missing sysmain counts as non-admin, so the message is shown.
    if (!s || !s->IsAdmin()) {
        qv::ShowInfo(this, U("【该功能仅限管理员操作】，请联系您的账本管理员。"));
        return;
    }
    // The dialog opener is an optional hook. When none is registered, the click does nothing.
    if (auto& open = qv::shell::Dialogs().openSubUsers)
        open(this);
}

void Tf_main::bar_leftItems1Click()
{
    const Tsysmain* s = sysmain();
    if (!s || !s->IsAdmin()) {
        qv::ShowInfo(this, U("【该功能仅限管理员操作】，请联系您的账本管理员帮你修改密码。"));
        return;
    }
    if (auto& open = qv::shell::Dialogs().openPasswordChange)
        open(this);
}

void Tf_main::lab_userClick()
{
    const Tsysmain* s = sysmain();
    if (!s || !s->IsAdmin()) {
        qv::ShowInfo(this, U("【密码修改，仅限管理员操作】，请联系您的账本管理员帮你修改密码。"));
        return;
    }
    if (auto& open = qv::shell::Dialogs().openPasswordChange)
        open(this);
}

void Tf_main::bar_lefttj_shengjiClick()
{
    // Checked in order: the build can verify packages, then an update address from the login
    // exists, then the dialog opens with true.
    if (!qv::upd::CanVerifyUpdates()) {
        qv::ShowInfo(this, U(qv::upd::kMsgNoKey));
        return;
    }
    const Tsysmain* s = sysmain();
    if (!s || s->UpUrl.trimmed().isEmpty()) {
        qv::ShowInfo(this, U("未获取到升级地址，请重新登录后再试。"));
        return;
    }
    if (auto& open = qv::shell::Dialogs().openUpdate)
        open(this, true);
}

void Tf_main::lab_sjClick()
{
    if (auto& open = qv::shell::Dialogs().openQr)
        open(this, U("手机版下载"), U("微信扫一扫，下载手机版"), ApiFileUrl("xiazai.png"));
}

void Tf_main::lab_kfClick()
{
    if (auto& open = qv::shell::Dialogs().openQr)
        open(this, U("联系客服"), U("微信扫一扫，添加专属客服"), ApiFileUrl("kefu.png"));
}

void Tf_main::spl_leftMoved()
{
    // Stores the left pane's width, which FormCreate reads back through ClampLeftWidth.
    if (IniFile* ini = SettingsIni())
        ini->WriteInteger("myset", "splitterwidth", pnl_left->width());
}

void Tf_main::GripDragFinished(const QSize& size)
{
    if (IniFile* ini = SettingsIni()) {
        // Both sizes are written in one update bracket.
        ini->BeginUpdate();
        ini->WriteInteger("myset", "winwidth", size.width());
        ini->WriteInteger("myset", "winheight", size.height());
        ini->EndUpdate();
    }
}

void Tf_main::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Shows coming from the window system are ignored. The caption refreshes on each
    // program-driven show, and the rest runs once.
    if (e->spontaneous())
        return;
    ShowUserCaption();
    if (m_firstShown)
        return;
    m_firstShown = true;
    qv::CentreForm(this);
    const Tsysmain* s = sysmain();
    const QString msg = s ? s->SverMsg.trimmed() : QString();
    // A build that cannot check a package's signature never offers an update it could not install.
    if (!msg.isEmpty() && msg != "0" && qv::upd::CanVerifyUpdates()) {
        // After the show has finished: the update prompt is modal.
        QTimer::singleShot(0, this, [this] {
            if (auto& open = qv::shell::Dialogs().openUpdate)
                open(this, false);
        });
    }
}

void Tf_main::closeEvent(QCloseEvent* e)
{
    e->accept();
    // The hidden login flow and any other windows end with the window, because closing the main
    // window quits the event loop.
    QCoreApplication::quit();
}

void Tf_main::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // m_fixingMaximised skips the state changes caused by this handler's own setGeometry and
    // setWindowState calls.
    if (e->type() != QEvent::WindowStateChange || m_fixingMaximised || !screen())
        return;
    // Maximised means the work area of this window's monitor, with or without a window manager; and
    // restoring goes back to the size before, also where no window manager keeps it.
    const bool wasMaximised = static_cast<QWindowStateChangeEvent*>(e)->oldState() & Qt::WindowMaximized;
    const QRect work = screen()->availableGeometry();
    if (isMaximized()) {
        // The normal geometry is captured only on the change into maximised, so a repeated
        // maximised event does not overwrite it with the maximised rectangle.
        if (!wasMaximised)
            m_normalGeometry = normalGeometry().isValid() ? normalGeometry() : geometry();
        if (geometry() != work) {
            m_fixingMaximised = true;
            setGeometry(work);
            // Qt drops the maximised state when a window is moved: keep it.
            if (!isMaximized())
                setWindowState(windowState() | Qt::WindowMaximized);
            m_fixingMaximised = false;
        }
    } else if (wasMaximised && !isMinimized() && m_normalGeometry.isValid()) {
        if (geometry() != m_normalGeometry)
            setGeometry(m_normalGeometry);
        // Cleared so a later restore without a new maximise does not jump back to an old
        // rectangle.
        m_normalGeometry = QRect();
    }
}

bool Tf_main::eventFilter(QObject* obj, QEvent* ev)
{
    // A click is a left-button release inside the label. Releasing after dragging off the label
    // does nothing.
    if (ev->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(ev)->button() == Qt::LeftButton) {
        auto* w = static_cast<QWidget*>(obj);
        if (w->rect().contains(static_cast<QMouseEvent*>(ev)->position().toPoint())) {
            if (obj == lab_sj)
                lab_sjClick();
            else if (obj == lab_kf)
                lab_kfClick();
            else if (obj == lab_user)
                lab_userClick();
        }
    }
    // The event is always passed on, so the labels still receive their own mouse events.
    return QWidget::eventFilter(obj, ev);
}
