/*
 * Pages a server-side list and builds the shared list-page form. TPagedList assembles the request
 * from the page's hooks and numbers each post. On the reply with the latest number, it stores the
 * rows, total and shown page, refreshes the labels and buttons, calls onData, fills the grid and
 * emits loaded. TPagedListPage builds the toolbar, query bar, grid and paging bar, binds them to
 * its list, and sends search, Enter, previous and next to it. It also adds export, toolbar buttons
 * and a one-at-a-time delete.
 */
#include "modules/common/pagedlistpage.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "app/msgbox.h"
#include "app/palette.h"
#include "app/u_data.h"
#include "controls/listgrid.h"
#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "modules/common/sheetexport.h"
#include "net/xhttp.h"

namespace qv {

// With no sysmain, unreadable text, or a value of 0 or less, the fallback is used: " 25 " gives
// 25, while "abc" or "0" gives `fallback`.
int PerPageOr(int fallback)
{
    const Tsysmain* s = sysmain();
    bool ok = false;
    const int n = s ? s->PerPage.trimmed().toInt(&ok) : 0;
    return ok && n > 0 ? n : fallback;
}

double RowNumber(const qv::Json& row, const char* key)
{
    bool ok = false;
    const double v = QString::fromStdString(qv::JsonStr(row, key, "0")).trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

} // namespace qv

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Text that is not a whole number, such as "12.5" or a blank, reads as 0.
int ReadInt(const std::string& text)
{
    bool ok = false;
    const int n = QString::fromStdString(text).trimmed().toInt(&ok);
    return ok ? n : 0;
}

} // namespace

// ---- TPagedList ----

TPagedList::TPagedList(QWidget* context, Config config)
    : QObject(context)
    , m_context(context)
    , m_config(std::move(config))
{
}

void TPagedList::bind(QLabel* labTotal, QLabel* labPage, QAbstractButton* prev, QAbstractButton* next, TListGrid* grid)
{
    m_labTotal = labTotal;
    m_labPage = labPage;
    m_prev = prev;
    m_next = next;
    m_grid = grid;
    // Both buttons stay disabled until the first successful reply lets UpdateLabels set them.
    if (m_prev)
        m_prev->setEnabled(false);
    if (m_next)
        m_next->setEnabled(false);
}

int TPagedList::pageSize() const
{
    // A missing callback, or a result of 0 or less, gives 40.
    const int n = m_config.pageSize ? m_config.pageSize() : 0;
    return n > 0 ? n : 40;
}

int TPagedList::currentIndex() const
{
    if (!hasRows() || !m_grid)
        return -1;
    const int r = m_grid->currentRow();
    // A grid row outside FRows gives -1, never an index past the end of the stored rows.
    return r >= 0 && r < int(FRows.size()) ? r : -1;
}

const qv::Json* TPagedList::currentRow() const
{
    const int i = currentIndex();
    return i < 0 ? nullptr : &FRows[size_t(i)];
}

QStringList TPagedList::BuildRequest() const
{
    QStringList lines;
    lines << "s=" + m_config.action;
    if (filterLines)
        lines << filterLines();
    // Without a keyword callback an empty "keyword=" line is still sent.
    lines << "keyword=" + (keyword ? keyword().trimmed() : QString());
    if (afterKeywordLines)
        lines << afterKeywordLines();
    lines << "page=" + QString::number(FPage);
    lines << "perpage=" + QString::number(pageSize());
    lines << ApiTokenParam() << ApiTimeParam() << ApiTickParam();
    return lines;
}

void TPagedList::Load()
{
    LoadInternal(false);
}

void TPagedList::LoadInternal(bool stepBack)
{
    // Recorded for each load, so OnReply knows whether this reply answers the single step back and
    // must not step again.
    m_steppedBack = stepBack;
    // Each load takes a new number; OnReply drops any reply that carries an older one.
    const int seq = ++m_seq;
    QPointer<TPagedList> self(this);
    // The callback holds a QPointer, so a reply arriving after the list is destroyed does nothing.
    const bool sent = qv::PostTracked(m_context.data(), BuildRequest(), [self, seq](const QString& reply) {
        if (self)
            self->OnReply(reply, seq);
    });
    // A request dropped as a repeat of the one just sent: that one's answer is the answer to this one.
    if (!sent && m_seq == seq)
        --m_seq;
}

void TPagedList::Search()
{
    // A new query always starts on page 1, so an old page number cannot point past the new result.
    FPage = 1;
    Load();
}

void TPagedList::Prev()
{
    if (FPage > 1) {
        --FPage;
        Load();
    }
}

void TPagedList::Next()
{
    // The product is taken in 64 bits so a large page times page size cannot overflow. For
    // example, page 3 with size 40 and total 100 gives 120, which is not below 100, so there is no
    // next page.
    if (qint64(FPage) * pageSize() < FTotal) {
        ++FPage;
        Load();
    }
}

void TPagedList::OnReply(const QString& reply, int seq)
{
    if (seq != m_seq)
        return; // an older request's answer: a newer one is on its way
    qv::Json root;
    if (!qv::ParseJson(reply.toStdString(), root) || !root.is_object())
        root = qv::Json::object();
    if (qv::JsonStr(root, "ret") != "200") {
        // The grid still shows the page it showed; the next request starts from that one.
        FPage = FShownPage;
        qv::ShowInfo(m_context, qv::FailText(qv::JsonStr(root, "msg"), m_config.failMessage));
        return;
    }
    auto dataIt = root.find("data");
    if (dataIt == root.end() || !dataIt->is_object() || !dataIt->contains("items") || !(*dataIt)["items"].is_array()) {
        // A success without an "items" array also goes back to the shown page, but shows no
        // message and keeps the old rows and labels.
        FPage = FShownPage;
        return;
    }
    const qv::Json& data = *dataIt;
    const int total = ReadInt(qv::JsonStr(data, "total", "0"));
    const int size = pageSize();
    // Rounded up: total 85 with size 40 gives (85 + 39) / 40 = 3 pages. A total of 0 counts as 1
    // page, so page 1 always exists.
    const int pages = total > 0 ? int((qint64(total) + size - 1) / size) : 1;
    // Only an empty page past the last one is handled. For example, after deletes leave total 80
    // with size 40, a request for page 3 gets no items with pages = 2, so the list goes to page 2
    // and reloads once.
    if (data["items"].empty() && FPage > pages) {
        // The page asked for no longer exists (its last rows were deleted): go to the last one there is.
        if (total > 0 && !m_steppedBack) {
            FPage = pages;
            // The reload is marked as the step back, so if it also comes back empty and past the
            // end, the list shows the result instead of loading again.
            LoadInternal(true);
            return;
        }
        // With total 0, or on the reply to the step back, the page is clamped to the last one and
        // the empty result is shown. For example, total 0 gives page 1 and "1/1".
        FPage = pages;
    }

    // The rows are stored before onData and the grid run, so hooks reading rows() see this page's
    // rows.
    FRows = data["items"];
    FTotal = total;
    // FShownPage changes only here, which is what lets a failed reply put FPage back to it.
    FShownPage = FPage;
    UpdateLabels();
    if (onData)
        onData(data);
    if (m_grid)
        m_grid->setRows(gridRows ? gridRows(FRows) : FRows);
    emit loaded();
}

void TPagedList::UpdateLabels()
{
    const int size = pageSize();
    if (m_labTotal)
        m_labTotal->setText(U("共 ") + QString::number(FTotal) + m_config.countNoun);
    if (m_labPage) {
        // The same rounding as OnReply is used: FPage 2, FTotal 85 and size 40 show "2/3". With no
        // rows the label reads "1/1".
        m_labPage->setText(FTotal > 0
                ? QString::number(FPage) + "/" + QString::number(int((qint64(FTotal) + size - 1) / size))
                : QStringLiteral("1/1"));
    }
    if (m_prev)
        m_prev->setEnabled(FPage > 1);
    if (m_next)
        m_next->setEnabled(qint64(FPage) * size < FTotal);
}

// ---- TPagedListPage ----

namespace {

QWidget* Panel(const QString& name, int height, QWidget* parent)
{
    // A fixed-height strip filled with the panel colour, used for the toolbar, the query bar and
    // the paging bar.
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setFixedHeight(height);
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, qv::pal::PanelCream);
    w->setPalette(p);
    return w;
}

TMyspButton* QueryButton(const QString& name, const QString& text, QWidget* parent)
{
    TMyspButton* b = TMyspButton::MakeNormal(text, parent);
    b->setObjectName(name);
    b->setFixedSize(100, 36);
    return b;
}

} // namespace

void DressListPage(QWidget* page, int fontPixels, const QColor& back)
{
    QFont f(U("微软雅黑"));
    f.setPixelSize(fontPixels);
    page->setFont(f);
    page->resize(1232, 780);
    page->setAutoFillBackground(true);
    QPalette p = page->palette();
    p.setColor(QPalette::Window, back);
    page->setPalette(p);
}

void WrapListPageInTitle(QWidget* page, QWidget* body)
{
    qv::AddDropShadow(page);
    // Deleting the page's old layout leaves its child widgets alive. `body` is then moved into the
    // title's client area when the new layout takes it.
    delete page->layout();
    TMyxTitle* t = SetupStandardTitle(page);
    auto* lay = new QVBoxLayout(t->clientArea());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(body);
    t->setClientSize(1232, 780);
}

TPagedListPage::TPagedListPage(QWidget* owner, const Setup& setup)
    : QWidget(owner)
    , m_section(setup.layoutSection)
{
    // The owner is judged by its class through inherits, so a page owned by any other widget, or
    // by none, counts as stand-alone.
    Embedded = owner && owner->inherits("Tf_main");
    DressListPage(this, 20, Qt::white);

    // The list is made before the form and bound after it, because bind needs the controls that
    // BuildForm creates.
    m_list = new TPagedList(this, setup.list);
    BuildForm(setup);
    // The box's text is read at every request, so a load sends whatever is typed at that moment.
    m_list->keyword = [this] { return edt_keyword->text(); };
    m_list->bind(lab_total, lab_page, btn_prev, btn_next, m_grid);
}

TPagedListPage::~TPagedListPage() = default;

void TPagedListPage::BuildForm(const Setup& setup)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget(this);
    m_body->setObjectName("pnl_body");
    // The outer layout holds only m_body, so WrapListPageInTitle can move the whole form into the
    // title frame as one widget.
    outer->addWidget(m_body);
    auto* v = new QVBoxLayout(m_body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    pnl_toolbar = Panel("pnl_toolbar", 48, m_body);
    auto* tb = new QHBoxLayout(pnl_toolbar);
    tb->setContentsMargins(16, 6, 16, 6);
    tb->setSpacing(12);
    L_title = new QLabel(setup.title, pnl_toolbar);
    L_title->setObjectName("L_title");
    QFont tf = L_title->font();
    tf.setBold(true);
    L_title->setFont(tf);
    tb->addWidget(L_title);
    tb->addStretch(1);
    m_toolbarButtons = new QHBoxLayout();
    m_toolbarButtons->setSpacing(12);
    tb->addLayout(m_toolbarButtons);
    v->addWidget(pnl_toolbar);

    pnl_query = Panel("pnl_query", 58, m_body);
    auto* q = new QHBoxLayout(pnl_query);
    q->setContentsMargins(16, 11, 16, 11);
    q->setSpacing(10);
    m_queryFilters = new QHBoxLayout();
    m_queryFilters->setSpacing(8);
    q->addLayout(m_queryFilters);
    edt_keyword = new QLineEdit(pnl_query);
    edt_keyword->setObjectName("edt_keyword");
    QFont kf = edt_keyword->font();
    kf.setPixelSize(19);
    edt_keyword->setFont(kf);
    edt_keyword->setPlaceholderText(setup.keywordHint);
    edt_keyword->setFixedHeight(36);
    // Lets Enter in the keyword box run a search through eventFilter.
    edt_keyword->installEventFilter(this);
    q->addWidget(edt_keyword, 1);
    btn_search = QueryButton("btn_search", U("查 询"), pnl_query);
    q->addWidget(btn_search);
    btn_more = QueryButton("btn_more", U("更多"), pnl_query);
    q->addWidget(btn_more);
    v->addWidget(pnl_query);

    m_grid = new TListGrid(m_body);
    m_grid->setObjectName(setup.gridName);
    // A little smaller than the form's text, so that the designed widths hold a bill number or a date.
    QFont gf = m_grid->font();
    gf.setPixelSize(17);
    m_grid->setFont(gf);
    m_grid->setRowHeight(30);
    // The grid takes stretch 1, so it alone grows between the fixed-height panels.
    v->addWidget(m_grid, 1);

    pnl_page = Panel("pnl_page", 52, m_body);
    auto* pg = new QHBoxLayout(pnl_page);
    pg->setContentsMargins(16, 8, 16, 8);
    pg->setSpacing(10);
    lab_total = new QLabel(setup.countDesign, pnl_page);
    lab_total->setObjectName("lab_total");
    pg->addWidget(lab_total);
    m_pageInfo = new QHBoxLayout();
    m_pageInfo->setSpacing(16);
    pg->addLayout(m_pageInfo, 1);
    btn_prev = QueryButton("btn_prev", U("上一页"), pnl_page);
    pg->addWidget(btn_prev);
    lab_page = new QLabel("1/1", pnl_page);
    lab_page->setObjectName("lab_page");
    lab_page->setAlignment(Qt::AlignCenter);
    lab_page->setMinimumWidth(80);
    pg->addWidget(lab_page);
    btn_next = QueryButton("btn_next", U("下一页"), pnl_page);
    pg->addWidget(btn_next);
    v->addWidget(pnl_page);

    connect(btn_search, &QAbstractButton::clicked, this, &TPagedListPage::btn_searchClick);
    connect(btn_prev, &QAbstractButton::clicked, this, &TPagedListPage::btn_prevClick);
    connect(btn_next, &QAbstractButton::clicked, this, &TPagedListPage::btn_nextClick);

    MybtnPoP1 = new TMybtnPoP(this);
    MybtnPoP1->setObjectName("MybtnPoP1");
    MybtnPoP1->attach(btn_more);
    // The layout save is always the first item; AddExportItem appends after it.
    MybtnPoP1->Items()->Add(U("保存表格布局"), [this] { SaveLayoutItemClick(); });
}

void TPagedListPage::AddExportItem(const QString& caption, std::function<QString()> title, bool checkRows)
{
    // Only one title callback and one row check are kept, so every export item added reads the
    // ones given last.
    m_exportTitle = std::move(title);
    m_exportChecksRows = checkRows;
    MybtnPoP1->Items()->Add(caption, [this] { ExportItemClick(); });
}

void TPagedListPage::ExportItemClick()
{
    if (m_exportChecksRows && !m_list->hasRows()) {
        qv::ShowInfo(this, U("当前没有可导出的数据"));
        return;
    }
    // Without a title callback the export runs under an empty title.
    ExportGridToExcel(m_grid, m_exportTitle ? m_exportTitle() : QString(), this);
}

TMyspButton* TPagedListPage::AddToolbarButton(const QString& name, const QString& text, const QColor& color)
{
    auto* b = new TMyspButton(text, pnl_toolbar);
    b->setObjectName(name);
    b->setColor(color);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(100, 36);
    m_toolbarButtons->addWidget(b);
    return b;
}

void TPagedListPage::DeleteCurrentRow(const DeleteRequest& request)
{
    // At most one delete runs at a time: while one is posted, another call returns before any
    // check or question.
    if (m_deleteInFlight)
        return;
    if (!qv::CheckPermission(request.group, "del", this))
        return;
    const qv::Json* row = m_list->currentRow();
    if (!row) {
        qv::ShowInfo(this, request.noRow);
        return;
    }
    QStringList lines = request.lines(*row);
    const QString question = request.question(*row);
    if (!qv::AskYesNo(this, question))
        return;
    m_deleteInFlight = true;
    request.button->setEnabled(false);
    lines << ApiTokenParam() << ApiTimeParam() << ApiTickParam();
    QPointer<TPagedListPage> self(this);
    // onReply is copied into the callback because `request` is a reference that ends with this
    // call; the answer is passed on only while the page exists.
    const bool sent = qv::PostTracked(this, lines, [self, onReply = request.onReply](const QString& reply) {
        if (self)
            onReply(reply);
    });
    // If the post did not go out, the flag and button are reset here, since ShowDeleteReply is not
    // reached for this post.
    if (!sent) {
        m_deleteInFlight = false;
        request.button->setEnabled(true);
    }
}

void TPagedListPage::ShowDeleteReply(
    TMyspButton* button, const QString& reply, const QString& failText, const std::function<void()>& reload)
{
    // The flag and button are reset before the reply is read, so even an unreadable reply lets the
    // next delete through.
    m_deleteInFlight = false;
    button->setEnabled(true);
    qv::Json root;
    // An unreadable reply becomes an empty object: no "ret" and no "msg", so `failText` is shown.
    if (!qv::ParseJson(reply.toStdString(), root) || !root.is_object())
        root = qv::Json::object();
    const QString msg = QString::fromStdString(qv::JsonStr(root, "msg"));
    if (qv::JsonStr(root, "ret") == "200") {
        qv::ShowInfo(this, msg.isEmpty() ? U("操作成功") : msg);
        // The reload comes after the message, so the list is asked again only on success.
        reload();
        return;
    }
    qv::ShowInfo(this, msg.isEmpty() ? failText : msg);
}

void TPagedListPage::SetupStandaloneTitle()
{
    if (Embedded)
        return;
    WrapListPageInTitle(this, m_body);
}

bool TPagedListPage::eventFilter(QObject* obj, QEvent* ev)
{
    // Both the main Return key and the keypad Enter search, and the event is consumed so the line
    // edit does not handle it too.
    if (obj == edt_keyword && ev->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(ev)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btn_searchClick();
            return true;
        }
    }
    return QWidget::eventFilter(obj, ev);
}

void TPagedListPage::btn_searchClick()
{
    m_list->Search();
}

void TPagedListPage::btn_prevClick()
{
    m_list->Prev();
}

void TPagedListPage::btn_nextClick()
{
    m_list->Next();
}

void TPagedListPage::SaveLayoutItemClick()
{
    GridLayoutIni(m_grid, m_section, false);
    qv::ShowInfo(this, U("表格布局保存成功"));
}
