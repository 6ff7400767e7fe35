/*
 * A modal dialog for the custom-field settings. It builds two groups of five rows, each with a
 * show box and a title box, and adds a fixed goods-code row under the line group. Execute first
 * copies the given settings into FHead and FItem and loads the controls from those copies. After
 * OK, ReadControls writes the trimmed values to the outputs, and MakeTitlesUnique then renames
 * clashing titles in each group. Esc and Enter are swallowed, so the dialog ends only through its
 * buttons or the title bar.
 */
#include "modules/bill/u_fieldset.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/dialogkeys.h"
#include "app/screenfit.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "modules/common/dialogform.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Wide enough for "商品编码", so that the two groups' columns line up.
constexpr int kLabelWidth = 90;

// The length cap applies only to typing. A number that MakeTitlesUnique appends later can push a
// title past kTitleMaxLength.
QLineEdit* TitleEdit(const QString& name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setFixedHeight(36);
    e->setPlaceholderText(U("标题名"));
    e->setMaxLength(Tf_fieldset::kTitleMaxLength);
    return e;
}

QCheckBox* ShowBox(const QString& name, QWidget* parent)
{
    auto* c = new QCheckBox(U("显示"), parent);
    c->setObjectName(name);
    return c;
}

// One group of five rows "字段i" [显示] [title]; `prefix` is "h" or "i".
QGroupBox* FieldGroup(const char* name, const char* caption, const char* prefix, QCheckBox* (&boxes)[5],
    QLineEdit* (&edits)[5], QGridLayout*& grid, QWidget* parent)
{
    auto* gb = new QGroupBox(U(caption), parent);
    gb->setObjectName(name);
    // The grid is handed back through the reference so the caller can add rows below the five, as
    // the constructor does with the goods-code row at row 5.
    grid = new QGridLayout(gb);
    grid->setContentsMargins(24, 18, 24, 14);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(12);
    for (int i = 0; i < 5; ++i) {
        auto* l = new QLabel(U("字段") + QString::number(i + 1), gb);
        // Object names number from 1: with prefix "h" and i = 0 they are lab_h1, cb_h1 and ed_h1.
        l->setObjectName(QString("lab_%1%2").arg(prefix).arg(i + 1));
        l->setFixedWidth(kLabelWidth);
        grid->addWidget(l, i, 0);
        boxes[i] = ShowBox(QString("cb_%1%2").arg(prefix).arg(i + 1), gb);
        grid->addWidget(boxes[i], i, 1);
        edits[i] = TitleEdit(QString("ed_%1%2").arg(prefix).arg(i + 1), gb);
        grid->addWidget(edits[i], i, 2);
    }
    // Only the title column stretches, so the label and check box columns keep their size and line
    // up across both groups.
    grid->setColumnStretch(2, 1);
    return gb;
}

} // namespace

Tf_fieldset::Tf_fieldset(QWidget* owner)
    : QDialog(owner)
{
    setObjectName("f_fieldset");
    setWindowTitle(U("自定义字段设置"));
    TMyxTitle* title = SetupDialogForm(this, 20);
    title->setFixedClientSize(651, 771 - 48);
    QWidget* client = title->clientArea();

    auto* v = new QVBoxLayout(client);
    v->setContentsMargins(24, 16, 24, 20);
    v->setSpacing(16);
    QGridLayout* headGrid = nullptr;
    QGridLayout* itemGrid = nullptr;
    v->addWidget(FieldGroup("gb_head", " 主表自定义字段 ", "h", cb_h, ed_h, headGrid, client));
    QGroupBox* gbItem = FieldGroup("gb_item", " 明细自定义字段 ", "i", cb_i, ed_i, itemGrid, client);
    auto* labCode = new QLabel(U("商品编码"), gbItem);
    labCode->setObjectName("lab_code");
    labCode->setFixedWidth(kLabelWidth);
    // Row 5 uses the same three columns as the field rows, so its label, box and edit line up with
    // them.
    itemGrid->addWidget(labCode, 5, 0);
    cb_code = ShowBox("cb_code", gbItem);
    itemGrid->addWidget(cb_code, 5, 1);
    ed_code = TitleEdit("ed_code", gbItem);
    ed_code->setPlaceholderText(U("标题固定, 不可修改"));
    // The goods-code title cannot be edited. LoadControls fills its text, and ReadControls reads
    // only the check box of this row.
    ed_code->setEnabled(false);
    itemGrid->addWidget(ed_code, 5, 2);
    v->addWidget(gbItem);
    v->addStretch(1);

    auto* buttons = new QHBoxLayout;
    btn_cancel = TMyspButton::MakeNormal(U("取 消"), client);
    btn_cancel->setObjectName("btn_cancel");
    btn_cancel->setFixedSize(180, 44);
    btn_ok = TMyspButton::MakeNormal(U("确 定"), client);
    btn_ok->setObjectName("btn_ok");
    btn_ok->setFixedSize(180, 44);
    buttons->addWidget(btn_cancel);
    buttons->addStretch(1);
    buttons->addWidget(btn_ok);
    v->addLayout(buttons);
    connect(btn_ok, &QAbstractButton::clicked, this, &Tf_fieldset::btn_okClick);
    connect(btn_cancel, &QAbstractButton::clicked, this, &Tf_fieldset::btn_cancelClick);
}

const QStringList& Tf_fieldset::HeaderBuiltIns()
{
    // Built once, on the first call, and shared by every later call.
    static const QStringList list { U("单据编号"), U("单据日期"), U("往来单位"), U("联系人"), U("电话"), U("地址"),
        U("业务员"), U("备注"), U("制单人"), U("单号"), U("类型"), U("日期"), U("数量"), U("金额") };
    return list;
}

const QStringList& Tf_fieldset::LineBuiltIns()
{
    static const QStringList list { U("序号"), U("商品编码"), U("商品名称"), U("规格"), U("单位"), U("数量"), U("单价"),
        U("金额"), U("备注") };
    return list;
}

// Only earlier fields and built-ins count as a clash, so the first holder of a title keeps it. A
// candidate, however, must be free among all other fields. Example with 备注 built in and titles
// [备注, 备注2, A, A]: field 0 clashes with the built-in, 备注2 is held by field 1, so field 0 becomes
// 备注3. Field 1 then has no clash. Field 3 clashes with field 2 and becomes A2. Comparison is exact
// and case-sensitive.
void Tf_fieldset::MakeTitlesUnique(TExtFieldCfgArr& fields, const QStringList& builtIns)
{
    auto heldByOther = [&fields](int self, const QString& t) {
        for (int j = 0; j < int(fields.size()); ++j)
            if (j != self && fields[size_t(j)].Title == t)
                return true;
        return false;
    };
    for (int i = 0; i < int(fields.size()); ++i) {
        QString& title = fields[size_t(i)].Title;
        if (title.isEmpty())
            continue;
        bool clash = builtIns.contains(title);
        for (int j = 0; j < i && !clash; ++j)
            clash = fields[size_t(j)].Title == title;
        if (!clash)
            continue;
        // Later fields count with their typed titles, so a new title never takes one a later field holds.
        for (int n = 2;; ++n) {
            const QString candidate = title + QString::number(n);
            if (!builtIns.contains(candidate) && !heldByOther(i, candidate)) {
                title = candidate;
                break;
            }
        }
    }
}

bool Tf_fieldset::Execute(QWidget* owner, const TExtFieldCfgArr& head, const TExtFieldCfgArr& item, bool codeVisible,
    TExtFieldCfgArr& rHead, TExtFieldCfgArr& rItem, bool& rCodeVisible)
{
    // This empties only the titles; Visible keeps whatever the caller passed. On Cancel the
    // function returns before anything else is written.
    for (size_t i = 0; i < 5; ++i) {
        rHead[i].Title.clear();
        rItem[i].Title.clear();
    }
    FHead = head;
    FItem = item;
    FCodeVisible = codeVisible;
    LoadControls();
    qv::CentreOnMainForm(this, owner);
    if (exec() != QDialog::Accepted)
        return false;
    ReadControls(rHead, rItem, rCodeVisible);
    // Renaming runs only on the outputs after OK, so the dialog shows the titles exactly as typed
    // until it closes.
    MakeTitlesUnique(rHead, HeaderBuiltIns());
    MakeTitlesUnique(rItem, LineBuiltIns());
    return true;
}

void Tf_fieldset::LoadControls()
{
    for (size_t i = 0; i < 5; ++i) {
        cb_h[i]->setChecked(FHead[i].Visible);
        ed_h[i]->setText(FHead[i].Title);
        cb_i[i]->setChecked(FItem[i].Visible);
        ed_i[i]->setText(FItem[i].Title);
    }
    cb_code->setChecked(FCodeVisible);
    ed_code->setText(U("商品编码"));
}

void Tf_fieldset::ReadControls(TExtFieldCfgArr& rHead, TExtFieldCfgArr& rItem, bool& rCodeVisible) const
{
    for (size_t i = 0; i < 5; ++i) {
        // Titles are trimmed here, so " A" and "A" count as the same title in MakeTitlesUnique.
        rHead[i] = TExtFieldCfg { cb_h[i]->isChecked(), ed_h[i]->text().trimmed() };
        rItem[i] = TExtFieldCfg { cb_i[i]->isChecked(), ed_i[i]->text().trimmed() };
    }
    rCodeVisible = cb_code->isChecked();
}

void Tf_fieldset::btn_okClick()
{
    accept();
}

void Tf_fieldset::btn_cancelClick()
{
    reject();
}

void Tf_fieldset::keyPressEvent(QKeyEvent* ev)
{
    // Neither Esc nor Enter closes the dialog: only its buttons and the title bar's close button do.
    if (!qv::SwallowDialogCloseKey(ev))
        QDialog::keyPressEvent(ev);
}
