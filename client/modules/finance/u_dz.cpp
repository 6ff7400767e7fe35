/*
 * Builds the reconciliation page by hand and runs its summary through a TPagedList. The page has a
 * toolbar with an export menu, date and keyword filters, a totals strip, a company summary list, a
 * bill list and paging controls. The paged list posts the summary request with the kind, dates and
 * keyword, hands the reply to OnDzSummaryData for the totals, and signals loaded, after which
 * FillDzSummary refills the company list. Choosing a company posts a separate detail request.
 * m_detailSeq is shared by SetDzType, FillDzSummary, LoadDzDetail and OnDzDetailReply so that only
 * the reply to the latest request is shown. Showing the page resets the dates and the page number
 * but sends nothing; the SetDzType call that follows does the loading.
 */
#include "modules/finance/u_dz.h"

#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/msgbox.h"
#include "app/palette.h"
#include "app/u_data.h"
#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "modules/common/pagedlistpage.h"
#include "modules/common/sheetexport.h"
#include "net/xhttp.h"

namespace {

// Converts the UTF-8 source literals used for every caption, column title and message into
// QString.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Summary rows per page, handed to the paged list through config.pageSize; no user setting changes
// it.
const int kDzPageSize = 20;
// Designed width of the bill-number column; FillDzDetail never lets that column end up narrower
// than this.
const int kBillNoWidth = 160;

// The captions that depend on the kind: page title, the hint above the bill list and the two
// export file names.
struct KindTexts
{
    const char* title;
    const char* detailHint;
    const char* summaryExport;
    const char* detailExport;
};

KindTexts TextsOf(const QString& kind)
{
    // Only "xs" selects the sales texts; every other kind, an empty one included, gets the
    // purchase texts, which matches SetDzType turning any other kind into "cg".
    if (kind == "xs")
        return { "销售对账", "点击上方单位查看对账明细（出库为正、退货为负）", "销售对账-单位汇总",
            "销售对账-对账明细" };
    return { "采购对账", "点击上方单位查看对账明细（入库为正、退货为负）", "采购对账-单位汇总", "采购对账-对账明细" };
}

// An amount as the page reads it: text that is no number counts as 0.
QString Text(const qv::Json& obj, const char* key)
{
    return QString::fromStdString(qv::JsonStr(obj, key));
}

// Colours a label through its palette, so a later call simply replaces the colour; OnDzSummaryData
// recolours lab_sum3 this way on each reply.
void SetTextColor(QLabel* l, const QColor& c)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

// A fixed-height band of the page's vertical layout; only cream bands fill their own background,
// the others show whatever lies behind them.
QWidget* Panel(const QString& name, int height, bool cream, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setFixedHeight(height);
    if (cream) {
        w->setAutoFillBackground(true);
        QPalette p = w->palette();
        p.setColor(QPalette::Window, qv::pal::PanelCream);
        w->setPalette(p);
    }
    return w;
}

QLabel* MakeLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

struct ColumnDef
{
    const char* title;
    int width;
    Qt::Alignment align;
};

QTreeWidget* MakeListView(const QString& name, const std::vector<ColumnDef>& columns, QWidget* parent)
{
    auto* v = new QTreeWidget(parent);
    v->setObjectName(name);
    // A little smaller than the form's text, so that the designed widths hold a bill number.
    QFont f = v->font();
    f.setPixelSize(17);
    v->setFont(f);
    // Flat rows with no expand indicators, whole-row single selection and no in-place editing:
    // both lists are read-only tables.
    v->setRootIsDecorated(false);
    v->setUniformRowHeights(true);
    v->setAllColumnsShowFocus(true);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setColumnCount(int(columns.size()));
    // The last column keeps its designed width instead of stretching, and columns cannot be
    // dragged into another order, so FillDzDetail's use of column 0 for the bill number stays
    // valid.
    v->header()->setStretchLastSection(false);
    v->header()->setSectionsMovable(false);
    QTreeWidgetItem* head = v->headerItem();
    for (int i = 0; i < int(columns.size()); ++i) {
        head->setText(i, U(columns[size_t(i)].title));
        head->setTextAlignment(i, columns[size_t(i)].align);
        v->setColumnWidth(i, columns[size_t(i)].width);
    }
    return v;
}

void AddRow(QTreeWidget* v, const QStringList& texts)
{
    // Each cell copies the alignment of its header, so a column's alignment is set once in its
    // ColumnDef; the texts must come in column order.
    auto* item = new QTreeWidgetItem(texts);
    for (int i = 0; i < texts.size(); ++i)
        item->setTextAlignment(i, Qt::Alignment(v->headerItem()->textAlignment(i)));
    v->addTopLevelItem(item);
}

} // namespace

// The paged list is created before BuildForm, but it is bound to the paging labels and buttons
// only after BuildForm has created them.
Tf_dz::Tf_dz(QWidget* owner)
    : QWidget(owner)
{
    setObjectName("f_dz");
    setWindowTitle(U("采购/销售对账"));
    DressListPage(this, 19, qv::pal::DialogBack);

    TPagedList::Config config;
    config.action = "Xdz.summary";
    config.countNoun = U(" 家单位");
    config.failMessage = U("加载对账汇总失败");
    config.pageSize = [] { return kDzPageSize; };
    m_summary = new TPagedList(this, config);

    BuildForm();

    m_summary->bind(lab_total, lab_page, btn_prev, btn_next, nullptr);
    // Read at every load, so each request carries the kind and the dates as they are at that
    // moment, with dates sent as yyyy-MM-dd.
    m_summary->filterLines = [this] {
        return QStringList { "dztype=" + FDzType, "sdate=" + edt_sdate->date().toString("yyyy-MM-dd"),
            "edate=" + edt_edate->date().toString("yyyy-MM-dd") };
    };
    m_summary->keyword = [this] { return edt_keyword->text(); };
    // onData fills the totals strip from the reply, while the loaded signal refills the company
    // list from m_summary->rows().
    m_summary->onData = [this](const qv::Json& data) { OnDzSummaryData(data); };
    connect(m_summary, &TPagedList::loaded, this, [this] { FillDzSummary(); });
}

Tf_dz::~Tf_dz() = default;

void Tf_dz::BuildForm()
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    pnl_toolbar = Panel("pnl_toolbar", 48, true, this);
    auto* tb = new QHBoxLayout(pnl_toolbar);
    tb->setContentsMargins(16, 6, 16, 6);
    tb->setSpacing(16);
    lab_title = MakeLabel("lab_title", U("采购对账"), pnl_toolbar);
    QFont tf = lab_title->font();
    tf.setPixelSize(23);
    tf.setBold(true);
    lab_title->setFont(tf);
    LabHint = MakeLabel("LabHint", U("各单位期间往来与余额核对"), pnl_toolbar);
    QFont hf = LabHint->font();
    hf.setPixelSize(19);
    LabHint->setFont(hf);
    SetTextColor(LabHint, qv::pal::HintGrey);
    btn_more = TMyspButton::MakeNormal(U("更多 ▾"), pnl_toolbar);
    btn_more->setObjectName("btn_more");
    btn_more->setFixedSize(92, 36);
    tb->addWidget(lab_title);
    tb->addWidget(LabHint);
    tb->addStretch(1);
    tb->addWidget(btn_more);
    // The popup opens from btn_more; its first item exports the company list and its second the
    // bill list.
    MybtnPoP1 = new TMybtnPoP(this);
    MybtnPoP1->setObjectName("MybtnPoP1");
    MybtnPoP1->attach(btn_more);
    MybtnPoP1->Items()->Add(U("导出单位汇总Excel"), [this] { TMyPopItems0Click(); });
    MybtnPoP1->Items()->Add(U("导出对账明细Excel"), [this] { TMyPopItems1Click(); });
    v->addWidget(pnl_toolbar);

    pnl_top = Panel("pnl_top", 66, false, this);
    auto* top = new QHBoxLayout(pnl_top);
    top->setContentsMargins(16, 15, 16, 15);
    top->setSpacing(10);
    Label1 = MakeLabel("Label1", U("从"), pnl_top);
    edt_sdate = new QDateEdit(pnl_top);
    edt_sdate->setObjectName("edt_sdate");
    Label2 = MakeLabel("Label2", U("至"), pnl_top);
    edt_edate = new QDateEdit(pnl_top);
    edt_edate->setObjectName("edt_edate");
    for (QDateEdit* d : { edt_sdate, edt_edate }) {
        d->setCalendarPopup(true);
        d->setDisplayFormat("yyyy-MM-dd");
        d->setFixedSize(160, 36);
        d->setDate(QDate::currentDate());
        // Chosen from the calendar only: keys and the wheel do not change the date.
        d->installEventFilter(this);
    }
    edt_keyword = new QLineEdit(pnl_top);
    edt_keyword->setObjectName("edt_keyword");
    edt_keyword->setPlaceholderText(U("单位名称 / 单号"));
    edt_keyword->setFixedSize(240, 36);
    // Filtered so that Return or Enter in the keyword box runs a search from page 1.
    edt_keyword->installEventFilter(this);
    btn_search = TMyspButton::MakeNormal(U("查 询"), pnl_top);
    btn_search->setObjectName("btn_search");
    btn_search->setFixedSize(100, 36);
    QFont sf = btn_search->font();
    sf.setBold(true);
    btn_search->setFont(sf);
    top->addWidget(Label1);
    top->addWidget(edt_sdate);
    top->addWidget(Label2);
    top->addWidget(edt_edate);
    top->addSpacing(8);
    top->addWidget(edt_keyword);
    top->addWidget(btn_search);
    top->addStretch(1);
    v->addWidget(pnl_top);

    pnl_sum = Panel("pnl_sum", 40, true, this);
    lab_sum1 = MakeLabel("lab_sum1", U("合计："), pnl_sum);
    lab_sum2 = MakeLabel("lab_sum2", QString(), pnl_sum);
    lab_sum3 = MakeLabel("lab_sum3", QString(), pnl_sum);
    // The sums strip has no layout: the three labels sit at fixed x positions, each 300 px wide
    // and 306 px apart.
    const int lefts[] = { 14, 320, 626 };
    QLabel* sums[] = { lab_sum1, lab_sum2, lab_sum3 };
    for (int i = 0; i < 3; ++i) {
        sums[i]->setGeometry(lefts[i], 0, 300, 40);
        sums[i]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    // The order amount keeps the default colour and the return amount is always red; the net
    // label's colour is set again on each reply.
    SetTextColor(lab_sum2, qv::pal::AmountRed);
    v->addWidget(pnl_sum);

    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment centre = Qt::AlignCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    ListView1 = MakeListView("ListView1",
        { { "单位名称", 340, left }, { "单据数", 90, centre }, { "订单金额", 170, right }, { "退货金额", 170, right },
            { "净额", 170, right } },
        this);
    // The summary list keeps a fixed height, so the bill list added with stretch 1 takes all the
    // remaining height.
    ListView1->setFixedHeight(288);
    v->addWidget(ListView1);
    // Every selection change reaches ListView1SelectItem, including any raised while FillDzSummary
    // clears and refills the list; FFilling makes it ignore those.
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] { ListView1SelectItem(); });

    pnl_mid = Panel("pnl_mid", 38, false, this);
    auto* mid = new QHBoxLayout(pnl_mid);
    mid->setContentsMargins(16, 0, 16, 0);
    lab_detail = MakeLabel("lab_detail", QString(), pnl_mid);
    mid->addWidget(lab_detail);
    v->addWidget(pnl_mid);

    ListView2 = MakeListView("ListView2",
        { { "单号", kBillNoWidth, left }, { "日期", 110, left }, { "类型", 100, left }, { "数量", 100, right },
            { "金额", 150, right }, { "净额", 150, right }, { "状态", 80, centre }, { "备注", 200, left } },
        this);
    v->addWidget(ListView2, 1);

    pnl_page = Panel("pnl_page", 52, false, this);
    auto* pg = new QHBoxLayout(pnl_page);
    pg->setContentsMargins(16, 8, 16, 8);
    pg->setSpacing(10);
    // Design-time text only; once bound, the paged list maintains the count and page labels.
    lab_total = MakeLabel("lab_total", U("共 0 家单位"), pnl_page);
    btn_prev = TMyspButton::MakeNormal(U("上一页"), pnl_page);
    btn_prev->setObjectName("btn_prev");
    btn_prev->setFixedSize(90, 36);
    lab_page = MakeLabel("lab_page", "1/1", pnl_page);
    lab_page->setAlignment(Qt::AlignCenter);
    lab_page->setMinimumWidth(80);
    btn_next = TMyspButton::MakeNormal(U("下一页"), pnl_page);
    btn_next->setObjectName("btn_next");
    btn_next->setFixedSize(92, 36);
    pg->addWidget(lab_total);
    pg->addStretch(1);
    pg->addWidget(btn_prev);
    pg->addWidget(lab_page);
    pg->addWidget(btn_next);
    v->addWidget(pnl_page);

    connect(btn_search, &QAbstractButton::clicked, this, &Tf_dz::btn_searchClick);
    connect(btn_prev, &QAbstractButton::clicked, this, &Tf_dz::btn_prevClick);
    connect(btn_next, &QAbstractButton::clicked, this, &Tf_dz::btn_nextClick);
}

void Tf_dz::showEvent(QShowEvent* ev)
{
    QWidget::showEvent(ev);
    // Restoring the main window is no new showing of the page.
    if (!ev->spontaneous())
        FormShow();
}

void Tf_dz::FormShow()
{
    // The main window's SetDzType call that follows loads.
    m_summary->setPage(1);
    // The period is reset to the 30 days before today through today on every showing, discarding
    // dates chosen earlier.
    const QDate today = QDate::currentDate();
    edt_sdate->setDate(today.addDays(-30));
    edt_edate->setDate(today);
    // Captions follow FDzType as it stands; the SetDzType call that follows sets them again for
    // the kind it is given.
    ApplyDzCaptions();
}

void Tf_dz::ApplyDzCaptions()
{
    const KindTexts t = TextsOf(FDzType);
    lab_title->setText(U(t.title));
    lab_detail->setText(U(t.detailHint));
}

void Tf_dz::SetDzType(const QString& kind)
{
    // Anything other than exactly "xs" becomes "cg", so FDzType only ever holds one of these two
    // values.
    const QString k = kind == "xs" ? QStringLiteral("xs") : QStringLiteral("cg");
    // Only a real change of kind discards the stored bills here; with the same kind the bills stay
    // until the reload's FillDzSummary clears the list.
    if (k != FDzType) {
        FDzType = k;
        FDetailRows = qv::Json();
        ListView2->clear();
        ++m_detailSeq; // a detail still on its way belongs to the other kind
    }
    ApplyDzCaptions();
    // Every call goes back to page 1 and loads afresh, even when the kind did not change.
    m_summary->setPage(1);
    LoadDzSummary();
}

void Tf_dz::LoadDzSummary()
{
    m_summary->Load();
}

void Tf_dz::OnDzSummaryData(const qv::Json& data)
{
    auto sum = data.find("sum");
    // A reply without a sum block leaves the previous totals on screen.
    if (sum == data.end())
        return;
    const double in = qv::RowNumber(*sum, "in_total");
    const double out = qv::RowNumber(*sum, "out_total");
    const double net = qv::RowNumber(*sum, "net_total");
    lab_sum1->setText(U("合计：订单金额 ") + qv::FormatMoneyQ(in) + U(" 元"));
    lab_sum2->setText(U("　　退货金额 ") + qv::FormatMoneyQ(out) + U(" 元"));
    lab_sum3->setText(U("　　净额 ") + qv::FormatMoneyQ(net) + U(" 元"));
    // Net is red below zero, green above it and black at exactly zero; for example -12.5 shows in
    // red.
    SetTextColor(lab_sum3, net < 0 ? qv::pal::AmountRed : net > 0 ? qv::pal::AmountGreen : qv::pal::AmountBlack);
}

void Tf_dz::FillDzSummary()
{
    const qv::Json& rows = m_summary->rows();
    // Rows that are not an array leave both lists as they were.
    if (!rows.is_array())
        return;
    // Raises FFilling for the rest of this function and lowers it on every way out, so selection
    // changes caused by clear() and the refill do not request a bill list.
    struct Filling
    {
        bool& flag;
        explicit Filling(bool& f)
            : flag(f)
        {
            flag = true;
        }
        ~Filling() { flag = false; }
    } filling(FFilling);
    // The bill list is emptied: a detail still on its way belongs to the list just replaced.
    ++m_detailSeq;
    ListView1->clear();
    ListView2->clear();
    // Rows are added in reply order, so an item's index in ListView1 equals its row index in
    // m_summary->rows(); ListView1SelectItem relies on this.
    for (const qv::Json& row : rows) {
        AddRow(ListView1,
            { Text(row, "company_name"), Text(row, "bill_count"), qv::FormatMoneyQ(qv::RowNumber(row, "in_total")),
                qv::FormatMoneyQ(qv::RowNumber(row, "out_total")), qv::FormatMoneyQ(qv::RowNumber(row, "net_total")) });
    }
}

void Tf_dz::ListView1SelectItem()
{
    if (FFilling)
        return;
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    const qv::Json& rows = m_summary->rows();
    if (selected.isEmpty() || !rows.is_array())
        return;
    const int index = ListView1->indexOfTopLevelItem(selected.first());
    // The item index is used directly into the stored rows, so an index outside them is ignored.
    if (index < 0 || index >= int(rows.size()))
        return;
    // A blank company name sends no request and leaves the bill list as it is.
    const QString company = Text(rows[size_t(index)], "company_name").trimmed();
    if (!company.isEmpty())
        LoadDzDetail(company);
}

void Tf_dz::LoadDzDetail(const QString& company)
{
    // Each request takes a new number; OnDzDetailReply shows a reply only while its number is
    // still the latest.
    const int seq = ++m_detailSeq;
    // The reply may arrive after the page is gone; the QPointer then turns the callback into a
    // no-op.
    QPointer<Tf_dz> self(this);
    const bool sent = qv::PostTracked(this,
        { "s=Xdz.detail", "dztype=" + FDzType, "company_name=" + company,
            "sdate=" + edt_sdate->date().toString("yyyy-MM-dd"), "edate=" + edt_edate->date().toString("yyyy-MM-dd"),
            ApiTokenParam(), ApiTimeParam(), ApiTickParam() },
        [self, seq](const QString& reply) {
            if (self)
                self->OnDzDetailReply(reply, seq);
        });
    // Dropped as a repeat of the request just sent: that one's answer is the answer to this one.
    if (!sent && m_detailSeq == seq)
        --m_detailSeq;
}

void Tf_dz::OnDzDetailReply(const QString& reply, int seq)
{
    // Only the answer to the latest choice is shown: moving over several companies sends one request each.
    if (seq != m_detailSeq)
        return;
    qv::Json root;
    // Text that does not parse, or is no object, is treated as an empty object, which then fails
    // the ret check below.
    if (!qv::ParseJson(reply.toStdString(), root) || !root.is_object())
        root = qv::Json::object();
    // Any ret other than "200" shows the server's msg, or a default failure text, and leaves the
    // bills already shown in place.
    if (qv::JsonStr(root, "ret") != "200") {
        const QString msg = Text(root, "msg");
        qv::ShowInfo(this, msg.isEmpty() ? U("加载对账明细失败") : msg);
        return;
    }
    auto data = root.find("data");
    // A success without an items array counts as no bills: the list is emptied and the hint says
    // so, while FDetailRows is not touched.
    if (data == root.end() || !data->is_object() || !data->contains("items") || !(*data)["items"].is_array()) {
        ListView2->clear();
        lab_detail->setText(U("该单位在所选期间暂无对账明细"));
        return;
    }
    FDetailRows = (*data)["items"];
    // The heading takes the company name and total from the reply itself, not from the selected
    // row.
    lab_detail->setText(U("对账明细（") + Text(*data, "company_name") + U("）合计净额 ")
        + qv::FormatMoneyQ(qv::RowNumber(*data, "total")) + U(" 元"));
    FillDzDetail();
}

void Tf_dz::FillDzDetail()
{
    if (!FDetailRows.is_array())
        return;
    ListView2->clear();
    for (const qv::Json& row : FDetailRows) {
        AddRow(ListView2,
            { Text(row, "bill_no"), Text(row, "bill_date"), Text(row, "bill_type_name"),
                qv::FormatQty(qv::RowNumber(row, "qty")), qv::FormatMoneyQ(qv::RowNumber(row, "total")),
                qv::FormatMoneyQ(qv::RowNumber(row, "net")),
                qv::JsonStr(row, "status", "1") == "1" ? U("正常") : U("已作废"), Text(row, "remark") });
    }
    // A bill number longer than the designed width widens its column rather than being cut.
    ListView2->resizeColumnToContents(0);
    // resizeColumnToContents can also narrow the column, so the designed width is restored as a
    // minimum: a content width of 120 becomes 160, one of 210 stays 210.
    ListView2->setColumnWidth(0, std::max(kBillNoWidth, ListView2->columnWidth(0)));
}

void Tf_dz::btn_searchClick()
{
    // A search always starts from page 1 with the filters as they currently stand.
    m_summary->setPage(1);
    LoadDzSummary();
}

void Tf_dz::btn_prevClick()
{
    m_summary->Prev();
}

void Tf_dz::btn_nextClick()
{
    m_summary->Next();
}

bool Tf_dz::eventFilter(QObject* obj, QEvent* ev)
{
    if (obj == edt_keyword && ev->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(ev)->key();
        // The key goes on to the box.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            btn_searchClick();
        return false;
    }
    // Date boxes swallow wheel events and every key except those that open the calendar (F4,
    // Alt+Up, Alt+Down) or move focus (Tab, Backtab, Escape), so typing cannot change a date.
    if (obj == edt_sdate || obj == edt_edate) {
        if (ev->type() == QEvent::Wheel)
            return true;
        if (ev->type() == QEvent::KeyPress) {
            const auto* k = static_cast<QKeyEvent*>(ev);
            const bool opensCalendar = k->key() == Qt::Key_F4
                || ((k->key() == Qt::Key_Down || k->key() == Qt::Key_Up) && (k->modifiers() & Qt::AltModifier));
            const bool moves = k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab || k->key() == Qt::Key_Escape;
            return !(opensCalendar || moves);
        }
    }
    // Everything else, mouse clicks on the date boxes included, gets the normal handling.
    return QWidget::eventFilter(obj, ev);
}

void Tf_dz::TMyPopItems0Click()
{
    // The export checks the visible list rather than the stored rows, so an empty list gives a
    // message instead of an empty file; the file name follows the kind.
    if (ListView1->topLevelItemCount() == 0) {
        qv::ShowInfo(this, U("当前没有可导出的数据"));
        return;
    }
    ExportListViewToExcel(ListView1, U(TextsOf(FDzType).summaryExport), this);
}

void Tf_dz::TMyPopItems1Click()
{
    // The bill list is empty until a company is chosen and its reply has arrived, so this asks the
    // user to choose one first.
    if (ListView2->topLevelItemCount() == 0) {
        qv::ShowInfo(this, U("请先点击上方单位加载对账明细"));
        return;
    }
    ExportListViewToExcel(ListView2, U(TextsOf(FDzType).detailExport), this);
}
