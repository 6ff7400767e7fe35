/*
 * A modal company picker with a keyword field and search button, a three-column list, and cancel
 * and OK buttons. Execute centres the dialog, clears the keyword, starts a search with an empty
 * keyword and runs modally. A search reply fills the list and keeps the raw items array, and OK or
 * a double-click copies the selected item out as the result. Each search gets a sequence number,
 * so only the reply to the latest one repaints the list. Enter in the keyword field starts a
 * search through the event filter.
 */
#include "modules/u_companypick.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/msgbox.h"
#include "app/palette.h"
#include "app/u_data.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "net/xhttp.h"

using qv::Json;

Tf_companypick::Tf_companypick(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("f_companypick");
    setWindowTitle(QString::fromUtf8("选择往来单位"));
    QFont f(QString::fromUtf8("微软雅黑"));
    f.setPixelSize(19);
    setFont(f);
    qv::AddDropShadow(this);
    TMyxTitle* title = SetupStandardTitle(this);
    title->setClientSize(636, 614);
    QWidget* client = title->clientArea();
    client->setAutoFillBackground(true);
    QPalette pal = client->palette();
    pal.setColor(QPalette::Window, qv::pal::DialogBack);
    client->setPalette(pal);

    auto* v = new QVBoxLayout(client);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(12);
    auto* top = new QHBoxLayout;
    edt_keyword = new QLineEdit(client);
    edt_keyword->setObjectName("edt_keyword");
    edt_keyword->setPlaceholderText(QString::fromUtf8("输入关键字后回车查询"));
    edt_keyword->setFixedHeight(40);
    // Routes the field's key presses through eventFilter, where Enter starts a search.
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
    ListView1->setHeaderLabels({ QString::fromUtf8("名称"), QString::fromUtf8("联系人"), QString::fromUtf8("电话") });
    ListView1->setColumnWidth(0, 260);
    ListView1->setColumnWidth(1, 140);
    ListView1->setColumnWidth(2, 196);
    v->addWidget(ListView1, 1);

    auto* bottom = new QHBoxLayout;
    btn_cancel = TMyspButton::MakeNormal(QString::fromUtf8("取 消"), client);
    btn_cancel->setObjectName("btn_cancel");
    btn_cancel->setFixedSize(180, 44);
    bottom->addWidget(btn_cancel);
    bottom->addStretch(1);
    btn_ok = TMyspButton::MakeNormal(QString::fromUtf8("确 定"), client);
    btn_ok->setObjectName("btn_ok");
    btn_ok->setFixedSize(180, 44);
    bottom->addWidget(btn_ok);
    v->addLayout(bottom);

    // The keyword is trimmed, so a field holding only blanks searches with an empty keyword.
    connect(btn_search, &QAbstractButton::clicked, this, [this] { SearchCompanies(edt_keyword->text().trimmed()); });
    connect(btn_ok, &QAbstractButton::clicked, this, &Tf_companypick::AcceptCompany);
    connect(btn_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    // A double-click goes through the same selection checks as OK.
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { AcceptCompany(); });
}

Tf_companypick::~Tf_companypick() = default;

std::unique_ptr<Json> Tf_companypick::Execute(QWidget* owner)
{
    // Centred on the owner's top-level window; with no owner, the dialog keeps the position Qt
    // gives it.
    if (QWidget* w = owner ? owner->window() : nullptr)
        move(w->frameGeometry().center() - rect().center());
    edt_keyword->clear();
    // The search is asynchronous, so the list fills when the reply arrives, which may be after
    // exec has started.
    SearchCompanies(QString());
    // Drops any earlier result, so cancelling this run returns null.
    FResult.reset();
    if (exec() == QDialog::Accepted)
        return std::move(FResult);
    return nullptr;
}

void Tf_companypick::SearchCompanies(const QString& keyword)
{
    // Pre-increment: the first search gets 1, so a reply tagged 1 that arrives after search 2 was
    // sent is ignored.
    const int seq = ++FSearchSeq;
    PostApi(this,
        { "s=Xjcom.pick", "keyword=" + keyword, "limit=200", ApiTokenParam(), ApiTimeParam(), ApiTickParam() },
        [this, seq](const QString& reply) { OnCompanySearchReply(reply, seq); });
}

void Tf_companypick::OnCompanySearchReply(const QString& reply, int seq)
{
    if (seq != FSearchSeq)
        return; // only the answer to the latest search is shown
    // The list is cleared before parsing, so an unparsable or failed reply leaves it empty.
    ListView1->clear();
    Json j;
    if (!qv::ParseJson(reply.toStdString(), j) || !j.is_object())
        return;
    // The status is compared as the string "200"; any other value is shown to the user as the
    // server's message.
    if (qv::JsonStr(j, "ret") != "200") {
        const QString m = QString::fromStdString(qv::JsonStr(j, "msg"));
        // Falls back to a generic failure text when the server sends no message.
        qv::ShowInfo(this, m.isEmpty() ? QString::fromUtf8("查询失败") : m);
        return;
    }
    if (!j.contains("data") || !j["data"].is_object())
        return;
    auto it = j["data"].find("items");
    if (it == j["data"].end() || !it->is_array())
        return;
    // FItems keeps the rows' order, so a row's index in the list is its index in the array.
    FItems = *it;
    QList<QTreeWidgetItem*> rows;
    for (const auto& c : FItems) {
        QStringList cols;
        for (const char* k : { "name", "contact", "phone" })
            cols << QString::fromStdString(qv::JsonStr(c, k));
        rows << new QTreeWidgetItem(cols);
    }
    // All rows are added in one call rather than one by one.
    ListView1->addTopLevelItems(rows);
}

void Tf_companypick::AcceptCompany()
{
    // The current item counts only while it is also selected, since Qt can keep a current item
    // after the selection is cleared.
    const int i = ListView1->currentItem() && ListView1->currentItem()->isSelected()
        ? ListView1->indexOfTopLevelItem(ListView1->currentItem())
        : -1;
    // Also guards against a list row that has no matching entry in FItems.
    if (i < 0 || !FItems.is_array() || i >= static_cast<int>(FItems.size())) {
        qv::ShowInfo(this, QString::fromUtf8("请先选择往来单位"));
        return;
    }
    // A copy, so the result is unaffected by later searches that replace FItems.
    FResult = std::make_unique<Json>(FItems[i]);
    accept();
}

void Tf_companypick::keyPressEvent(QKeyEvent* ev)
{
    // Esc and Enter neither close the picker nor press a button.
    if (ev->key() == Qt::Key_Escape || ev->key() == Qt::Key_Return || ev->key() == Qt::Key_Enter) {
        ev->accept();
        return;
    }
    QDialog::keyPressEvent(ev);
}

bool Tf_companypick::eventFilter(QObject* obj, QEvent* ev)
{
    // Only key presses in the keyword field are watched.
    if (obj == edt_keyword && ev->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(ev)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter)
            SearchCompanies(edt_keyword->text().trimmed());
    }
    // The event is not consumed here, so the field still receives the Enter key after the search
    // is started.
    return QDialog::eventFilter(obj, ev);
}
