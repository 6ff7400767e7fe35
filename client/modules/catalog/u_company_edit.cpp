/*
 * The customer and supplier editor on TRecordEditForm. The constructor lays out five labelled
 * edits at fixed positions. ShowCompanyEditor creates the dialog, runs Prepare, centres it and
 * runs it modally. Prepare fills the edits from a record. btn_saveClick checks the entry and posts
 * SaveLines plus the token, time and tick lines through PostSave. FId and FStatus come from the
 * base and go into every save; an FId of 0 is checked as an add.
 */
#include "modules/catalog/u_company_edit.h"

#include <QLineEdit>
#include <QPointer>

#include "app/msgbox.h"
#include "app/screenfit.h"
#include "app/u_data.h"
#include "controls/myspbutton.h"
#include "net/xhttp.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

Tf_company_edit::Tf_company_edit(QWidget* owner)
    : TRecordEditForm(owner, "f_company_edit", U("新增往来单位"), 560, 362)
{
    edt_name = AddField("edt_name", U("名称："), QPoint(16, 24), QRect(88, 22, 452, 33));
    edt_phone = AddField("edt_phone", U("电话："), QPoint(16, 86), QRect(88, 84, 190, 33));
    edt_contact = AddField("edt_contact", U("联系人："), QPoint(296, 86), QRect(368, 84, 172, 33));
    edt_address = AddField("edt_address", U("地址："), QPoint(16, 144), QRect(88, 145, 452, 33));
    // As wide as the name and address above it (the form once had it 4 px wider, past their right edge).
    edt_remark = AddField("edt_remark", U("备注："), QPoint(16, 210), QRect(88, 208, 452, 33));
    edt_name->setPlaceholderText(U("必填"));
    // The buttons are placed below the remark row, which ends at 241.
    btn_save->move(16, 272);
    btn_cancel->move(288, 272);
    connect(btn_save, &QAbstractButton::clicked, this, &Tf_company_edit::btn_saveClick);
    edt_name->setFocus();
}

Tf_company_edit::~Tf_company_edit() = default;

bool Tf_company_edit::ShowCompanyEditor(QWidget* owner, const qv::Json* item)
{
    // Held through a guard: the owner's window may go away while the dialog runs, taking the dialog with it.
    QPointer<Tf_company_edit> dlg = new Tf_company_edit(owner);
    dlg->Prepare(item);
    qv::CentreOnMainForm(dlg, owner);
    // The guard is read after exec returns: if the owner destroyed the dialog meanwhile, the
    // result is false.
    const bool saved = dlg->exec() == QDialog::Accepted && dlg;
    // When the dialog is already gone, data() is null and the delete does nothing.
    delete dlg.data();
    return saved;
}

void Tf_company_edit::Prepare(const qv::Json* item)
{
    // SetRecord runs for a null item as well, before the early return.
    SetRecord(item);
    if (!item) {
        setWindowTitle(U("新增往来单位"));
        return;
    }
    const std::pair<QLineEdit*, const char*> texts[] = {
        { edt_name, "name" },
        { edt_contact, "contact" },
        { edt_phone, "phone" },
        { edt_address, "address" },
        { edt_remark, "remark" },
    };
    // A missing member shows as an empty edit.
    for (const auto& t : texts)
        t.first->setText(QString::fromStdString(qv::JsonStr(*item, t.second, "")));
    setWindowTitle(U("修改往来单位"));
}

QStringList Tf_company_edit::SaveLines() const
{
    // Every text is trimmed; id and status are the base's numbers.
    return { "s=Xjcom.save", "id=" + QString::number(FId), "name=" + Trimmed(edt_name),
        "contact=" + Trimmed(edt_contact), "phone=" + Trimmed(edt_phone), "address=" + Trimmed(edt_address),
        "remark=" + Trimmed(edt_remark), "status=" + QString::number(FStatus) };
}

void Tf_company_edit::btn_saveClick()
{
    // Stops a second post while one is still waiting for its reply.
    if (SaveInFlight() || !btn_save->isEnabled())
        return;
    if (!qv::CheckPermission("jc", FId == 0 ? "add" : "edit", this))
        return;
    // A name of only spaces counts as empty.
    if (Trimmed(edt_name).isEmpty()) {
        qv::ShowInfo(this, U("单位名称不能为空"));
        edt_name->setFocus();
        return;
    }
    // The token, time and tick lines always go after the record's lines.
    PostSave(SaveLines() << ApiTokenParam() << ApiTimeParam() << ApiTickParam());
}
