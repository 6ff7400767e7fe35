#include "modules/catalog/u_goods_editform.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "app/msgbox.h"
#include "app/palette.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "core/text.h"
#include "modules/common/dialogform.h"
#include "modules/common/pagedlistpage.h"
#include "net/savekey.h"
#include "net/xhttp.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

TMyspButton* DialogButton(const QString& name, const QString& text, bool bold, QPoint pos, QWidget* parent)
{
    auto* b = new TMyspButton(text, parent);
    b->setObjectName(name);
    b->setColor(qv::pal::ButtonNormal);
    b->setCursor(Qt::PointingHandCursor);
    QFont f = b->font();
    f.setPixelSize(20);
    f.setBold(bold);
    b->setFont(f);
    b->setGeometry(pos.x(), pos.y(), 256, 50);
    return b;
}

} // namespace

TRecordEditForm::TRecordEditForm(
    QWidget* owner, const QString& objectName, const QString& caption, int clientWidth, int clientHeight)
    : QDialog(owner)
    , m_clientWidth(clientWidth)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    m_title = SetupDialogForm(this, 19);
    m_title->setFixedClientSize(clientWidth, clientHeight);

    auto* lay = new QVBoxLayout(m_title->clientArea());
    lay->setContentsMargins(0, 0, 0, 0);
    pnl_body = new QWidget(m_title->clientArea());
    pnl_body->setObjectName("pnl_body");
    lay->addWidget(pnl_body);

    btn_save = DialogButton("btn_save", U("保 存"), true, QPoint(16, 0), pnl_body);
    btn_cancel = DialogButton("btn_cancel", U("取 消"), false, QPoint(0, 0), pnl_body);
    connect(btn_cancel, &QAbstractButton::clicked, this, &TRecordEditForm::btn_cancelClick);
}

QString TRecordEditForm::Trimmed(const QLineEdit* edit)
{
    return QString::fromStdString(qv::TrimCtl(edit->text().toStdString()));
}

qint64 TRecordEditForm::ReadRecordId(const qv::Json* item)
{
    if (!item)
        return 0;
    bool ok = false;
    const qint64 v = QString::fromStdString(qv::JsonStr(*item, "id", "0")).trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

int TRecordEditForm::ReadRecordStatus(const qv::Json* item)
{
    if (!item)
        return 1;
    bool ok = false;
    const int v = QString::fromStdString(qv::JsonStr(*item, "status", "1")).trimmed().toInt(&ok);
    return ok ? v : 1;
}

QLineEdit* TRecordEditForm::AddField(
    const QString& name, const QString& caption, QPoint labelPos, const QRect& editRect)
{
    // The label first: where it reaches under its edit, the edit lies on top.
    auto* l = new QLabel(caption, pnl_body);
    l->setObjectName("lab_" + name.mid(name.indexOf('_') + 1));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setGeometry(labelPos.x(), labelPos.y(), 66, 34);
    auto* e = new QLineEdit(pnl_body);
    e->setObjectName(name);
    e->setGeometry(editRect);
    // Set on each control: under a page of the main window, whose splitter carries a style sheet, the
    // dialog's font does not reach its children by inheritance.
    l->setFont(font());
    e->setFont(font());
    return e;
}

void TRecordEditForm::SetClientHeight(int height)
{
    m_title->setFixedClientSize(m_clientWidth, height);
}

void TRecordEditForm::SetRecord(const qv::Json* item)
{
    FId = ReadRecordId(item);
    FStatus = ReadRecordStatus(item);
}

void TRecordEditForm::btn_cancelClick()
{
    reject();
}

void TRecordEditForm::reject()
{
    // The answer to a save under way decides how the dialog closes: a record the server may already hold
    // must not be reported as cancelled, or the page would not show it.
    if (FSaving)
        return;
    QDialog::reject();
}

void TRecordEditForm::closeEvent(QCloseEvent* ev)
{
    if (FSaving) {
        ev->ignore();
        return;
    }
    QDialog::closeEvent(ev);
}

void TRecordEditForm::keyPressEvent(QKeyEvent* ev)
{
    // The form gives Enter and Esc no meaning: neither saves nor throws away what was typed.
    const int key = ev->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        ev->accept();
        return;
    }
    QDialog::keyPressEvent(ev);
}

void TRecordEditForm::SetSaving(bool saving)
{
    FSaving = saving;
    btn_save->setEnabled(!saving);
}

void TRecordEditForm::PostSave(const QStringList& params)
{
    SetSaving(true);
    // Each try of this dialog's save carries the same key, so a repeat after a lost reply adds nothing twice.
    if (FSaveKey.isEmpty())
        FSaveKey = qv::NewSaveKey();
    QStringList lines = params;
    int at = 0;
    while (at < lines.size() && !lines[at].startsWith(QLatin1String("token=")))
        ++at;
    lines.insert(at, "save_key=" + FSaveKey);
    QPointer<TRecordEditForm> self(this);
    const bool sent = qv::PostTracked(this, lines, [self](const QString& reply) {
        if (self)
            self->OnSaveReply(reply);
    });
    if (!sent)
        SetSaving(false); // dropped as a repeat of the save just sent: no reply will come for it
}

void TRecordEditForm::OnSaveReply(const QString& reply)
{
    SetSaving(false);
    qv::Json root;
    if (!qv::ParseJson(reply.toStdString(), root) || !root.is_object())
        root = qv::Json::object();
    QString msg = QString::fromStdString(qv::JsonStr(root, "msg"));
    if (qv::JsonStr(root, "ret") == "200") {
        auto data = root.find("data");
        if (msg.isEmpty() && data != root.end() && data->is_object())
            msg = QString::fromStdString(qv::JsonStr(*data, "msg"));
        qv::ShowInfo(this, msg.isEmpty() ? U("保存成功") : msg);
        accept();
        return;
    }
    qv::ShowInfo(this, msg.isEmpty() ? U("保存失败") : msg);
}
