/*
 * Builds the settings dialog for the bill lists. It has a text field for the rows per page and
 * three drop-down lists for the default query period and for the decimals of quantities and unit
 * prices. The constructor lays out the form and then calls LoadSettings, which fills the fields
 * from sysmain() and falls back to defaults. OK checks the rows per page and that each list has an
 * entry chosen. It then copies the values into sysmain() and, through SaveSettings, into the
 * "myset" section of the settings file before accepting. Cancel closes the dialog without writing
 * anything.
 */
#include "modules/lists/u_billlist_set.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/msgbox.h"
#include "app/palette.h"
#include "app/u_data.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "modules/common/dialogform.h"

namespace {

// Turns a UTF-8 literal into a QString, so the Chinese captions in this source show correctly.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Whole number of the trimmed text; `def` when it is none.
int ReadInt(const QString& text, int def)
{
    bool ok = false;
    // Anything that is not a whole number, such as "", "12.5" or "abc", fails toInt and yields
    // def; " 25 " yields 25.
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : def;
}

// A non-editable list lets the user pick only the given entries, and the fixed height of 34
// matches the rows-per-page field.
QComboBox* DropList(const QString& name, const QStringList& items, QWidget* parent)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(false);
    c->addItems(items);
    c->setFixedHeight(34);
    return c;
}

} // namespace

Tf_billlist_set::Tf_billlist_set(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("f_billlist_set");
    setWindowTitle(U("列表设置"));
    TMyxTitle* title = SetupDialogForm(this, 20);
    title->setFixedClientSize(480, 428 - 48);
    QWidget* client = title->clientArea();

    auto* v = new QVBoxLayout(client);
    v->setContentsMargins(20, 16, 20, 18);
    v->setSpacing(14);
    auto* box = new QGroupBox(client);
    box->setObjectName("GroupBox1");
    auto* g = new QGridLayout(box);
    g->setContentsMargins(18, 16, 18, 12);
    g->setHorizontalSpacing(10);
    g->setVerticalSpacing(12);
    // Caption rows 0 to 3 line up with the controls placed in column 1 at the same rows below.
    const char* captions[] = { "每页显示条数：", "默认查询时段：", "数量小数位：", "单价小数位：" };
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(U(captions[i]), box);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        g->addWidget(l, i, 0);
    }
    edt_perpage = new QLineEdit(box);
    edt_perpage->setObjectName("edt_perpage");
    // Four characters are enough for the largest accepted value, 1000; larger typed values such as
    // 9999 are refused by OK.
    edt_perpage->setMaxLength(4);
    edt_perpage->setFixedHeight(34);
    g->addWidget(edt_perpage, 0, 1);
    cb_dateset = DropList("cb_dateset", { U("本月"), U("最近一个月"), U("最近三个月") }, box);
    g->addWidget(cb_dateset, 1, 1);
    // Both decimal lists share these entries, and entry i means i + 2 decimals.
    const QStringList decimals { U("2 位"), U("3 位"), U("4 位") };
    cb_qtydec = DropList("cb_qtydec", decimals, box);
    g->addWidget(cb_qtydec, 2, 1);
    cb_pricedec = DropList("cb_pricedec", decimals, box);
    g->addWidget(cb_pricedec, 3, 1);
    auto* note = new QLabel(U("（下次打开单据列表生效）"), box);
    note->setObjectName("lab_note");
    QPalette np = note->palette();
    np.setColor(QPalette::WindowText, qv::pal::NoteGrey);
    note->setPalette(np);
    g->addWidget(note, 4, 1);
    g->setColumnStretch(1, 1);
    v->addWidget(box, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    btn_ok = TMyspButton::MakeNormal(U("确 定"), client);
    btn_ok->setObjectName("btn_ok");
    btn_ok->setFixedSize(190, 44);
    btn_cancel = TMyspButton::MakeNormal(U("取 消"), client);
    btn_cancel->setObjectName("btn_cancel");
    btn_cancel->setFixedSize(190, 44);
    buttons->addWidget(btn_ok);
    buttons->addWidget(btn_cancel);
    v->addLayout(buttons);
    connect(btn_ok, &QAbstractButton::clicked, this, &Tf_billlist_set::btn_okClick);
    connect(btn_cancel, &QAbstractButton::clicked, this, &Tf_billlist_set::btn_cancelClick);

    // Runs last, because it writes into the widgets created above.
    LoadSettings();
}

void Tf_billlist_set::LoadSettings()
{
    const Tsysmain* s = sysmain();
    // A missing sysmain() or unreadable PerPage shows 20. The value is not range-checked here: a
    // stored "0" shows 0, and OK then refuses it.
    edt_perpage->setText(QString::number(ReadInt(s ? s->PerPage : QString(), 20)));
    const int dateSet = s ? s->DateSet : 0;
    // A stored period outside the three entries, for example 5, falls back to entry 0.
    cb_dateset->setCurrentIndex(dateSet >= 0 && dateSet <= 2 ? dateSet : 0);
    // The decimal count minus 2 is the entry index; 3 decimals selects entry 1.
    cb_qtydec->setCurrentIndex(qv::QtyDecimals() - 2);
    cb_pricedec->setCurrentIndex(qv::PriceDecimals() - 2);
}

void Tf_billlist_set::btn_okClick()
{
    // The default of 0 makes unreadable text fail the range check below, so "abc" shows the
    // message.
    const int perPage = ReadInt(edt_perpage->text(), 0);
    if (perPage < 1 || perPage > 1000) {
        qv::ShowInfo(this, U("每页条数请输入 1 ~ 1000 之间的整数。"));
        edt_perpage->setFocus();
        return;
    }
    // The table's order is the order of the checks, and only the first list with no entry (index
    // -1) is reported and focused.
    const struct
    {
        QComboBox* box;
        const char* message;
    } lists[] = { { cb_dateset, "请选择默认查询时段。" }, { cb_qtydec, "请选择数量小数位。" },
        { cb_pricedec, "请选择单价小数位。" } };
    for (const auto& l : lists) {
        if (l.box->currentIndex() < 0) {
            qv::ShowInfo(this, U(l.message));
            l.box->setFocus();
            return;
        }
    }
    // Without sysmain() the values in memory are not updated, but the settings file is still
    // written below.
    if (Tsysmain* s = sysmain()) {
        s->PerPage = QString::number(perPage);
        s->DateSet = cb_dateset->currentIndex();
        // Adding 2 reverses LoadSettings' mapping, so entry 2 stores 4 decimals.
        s->QtyDec = cb_qtydec->currentIndex() + 2;
        s->PriceDec = cb_pricedec->currentIndex() + 2;
    }
    // SaveSettings reads the widgets again, so it writes the same values that were just checked.
    SaveSettings();
    accept();
}

// When SettingsIni() returns null, nothing is written and no message is shown.
void Tf_billlist_set::SaveSettings()
{
    IniFile* ini = SettingsIni();
    if (!ini)
        return;
    ini->BeginUpdate();
    // Rows per page is written as text, like the QString PerPage; the other three values are
    // written as integers.
    ini->WriteString("myset", "perpage", QString::number(ReadInt(edt_perpage->text(), 20)));
    ini->WriteInteger("myset", "dateset", cb_dateset->currentIndex());
    ini->WriteInteger("myset", "qtydec", cb_qtydec->currentIndex() + 2);
    ini->WriteInteger("myset", "pricedec", cb_pricedec->currentIndex() + 2);
    ini->EndUpdate();
}

void Tf_billlist_set::btn_cancelClick()
{
    // Nothing is written on cancel.
    reject();
}

void Tf_billlist_set::keyPressEvent(QKeyEvent* ev)
{
    // Esc does not close the form; only its buttons and the title bar's close button do.
    if (ev->key() == Qt::Key_Escape) {
        ev->accept();
        return;
    }
    // Every other key keeps QDialog's handling.
    QDialog::keyPressEvent(ev);
}
