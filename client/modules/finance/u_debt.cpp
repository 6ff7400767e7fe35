/*
 * The company debt list on top of TPagedListPage. It asks for per-company totals in one direction,
 * "out" or "in", with labels reading 应收/已收 or 应付/已付, and has an only-debt filter and a strip of
 * sums under the toolbar. SetDebtType sets the direction and title. Showing the page, searching
 * and toggling the filter all load page 1 through LoadDebts, which does nothing until a direction
 * exists. Each successful reply reaches OnDebtsData, which stores and shows the sums, while a cell
 * hook marks settled companies.
 */
#include "modules/finance/u_debt.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cmath>

#include "app/palette.h"
#include "app/u_data.h"
#include "controls/listgrid.h"
#include "controls/myspbutton.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

const char* kSection = "gridsetdebt";

TPagedListPage::Setup DebtSetup()
{
    TPagedListPage::Setup s;
    s.list.action = "Xbill.companyDebts";
    s.list.countNoun = U(" 个单位");
    s.list.failMessage = U("加载欠款数据失败");
    // A lambda, so the per-page setting is read again each time the list needs a size.
    s.list.pageSize = [] { return Tf_debt::DebtPageSize(); };
    s.layoutSection = kSection;
    s.gridName = "grid_debt";
    s.title = U("应付款");
    s.keywordHint = U("单位名称");
    s.countDesign = U("共 0 个单位");
    return s;
}

QLabel* SumLabel(const QString& name, int pixelHeight, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setPixelSize(pixelHeight);
    l->setFont(f);
    return l;
}

} // namespace

Tf_debt::Tf_debt(QWidget* owner)
    : TPagedListPage(owner, DebtSetup())
{
    setObjectName("f_debt");

    // "更多" sits in the toolbar here, not in the query bar.
    pnl_query->layout()->removeWidget(btn_more);
    btn_more->setText(U("更多"));
    toolbarButtons()->addWidget(btn_more);

    pnl_sum = new QWidget(this);
    pnl_sum->setObjectName("pnl_sum");
    pnl_sum->setFixedHeight(52);
    pnl_sum->setAutoFillBackground(true);
    QPalette sp = pnl_sum->palette();
    sp.setColor(QPalette::Window, qv::pal::PanelCream);
    pnl_sum->setPalette(sp);
    auto* sums = new QHBoxLayout(pnl_sum);
    sums->setContentsMargins(16, 0, 16, 0);
    sums->setSpacing(120);
    lab_sdoc = SumLabel("lab_sdoc", 22, pnl_sum);
    lab_spaid = SumLabel("lab_spaid", 22, pnl_sum);
    lab_sdebt = SumLabel("lab_sdebt", 24, pnl_sum);
    QFont bf = lab_sdebt->font();
    bf.setBold(true);
    lab_sdebt->setFont(bf);
    QPalette rp = lab_sdebt->palette();
    rp.setColor(QPalette::WindowText, qv::pal::AmountRed);
    lab_sdebt->setPalette(rp);
    sums->addWidget(lab_sdoc);
    sums->addWidget(lab_spaid);
    sums->addWidget(lab_sdebt);
    sums->addStretch(1);
    // Index 1 of the body's vertical layout puts the sums strip right below the toolbar and above
    // the query bar; the cast relies on BuildForm making that layout a QVBoxLayout.
    static_cast<QVBoxLayout*>(pnl_toolbar->parentWidget()->layout())->insertWidget(1, pnl_sum);

    lab_kw = new QLabel(U("关键字"), pnl_query);
    lab_kw->setObjectName("lab_kw");
    queryFilters()->addWidget(lab_kw);
    chk_onlydebt = new QCheckBox(U("仅看有欠款"), pnl_query);
    chk_onlydebt->setObjectName("chk_onlydebt");
    // The filter starts checked; toggling it reloads from page 1.
    chk_onlydebt->setChecked(true);
    chk_onlydebt->setCursor(Qt::PointingHandCursor);
    auto* q = static_cast<QHBoxLayout*>(pnl_query->layout());
    // Placed right before the search button, so it follows the keyword box.
    q->insertWidget(q->indexOf(btn_search), chk_onlydebt);
    connect(chk_onlydebt, &QCheckBox::toggled, this, [this] { chk_onlydebtChange(); });

    // The base class's search button and Enter would query before the page knows its direction.
    disconnect(btn_search, nullptr, this, nullptr);
    // The new connection runs this page's search, which goes through LoadDebts and does nothing
    // before a direction is set.
    connect(btn_search, &QAbstractButton::clicked, this, [this] { btn_searchClick(); });

    // Both hooks are read at each request, so the current direction and check state are always
    // sent.
    list()->filterLines = [this] { return QStringList { "type=" + FDebtType }; };
    list()->afterKeywordLines
        = [this] { return QStringList { QString("only_debt=") + (chk_onlydebt->isChecked() ? "1" : "0") }; };
    list()->onData = [this](const qv::Json& data) { OnDebtsData(data); };

    // The title is read at click time, so the export carries the current direction's title.
    AddExportItem(U("导出Excel"), [this] { return FTitle; });
    SetupDebtGrid();
    ApplyDebtCaptions();
    SetupStandaloneTitle();
}

Tf_debt::~Tf_debt() = default;

QString Tf_debt::DefaultDebtTitle(const QString& direction)
{
    // Any direction other than "out" gets the payable title.
    return direction == "out" ? U("应收款") : U("应付款");
}

QString Tf_debt::DebtDocWord() const
{
    return FDebtType == "out" ? U("应收") : U("应付");
}

QString Tf_debt::DebtPaidWord() const
{
    return FDebtType == "out" ? U("已收") : U("已付");
}

int Tf_debt::DebtPageSize()
{
    return qv::PerPageOr(40);
}

void Tf_debt::SetupDebtGrid()
{
    const Qt::Alignment centre = Qt::AlignCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    QFont gf(U("微软雅黑"));
    gf.setPixelSize(19);
    grid()->setFont(gf);
    grid()->setColumns({
        TGridColumn::text("company_name", U("单位名称"), 300),
        TGridColumn::number("doc_total", U("应付"), 150, "#,##0.00").aligned(right),
        TGridColumn::number("paid_total", U("已付"), 150, "#,##0.00").aligned(right),
        TGridColumn::number("debt", U("欠款"), 150, "#,##0.00").aligned(right).colored(qv::pal::AmountRed, true),
        TGridColumn::text("bill_date", U("最近单据"), 140).aligned(centre),
        TGridColumn::number("bill_count", U("单据数"), 90, "#,##0").aligned(centre),
    });
    // The indexes are looked up by field name and kept, so the direction can later retitle these
    // columns.
    FDocColumn = grid()->columnOf("doc_total");
    FPaidColumn = grid()->columnOf("paid_total");
    FDebtColumn = grid()->columnOf("debt");
    // A local copy lets the hook capture the index by value instead of the page.
    const int debtColumn = FDebtColumn;
    grid()->setCellHook([debtColumn](int, int column, const qv::Json& row, TCellParams& params) {
        if (column == debtColumn)
            DebtCellParams(row, params);
    });
    // The saved layout is applied only after the columns exist.
    GridLayoutIni(grid(), kSection, true);
}

void Tf_debt::DebtCellParams(const qv::Json& row, TCellParams& params)
{
    // As the grid reads a float field: text that is no number counts as 0.
    if (qv::RowNumber(row, "debt") == 0) {
        // A debt of 0, or one that is blank or unreadable, shows a dash in the settled colour; any
        // other amount, negative ones included, keeps its formatted text.
        params.text = U("—");
        params.color = qv::pal::AmountSettled;
    }
}

void Tf_debt::ApplyDebtCaptions()
{
    // Before the first direction the page keeps its design title.
    if (!FTitle.isEmpty()) {
        setWindowTitle(FTitle);
        L_title->setText(FTitle);
    }
    // Only the two amount columns change title with the direction; the debt column keeps "欠款".
    grid()->setColumnTitle(FDocColumn, DebtDocWord());
    grid()->setColumnTitle(FPaidColumn, DebtPaidWord());
    lab_sdoc->setText(DebtDocWord() + U("合计 ") + qv::FormatMoneyQ(m_sumDoc));
    lab_spaid->setText(DebtPaidWord() + U("合计 ") + qv::FormatMoneyQ(m_sumPaid));
    lab_sdebt->setText(U("欠款合计 ") + qv::FormatMoneyQ(m_sumDebt));
}

void Tf_debt::SetDebtType(const QString& direction, const QString& title)
{
    // Anything but "out" becomes "in", so an unknown direction reads as payable.
    const QString dir = direction == "out" ? QStringLiteral("out") : QStringLiteral("in");
    QString t = title.trimmed();
    if (t.isEmpty())
        t = DefaultDebtTitle(dir);
    // The comparison uses the old direction and title, before they are replaced.
    const bool changed = dir != FDebtType || t != FTitle;
    // Every opening reads the zero sums until the answer to its own request comes: sums from an earlier
    // visit may be out of date.
    m_sumDoc = m_sumPaid = m_sumDebt = 0;
    FDebtType = dir;
    FTitle = t;
    ApplyDebtCaptions();
    // A hidden page does not load here, because FormShow loads it when it is shown. A visible page
    // loads when something changed or when no load has been asked yet.
    if (isVisible() && (changed || !FLoadRequested)) {
        list()->setPage(1);
        LoadDebts();
    }
}

void Tf_debt::showEvent(QShowEvent* ev)
{
    TPagedListPage::showEvent(ev);
    // Restoring the main window is no new showing of the page.
    if (!ev->spontaneous())
        FormShow();
}

void Tf_debt::FormShow()
{
    // Before any direction is given, showing the page loads nothing.
    if (FDebtType.isEmpty())
        return;
    list()->setPage(1);
    LoadDebts();
}

void Tf_debt::LoadDebts()
{
    if (FDebtType.isEmpty())
        return;
    // This records that a load was asked, letting SetDebtType skip a second load for an unchanged
    // direction and title.
    FLoadRequested = true;
    list()->Load();
}

void Tf_debt::btn_searchClick()
{
    list()->setPage(1);
    LoadDebts();
}

void Tf_debt::chk_onlydebtChange()
{
    list()->setPage(1);
    LoadDebts();
}

bool Tf_debt::eventFilter(QObject* obj, QEvent* ev)
{
    if (obj == edt_keyword && ev->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(ev)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btn_searchClick();
            return true;
        }
    }
    // This page's filter catches Enter first and runs its own search, so the base class's filter
    // only sees the other events.
    return TPagedListPage::eventFilter(obj, ev);
}

void Tf_debt::OnDebtsData(const qv::Json& data)
{
    if (list()->total() <= 0)
        lab_total->setText(U("暂无欠款数据"));
    // The sums come from the reply's "data" object through RowNumber, so a missing or unreadable
    // sum shows as 0.
    m_sumDoc = qv::RowNumber(data, "sum_doc");
    m_sumPaid = qv::RowNumber(data, "sum_paid");
    m_sumDebt = qv::RowNumber(data, "sum_debt");
    lab_sdoc->setText(DebtDocWord() + U("合计 ") + qv::FormatMoneyQ(m_sumDoc));
    lab_spaid->setText(DebtPaidWord() + U("合计 ") + qv::FormatMoneyQ(m_sumPaid));
    lab_sdebt->setText(U("欠款合计 ") + qv::FormatMoneyQ(m_sumDebt));
}
