// The bill editor's field settings: the record laid onto the grid columns and the header custom-field
// panel, the user's column moves and resizes captured and saved 800 ms later without a word, and the
// "自定义字段" dialog whose result is saved with a message.
//
// The record is saved whole, so it is never saved from defaults that stand in for a record that could not
// be read: a save then reads the record again first, and the user's own arrangement of the grid is laid
// over what the server holds.
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "app/msgbox.h"
#include "controls/myxtitle.h"
#include "modules/bill/billgridview.h"
#include "modules/common/fieldsavequeue.h"
#include "modules/bill/u_bill.h"
#include "modules/bill/u_fieldset.h"

using qv::Json;
using namespace qv::bill;

void Tf_bill::SetupFieldSettings()
{
    FLayoutTimer = new QTimer(this);
    FLayoutTimer->setObjectName("FLayoutTimer");
    FLayoutTimer->setSingleShot(true);
    FLayoutTimer->setInterval(800);
    connect(FLayoutTimer, &QTimer::timeout, this, &Tf_bill::LayoutTimerTick);
    FFieldSave = new TFieldSaveQueue(this, [this] { return FieldSaveParams(FFields); });
    StringGrid1->viewport()->installEventFilter(this);
    StringGrid1->horizontalHeader()->viewport()->installEventFilter(this);
}

void Tf_bill::ApplyColumnLayout()
{
    const bool was = FUpdating;
    FUpdating = true;
    QHeaderView* hh = StringGrid1->horizontalHeader();
    for (int p = 0; p < qv::bill::kColumnCount; ++p) {
        const int id = FFields.order[p];
        const int from = hh->visualIndex(id);
        if (from != p)
            hh->moveSection(from, p);
        StringGrid1->setColumnHidden(id, false);
        StringGrid1->setColumnWidth(id, FFields.ColumnWidth(id));
        auto* hi = StringGrid1->horizontalHeaderItem(id);
        if (!hi) {
            hi = new QTableWidgetItem;
            StringGrid1->setHorizontalHeaderItem(id, hi);
        }
        hi->setText(FFields.ColumnTitle(id));
        StringGrid1->setColumnHidden(id, !FFields.ColumnVisible(id));
    }
    FUpdating = was;
    LayoutExtFields();
    SetupLookupColumns();
}

void Tf_bill::LayoutExtFields()
{
    int shown = 0;
    int labelsWidth = 0;
    for (int i = 0; i < 5; ++i) {
        const bool vis = FFields.header[i].Visible;
        if (vis) {
            ++shown;
            if (!FFields.header[i].Title.isEmpty())
                lab_ext[i]->setText(FFields.header[i].Title);
            lab_ext[i]->adjustSize();
            labelsWidth += lab_ext[i]->width() + 10;
        }
        lab_ext[i]->setVisible(vis);
        edt_ext[i]->setVisible(vis);
    }
    pnl_ext->setVisible(FFields.loaded && shown > 0);
    if (shown == 0)
        return;
    const int formWidth = FTitle->clientArea()->width();
    const int editWidth = std::max(60, (formWidth - 20 - labelsWidth) / shown - 10);
    int x = 10;
    for (int i = 0; i < 5; ++i) {
        if (!FFields.header[i].Visible)
            continue;
        const int h = edt_ext[i]->height();
        const int top = (pnl_ext->height() - h) / 2;
        lab_ext[i]->move(x, (pnl_ext->height() - lab_ext[i]->height()) / 2);
        x += lab_ext[i]->width() + 10;
        edt_ext[i]->setGeometry(x, top, editWidth, h);
        x += editWidth + 10;
    }
}

void Tf_bill::LoadFieldSettings()
{
    const int seq = ++FFieldReadSeq;
    PostApi(this, { "s=Xbill.fieldGet", ApiTokenParam(), ApiTimeParam(), ApiTickParam() },
        [this, seq](const QString& reply) {
            // A read older than the latest read or save would bring back what was replaced since.
            if (seq == FFieldReadSeq)
                OnFieldSettingsReply(reply);
        });
}

void Tf_bill::OnFieldSettingsReply(const QString& reply)
{
    Json j;
    qv::bill::FieldSettings s;
    bool orderChanged = false;
    const bool ok = qv::ParseJson(reply.toStdString(), j) && qv::JsonStr(j, "ret") == "200" && j.contains("data")
        && j["data"].is_object();
    if (ok)
        s = ReadFieldSettings(j["data"], &orderChanged);
    AdoptFieldSettings(s, orderChanged);

    const bool save = FSaveAfterRead;
    const bool open = FOpenFieldSetAfterRead;
    FSaveAfterRead = false;
    FOpenFieldSetAfterRead = false;
    if (!ok) {
        const QString msg = QString::fromStdString(qv::JsonStr(j, "msg"));
        if (open)
            qv::ShowInfo(this, msg.isEmpty() ? QString::fromUtf8("读取字段设置失败") : msg);
        return;
    }
    if (save)
        SaveFieldSettings(true);
    if (open)
        OpenFieldSet();
}

void Tf_bill::AdoptFieldSettings(qv::bill::FieldSettings s, bool orderChanged)
{
    if (FLayoutEdited) {
        // The user arranged the grid before the record came: that arrangement is the latest one.
        orderChanged = s.order != FFields.order;
        s.order = FFields.order;
        for (int id = 0; id < kColumnCount; ++id)
            if (FFields.width[id] > 0)
                s.width[id] = FFields.width[id];
    }
    FFields = s;
    ApplyColumnLayout();
    if (orderChanged)
        RefreshGrid();
}

void Tf_bill::GridMouseUp()
{
    // After the grid has finished with the release: a dragged column is in its new place only then.
    QMetaObject::invokeMethod(
        this, [this] { CaptureColumnLayout(); }, Qt::QueuedConnection);
}

void Tf_bill::CaptureColumnLayout()
{
    std::array<int, kColumnCount> tags {};
    for (int p = 0; p < kColumnCount; ++p)
        tags[p] = StringGrid1->columnIdAt(p);
    if (!IsColumnPermutation(tags))
        return;
    const bool orderChanged = tags != FFields.order;
    bool widthChanged = false;
    for (int id = 0; id < kColumnCount; ++id) {
        const int w = StringGrid1->isColumnHidden(id) ? 0 : StringGrid1->columnWidth(id);
        if (w > 0 && w != FFields.ColumnWidth(id)) {
            FFields.width[id] = w;
            widthChanged = true;
        }
    }
    if (!orderChanged && !widthChanged)
        return;
    FLayoutEdited = true;
    if (orderChanged) {
        FFields.order = tags;
        ApplyColumnLayout();
        RefreshGrid();
    }
    FLayoutTimer->stop();
    FLayoutTimer->start();
}

void Tf_bill::LayoutTimerTick()
{
    FLayoutTimer->stop();
    if (!FFields.loaded) {
        FSaveAfterRead = true;
        LoadFieldSettings();
        return;
    }
    SaveFieldSettings(true);
}

void Tf_bill::SaveFieldSettings(bool silent)
{
    ++FFieldReadSeq; // a read still on its way predates this record
    FFieldSave->Save(silent);
}

bool Tf_bill::FieldSaveBusy() const
{
    return FFieldSave->Busy() || FFieldSave->Pending();
}

void Tf_bill::pop_setItems0Click()
{
    if (FOpenFieldSetAfterRead)
        return;
    if (!FFields.loaded) {
        FOpenFieldSetAfterRead = true;
        LoadFieldSettings();
        return;
    }
    OpenFieldSet();
}

void Tf_bill::OpenFieldSet()
{
    TExtFieldCfgArr head;
    TExtFieldCfgArr item;
    bool codeVisible = true;
    auto* dlg = new Tf_fieldset(this);
    const bool ok = dlg->Execute(this, FFields.header, FFields.item, FFields.codeVisible, head, item, codeVisible);
    delete dlg;
    if (!ok)
        return;
    FFields.header = head;
    FFields.item = item;
    FFields.codeVisible = codeVisible;
    ApplyColumnLayout();
    SaveFieldSettings(false);
}

void Tf_bill::hideEvent(QHideEvent* ev)
{
    // Closing within 800 ms of a column move must not lose it.
    if (!ev->spontaneous() && FLayoutTimer->isActive())
        LayoutTimerTick();
    QDialog::hideEvent(ev);
}
