// The bill editor's type-ahead goods lookup in the code and name columns. Every request carries the cell it
// was made for and whether Enter started it; only the answer to the latest request is used, and a list opens
// only over a cell that still holds the text it was asked for. Enter takes a row of the list only when the
// list answers the text now in the cell; otherwise it looks that text up. Keys typed while an Enter lookup is
// pending are held and replayed where its answer puts the cursor, so codes typed faster than the server
// answers each become their own line; the keyboard waits for that answer a few seconds at most, and says on
// the bottom line that it waits.
#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/palette.h"
#include "app/u_data.h"
#include "controls/myxtitle.h"
#include "core/billtypes.h"
#include "modules/bill/billgridview.h"
#include "modules/bill/billlines.h"
#include "modules/bill/quietnotice.h"
#include "modules/bill/u_bill.h"
#include "net/posttracked.h"

using qv::Json;
using namespace qv::bill;

namespace {

bool EqualsAsciiNoCase(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        QChar x = a[i], y = b[i];
        if (x.unicode() < 128)
            x = x.toLower();
        if (y.unicode() < 128)
            y = y.toLower();
        if (x != y)
            return false;
    }
    return true;
}

// How long the keyboard must rest before a failure box may open over the form.
constexpr int kNoticeQuietMs = 700;

} // namespace

QString Tf_bill::PriceCaption() const
{
    return QString::fromUtf8(qv::BillTypeOrDefault(FBillType.toStdString()).priceCaption);
}

const char* Tf_bill::PriceKey() const
{
    return qv::BillTypeOrDefault(FBillType.toStdString()).priceKey;
}

bool Tf_bill::LookupPopupVisible() const
{
    return FLookupPanel && FLookupPanel->isVisible();
}

void Tf_bill::CreateLookupPopup()
{
    FLookupPanel = new QFrame(FTitle->clientArea());
    FLookupPanel->setObjectName("pnl_lookup");
    FLookupPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    FLookupPanel->setLineWidth(1);
    FLookupPanel->setAutoFillBackground(true);
    QPalette pal = FLookupPanel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    FLookupPanel->setPalette(pal);
    FLookupPanel->resize(720, 250);
    auto* v = new QVBoxLayout(FLookupPanel);
    v->setContentsMargins(1, 1, 1, 1);
    v->setSpacing(0);

    FLookupHint = new QLabel(QString::fromUtf8("  ↑↓ 选择   回车/单击 确认   Esc 取消"), FLookupPanel);
    FLookupHint->setObjectName("lab_lookuphint");
    FLookupHint->setFixedHeight(28);
    FLookupHint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont hf(QString::fromUtf8("微软雅黑"));
    hf.setPixelSize(17);
    FLookupHint->setFont(hf);
    QPalette hp = FLookupHint->palette();
    hp.setColor(QPalette::WindowText, qv::pal::TitleBand);
    FLookupHint->setPalette(hp);
    v->addWidget(FLookupHint);

    FLookupList = new QTreeWidget(FLookupPanel);
    FLookupList->setObjectName("lst_lookup");
    FLookupList->setRootIsDecorated(false);
    FLookupList->setUniformRowHeights(true);
    FLookupList->setSelectionMode(QAbstractItemView::SingleSelection);
    FLookupList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FLookupList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FLookupList->setFocusPolicy(Qt::ClickFocus);
    FLookupList->setAllColumnsShowFocus(true);
    QFont lf(QString::fromUtf8("微软雅黑"));
    lf.setPixelSize(18);
    FLookupList->setFont(lf);
    FLookupList->installEventFilter(this);
    connect(FLookupList, &QTreeWidget::itemClicked, this, [this] { AcceptLookupItem(); });
    connect(FLookupList, &QTreeWidget::itemDoubleClicked, this, [this] { AcceptLookupItem(); });
    v->addWidget(FLookupList, 1);
    FLookupPanel->hide();
}

void Tf_bill::SetupLookupColumns()
{
    if (!FLookupList)
        return;
    QStringList titles = { QString::fromUtf8("编码"), QString::fromUtf8("名称"), QString::fromUtf8("规格"),
        QString::fromUtf8("单位"), PriceCaption() };
    QList<int> widths = { 110, 200, 90, 60, 80 };
    FLookupExtIds.clear();
    for (int id = ColExt1; id < kColumnCount; ++id) {
        if (!FFields.ColumnVisible(id))
            continue;
        FLookupExtIds.push_back(id);
        titles << FFields.ColumnTitle(id);
        widths << 110;
    }
    FLookupList->clear();
    FLookupList->setColumnCount(titles.size());
    FLookupList->setHeaderLabels(titles);
    for (int i = 0; i < widths.size(); ++i)
        FLookupList->setColumnWidth(i, widths[i]);
}

void Tf_bill::ScheduleLookup(const QString& text, int row, int columnId)
{
    FTypedKeyword = text;
    FTypedRow = row;
    FTypedColumn = columnId;
    FListChosen = false; // a row picked in the list was picked for the text before
    if (text.trimmed().isEmpty()) {
        FEnterLookup = false;
        HideLookupPopup();
        return;
    }
    FLookupTimer->start(); // restarts: one request 220 ms after the last keystroke
}

void Tf_bill::LookupTimerTick()
{
    FLookupTimer->stop();
    if (FTypedKeyword.trimmed().isEmpty() || LiveCellText(FTypedColumn, FTypedRow) != FTypedKeyword)
        return; // the cell has been filled or erased since
    // The same word on another row is another search: that row shows its own list.
    if (FTypedKeyword == FSentKeyword && FTypedRow == FSentRow)
        return;
    LookupGoods(FTypedKeyword, false, FTypedColumn, FTypedRow);
}

void Tf_bill::LookupGoods(const QString& keyword, bool enterMode, int columnId, int row)
{
    if (keyword.trimmed().isEmpty()) {
        FEnterLookup = false;
        return;
    }
    if (enterMode) {
        // The Enter answer decides; a list for the same text, or one left from an older text, would only get in
        // its way.
        FLookupTimer->stop();
        HideLookupPopup();
    }
    FSentKeyword = keyword;
    FEnterLookup = enterMode;
    FSentRow = row;
    const int seq = ++FLookupSeq;
    const bool sent = qv::PostTracked(
        this, { "s=Xgoods.pick", "keyword=" + keyword, "limit=50", ApiTokenParam(), ApiTimeParam(), ApiTickParam() },
        [this, seq, keyword, row, enterMode, columnId](
            const QString& reply) { OnLookupReply(reply, seq, keyword, row, enterMode, columnId); },
        true, enterMode ? xhttp::KeyboardWaitMs() : 0);
    if (!sent && enterMode) {
        // Dropped as a repeat of the request just sent: no answer will come, so the held keys must not wait.
        FEnterLookup = false;
        MoveAfterFailure(row, columnId);
        ReplayHeldKeys();
    }
    ShowNetState();
}

void Tf_bill::OnLookupReply(
    const QString& reply, int seq, const QString& keyword, int row, bool enterMode, int columnId)
{
    if (seq != FLookupSeq)
        return; // a later lookup has been asked for since
    Json j;
    const bool parsed = qv::ParseJson(reply.toStdString(), j) && j.is_object();
    const bool ok = parsed && qv::JsonStr(j, "ret") == "200";
    const bool enterWanted = enterMode && FEnterLookup;
    if (enterMode)
        FEnterLookup = false;
    const Json* items = nullptr;
    if (ok && j.contains("data") && j["data"].is_object()) {
        auto it = j["data"].find("items");
        if (it != j["data"].end() && it->is_array())
            items = &*it;
    }
    if (ok)
        FFailureNoticed = false;
    if (enterWanted) {
        // Nothing can be taken from a failed answer: the text stays as typed, the cursor goes on to the next
        // line, the keys typed meanwhile land there, and then the user is told why.
        if (items)
            TakeEnterReply(items, keyword, row, columnId);
        else
            MoveAfterFailure(row, columnId);
        ReplayHeldKeys();
        if (!ok) {
            const QString msg = parsed ? QString::fromStdString(qv::JsonStr(j, "msg")) : QString();
            NoticeFailure(msg.isEmpty() ? QString::fromUtf8("查询失败") : msg);
        }
        ShowNetState();
        return;
    }
    ShowNetState();
    // Failed, an Enter answer no longer wanted, or the cell typed on (or left changed) since this was asked.
    if (!items || enterMode || keyword != FTypedKeyword || LiveCellText(columnId, row) != keyword)
        return;
    ShowLookupItems(*items, row, columnId, keyword);
}

void Tf_bill::TakeEnterReply(const Json* items, const QString& keyword, int row, int columnId)
{
    // The cursor follows the answer only when the user has left it where Enter was pressed.
    const bool stayed = CurrentRow() == row && CurrentColumnId() == columnId;
    const char* member = columnId == ColName ? "name" : "code";
    const Json* taken = nullptr;
    for (const auto& g : *items) {
        if (EqualsAsciiNoCase(QString::fromStdString(qv::JsonStr(g, member)), keyword)) {
            taken = &g;
            break;
        }
    }
    if (!taken && columnId != ColName && items->size() == 1)
        taken = &(*items)[0];
    if (taken) {
        const Json goods = *taken;
        const int r = ApplyGoodsToRow(goods, row);
        if (r > 0 && stayed)
            GoToRowStart(r + 1);
        else
            HideLookupPopup();
        return;
    }
    if (items->empty()) {
        // Nothing known by that text: it stays a line typed by hand and the cursor moves on.
        if (stayed)
            MoveAfterUnmatched(row, columnId);
        return;
    }
    ShowLookupItems(*items, row, columnId, keyword); // several goods and none exactly: the user chooses
}

void Tf_bill::MoveAfterUnmatched(int row, int columnId)
{
    HideLookupPopup();
    if (CurrentRow() != row || CurrentColumnId() != columnId)
        return; // the user has moved on already
    const int next = NextEditableColumn(columnId);
    if (next >= 0)
        GoToCell(next, row);
    else
        GoToRowStart(row + 1);
}

void Tf_bill::MoveAfterFailure(int row, int columnId)
{
    HideLookupPopup();
    if (CurrentRow() != row || CurrentColumnId() != columnId)
        return; // the user has moved on already
    GoToRowStart(row + 1);
}

void Tf_bill::HoldKey(const QKeyEvent* ev)
{
    FHeldKeys.push_back({ ev->key(), ev->modifiers(), ev->text(), false, false });
}

void Tf_bill::HoldSave(bool print)
{
    FHeldKeys.push_back({ 0, Qt::NoModifier, QString(), true, print });
}

void Tf_bill::ReplayHeldKeys()
{
    // A replayed save may open a message box whose event loop delivers the next answer: the outer loop goes on.
    if (FReplaying)
        return;
    FReplaying = true;
    while (!FEnterLookup && !FHeldKeys.empty() && isVisible()) {
        const HeldKey k = FHeldKeys.front();
        FHeldKeys.pop_front();
        if (k.save) {
            SaveBill(k.print);
            continue;
        }
        QWidget* target = StringGrid1->cellEditor() ? static_cast<QWidget*>(StringGrid1->cellEditor()) : StringGrid1;
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, k.text);
        QApplication::sendEvent(target, &press);
    }
    if (!isVisible())
        FHeldKeys.clear();
    FReplaying = false;
}

void Tf_bill::ShowLookupItems(const Json& items, int row, int columnId, const QString& keyword)
{
    FLookupItems = items;
    FLookupRow = row;
    FListColumn = columnId;
    FListKeyword = keyword;
    FListChosen = false;
    FLookupList->clear();
    const char* priceKey = PriceKey();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<int>(FLookupItems.size()));
    for (const auto& g : FLookupItems) {
        QStringList cols;
        for (const char* k : { "code", "name", "spec", "unit" })
            cols << QString::fromStdString(qv::JsonStr(g, k));
        cols << qv::FormatPrice(GoodsPrice(g, priceKey));
        for (int id : FLookupExtIds)
            cols << QString::fromStdString(qv::JsonStr(g, ColumnLineKey(id)));
        rows << new QTreeWidgetItem(cols);
    }
    FLookupList->addTopLevelItems(rows);
    if (rows.isEmpty()) {
        HideLookupPopup();
        return;
    }
    FLookupList->setCurrentItem(rows.first());
    if (!LookupPopupVisible())
        ShowLookupPopup();
}

bool Tf_bill::ListAnswersCell() const
{
    if (FListChosen)
        return true;
    const int row = CurrentRow();
    const int id = CurrentColumnId();
    return row == FLookupRow && id == FListColumn && LiveCellText(id, row).trimmed() == FListKeyword.trimmed();
}

QString Tf_bill::LiveCellText(int id, int row) const
{
    if (StringGrid1->cellEditor() && StringGrid1->editorRow() == row - 1 && StringGrid1->editorColumn() == id)
        return StringGrid1->cellEditor()->text();
    return CellText(id, row);
}

QWidget* Tf_bill::CreateNetState(QWidget* parent)
{
    lab_netstate = new QLabel(parent);
    lab_netstate->setObjectName("lab_netstate");
    QFont f(QString::fromUtf8("微软雅黑"));
    f.setPixelSize(17);
    lab_netstate->setFont(f);
    lab_netstate->hide();
    FNotice = new TQuietNotice(this, kNoticeQuietMs);
    FNotice->busy = [this] { return FEnterLookup || !FHeldKeys.empty(); };
    return lab_netstate;
}

void Tf_bill::ShowNetState()
{
    QString text;
    QColor colour = qv::pal::TitleBand;
    if (FEnterLookup) {
        text = QString::fromUtf8("正在查询“%1”…").arg(FSentKeyword);
    } else if (FFailureNoticed) {
        text = FFailureText;
        colour = qv::pal::NoteRed;
    }
    QPalette p = lab_netstate->palette();
    p.setColor(QPalette::WindowText, colour);
    lab_netstate->setPalette(p);
    lab_netstate->setText(text);
    lab_netstate->setVisible(!text.isEmpty());
}

void Tf_bill::ShowLookupPopup()
{
    if (auto* hi = FLookupList->headerItem())
        hi->setText(4, PriceCaption());
    const int id
        = FFields.ColumnVisible(ColCode) && !StringGrid1->isColumnHidden(ColCode) ? ColCode : CurrentColumnId();
    const QModelIndex idx = StringGrid1->model()->index(FLookupRow - 1, id);
    const QRect cell = StringGrid1->visualRect(idx);
    if (cell.width() <= 0 || !StringGrid1->viewport()->rect().intersects(cell))
        return;
    QWidget* client = FTitle->clientArea();
    const QPoint bottomLeft = StringGrid1->viewport()->mapTo(client, cell.bottomLeft() + QPoint(0, 1));
    const QPoint topLeft = StringGrid1->viewport()->mapTo(client, cell.topLeft());
    const int w = FLookupPanel->width();
    const int h = FLookupPanel->height();
    int x = bottomLeft.x();
    int y = bottomLeft.y();
    if (y + h > client->height() - 6)
        y = topLeft.y() - h;
    if (y < 0)
        y = 0;
    if (x + w > client->width() - 6)
        x = client->width() - w - 6;
    if (x < 0)
        x = 0;
    FLookupPanel->move(x, y);
    FLookupPanel->show();
    FLookupPanel->raise();
}

void Tf_bill::HideLookupPopup()
{
    if (FLookupPanel && FLookupPanel->isVisible())
        FLookupPanel->hide();
}

void Tf_bill::MoveLookupSelection(int delta)
{
    const int count = FLookupList->topLevelItemCount();
    if (count == 0)
        return;
    int i = FLookupList->indexOfTopLevelItem(FLookupList->currentItem());
    i = std::clamp(i + delta, 0, count - 1);
    QTreeWidgetItem* it = FLookupList->topLevelItem(i);
    FListChosen = true;
    FLookupList->setCurrentItem(it);
    FLookupList->scrollToItem(it);
}

void Tf_bill::AcceptLookupItem()
{
    if (!LookupPopupVisible())
        return;
    const int i = FLookupList->indexOfTopLevelItem(FLookupList->currentItem());
    if (!FLookupItems.is_array() || i < 0 || i >= static_cast<int>(FLookupItems.size())) {
        HideLookupPopup();
        return;
    }
    FEnterLookup = false;
    FLookupTimer->stop(); // the cell gets the goods' text: nothing typed is left to look up
    const Json goods = FLookupItems[i];
    const int r = ApplyGoodsToRow(goods, FLookupRow);
    HideLookupPopup();
    if (r > 0)
        GoToCell(ColQty, r);
}
