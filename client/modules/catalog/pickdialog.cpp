/*
 * A modal list picker: a keyword box, a result list and OK/Cancel, set up by a PickSetup with its
 * API action and the notice for an empty choice. Run centres the dialog, clears the keyword, posts
 * an empty search and waits. Each search is numbered, so only the latest reply fills the list.
 * That reply's item array is kept in FItems, with one row per item in the same order.
 * AcceptSelected copies the selected row's item into FResult, which Run hands back. Keys are
 * routed through eventFilter: Enter in the box searches, Down moves into the list, and Enter in
 * the list accepts.
 */
#include "modules/catalog/pickdialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/msgbox.h"
#include "app/screenfit.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "modules/common/dialogform.h"
#include "net/xhttp.h"

using qv::Json;

TPickDialog::TPickDialog(const PickSetup& setup, QWidget* parent)
    : QDialog(parent)
    , FAction(setup.action)
    , FNothingChosen(setup.nothingChosen)
{
    setObjectName(setup.objectName);
    setWindowTitle(QString::fromUtf8(setup.caption));
    TMyxTitle* title = SetupDialogForm(this, 19);
    title->setClientSize(636, 614);
    QWidget* client = title->clientArea();

    auto* v = new QVBoxLayout(client);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(12);
    auto* top = new QHBoxLayout;
    edt_keyword = new QLineEdit(client);
    edt_keyword->setObjectName("edt_keyword");
    edt_keyword->setPlaceholderText(QString::fromUtf8("输入关键字后回车查询"));
    edt_keyword->setFixedHeight(40);
    // The filters on the keyword box and the list let eventFilter handle Enter and Down before
    // these widgets do.
    edt_keyword->installEventFilter(this);
    top->addWidget(edt_keyword, 1);
    btn_search = TMyspButton::MakeNormal(QString::fromUtf8("查 询"), client);
    btn_search->setObjectName("btn_search");
    btn_search->setFixedSize(146, 40);
    top->addWidget(btn_search);
    v->addLayout(top);

    ListView1 = new QTreeWidget(client);
    ListView1->setObjectName("ListView1");
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->installEventFilter(this);
    v->addWidget(ListView1, 1);

    auto* bottom = new QHBoxLayout;
    btn_cancel = TMyspButton::MakeNormal(QString::fromUtf8("取 消"), client);
    btn_cancel->setObjectName("btn_cancel");
    // Only the cancel button's width comes from the setup; the OK button is always 180 wide.
    btn_cancel->setFixedSize(setup.cancelWidth, 44);
    bottom->addWidget(btn_cancel);
    bottom->addStretch(1);
    btn_ok = TMyspButton::MakeNormal(QString::fromUtf8("确 定"), client);
    btn_ok->setObjectName("btn_ok");
    btn_ok->setFixedSize(180, 44);
    bottom->addWidget(btn_ok);
    v->addLayout(bottom);

    connect(btn_search, &QAbstractButton::clicked, this, [this] { Search(edt_keyword->text().trimmed()); });
    connect(btn_ok, &QAbstractButton::clicked, this, &TPickDialog::AcceptSelected);
    connect(btn_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { AcceptSelected(); });
}

TPickDialog::~TPickDialog() = default;

std::unique_ptr<Json> TPickDialog::Run(QWidget* owner)
{
    qv::CentreOnMainForm(this, owner);
    edt_keyword->clear();
    // The search is only posted here; its reply arrives later and may land while the dialog is
    // already running.
    Search(QString());
    // This clears any item left from an earlier Run, so a Run starts with no result. Acceptance
    // always sets FResult first, so an accepted Run returns non-null.
    FResult.reset();
    if (exec() == QDialog::Accepted)
        return std::move(FResult);
    return nullptr;
}

// This also removes every row. If widths is shorter than titles, the remaining columns keep their
// default width.
void TPickDialog::SetColumns(const QStringList& titles, const QList<int>& widths)
{
    ListView1->clear();
    ListView1->setColumnCount(titles.size());
    ListView1->setHeaderLabels(titles);
    for (int i = 0; i < widths.size(); ++i)
        ListView1->setColumnWidth(i, widths[i]);
}

void TPickDialog::Search(const QString& keyword)
{
    // Example: a search for A takes seq 1 and a search for B takes seq 2. A late reply for A then
    // finds FSearchSeq at 2 and is dropped.
    const int seq = ++FSearchSeq;
    PostApi(this,
        { QString("s=") + FAction, "keyword=" + keyword, "limit=200", ApiTokenParam(), ApiTimeParam(), ApiTickParam() },
        [this, seq](const QString& reply) { OnSearchReply(reply, seq); });
}

void TPickDialog::OnSearchReply(const QString& reply, int seq)
{
    if (seq != FSearchSeq)
        return; // only the answer to the latest search is shown
    // The list is cleared before parsing, so a bad or failed reply leaves it empty. FItems keeps
    // its old array, but with no rows there is nothing to select.
    ListView1->clear();
    Json j;
    if (!qv::ParseJson(reply.toStdString(), j) || !j.is_object())
        return;
    if (qv::JsonStr(j, "ret") != "200") {
        const QString m = QString::fromStdString(qv::JsonStr(j, "msg"));
        qv::ShowInfo(this, m.isEmpty() ? QString::fromUtf8("查询失败") : m);
        return;
    }
    if (!j.contains("data") || !j["data"].is_object())
        return;
    auto it = j["data"].find("items");
    if (it == j["data"].end() || !it->is_array())
        return;
    // The row index equals the index in this array, which is how AcceptSelected finds its item.
    FItems = *it;
    QList<QTreeWidgetItem*> rows;
    for (const auto& item : FItems)
        rows << new QTreeWidgetItem(RowTexts(item));
    ListView1->addTopLevelItems(rows);
}

void TPickDialog::AcceptSelected()
{
    // A current item that is not also selected counts as no choice (-1).
    const int i = ListView1->currentItem() && ListView1->currentItem()->isSelected()
        ? ListView1->indexOfTopLevelItem(ListView1->currentItem())
        : -1;
    // The bounds check guards against a list and FItems that disagree in size.
    if (i < 0 || !FItems.is_array() || i >= static_cast<int>(FItems.size())) {
        qv::ShowInfo(this, QString::fromUtf8(FNothingChosen));
        return;
    }
    FResult = std::make_unique<Json>(FItems[i]);
    accept();
}

void TPickDialog::keyPressEvent(QKeyEvent* ev)
{
    // Esc and Enter neither close the picker nor press a button.
    if (ev->key() == Qt::Key_Escape || ev->key() == Qt::Key_Return || ev->key() == Qt::Key_Enter) {
        // Accepting the event stops QDialog from turning Esc into reject or Enter into the default
        // button.
        ev->accept();
        return;
    }
    QDialog::keyPressEvent(ev);
}

bool TPickDialog::eventFilter(QObject* obj, QEvent* ev)
{
    if (ev->type() != QEvent::KeyPress)
        return QDialog::eventFilter(obj, ev);
    const int k = static_cast<QKeyEvent*>(ev)->key();
    const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
    if (obj == edt_keyword && enter) {
        // This Enter press is not consumed, so it goes on to the keyword box.
        Search(edt_keyword->text().trimmed());
    } else if (obj == edt_keyword && k == Qt::Key_Down && ListView1->topLevelItemCount() > 0) {
        // Into the list from the keyboard, on its selected row or its first.
        QTreeWidgetItem* row = ListView1->currentItem() ? ListView1->currentItem() : ListView1->topLevelItem(0);
        ListView1->setFocus(Qt::TabFocusReason);
        ListView1->setCurrentItem(row);
        // Setting the current item alone does not select it, and AcceptSelected needs the row
        // selected.
        row->setSelected(true);
        return true;
    } else if (obj == ListView1 && enter) {
        AcceptSelected(); // as 确定 does
        return true;
    }
    return QDialog::eventFilter(obj, ev);
}
