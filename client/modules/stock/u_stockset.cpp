/*
 * Builds the stock grouping dialog: the constructor makes the tip label and the two buttons, while
 * the nine check boxes are made on the first Execute and reused on every later run. Execute ticks
 * the boxes named in the keys it is given and runs modally. When the dialog is accepted, it reads
 * the ticked boxes back in the fixed key order. OK will not close the dialog while nothing is
 * ticked.
 */
#include "modules/stock/u_stockset.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "app/msgbox.h"
#include "app/palette.h"
#include "app/screenfit.h"
#include "controls/myspbutton.h"
#include "controls/myxtitle.h"
#include "modules/common/dialogform.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Indexed in step with GroupKeys(), so caption i belongs to key i; the two tables must keep the
// same order.
const char* const kCaptions[9]
    = { "商品编码", "商品名称", "规格", "单位", "自定义1", "自定义2", "自定义3", "自定义4", "自定义5" };

// Placed by absolute geometry, because the panel's children are not in a layout.
TMyspButton* DialogButton(const QString& name, const QString& text, int left, int top, QWidget* parent)
{
    TMyspButton* b = TMyspButton::MakeNormal(text, parent);
    b->setObjectName(name);
    b->setGeometry(left, top, 170, 44);
    return b;
}

} // namespace

Tf_stockset::Tf_stockset(QWidget* owner)
    : QDialog(owner)
{
    setObjectName("f_stockset");
    setWindowTitle(U("库存分组设置"));
    TMyxTitle* title = SetupDialogForm(this, 19);
    title->setFixedClientSize(560, 470);
    QWidget* client = title->clientArea();
    // The layout only stretches the panel over the client area; everything inside the panel is
    // positioned by hand.
    auto* lay = new QVBoxLayout(client);
    lay->setContentsMargins(0, 0, 0, 0);
    JppBasicPanel1 = new QWidget(client);
    JppBasicPanel1->setObjectName("JppBasicPanel1");
    JppBasicPanel1->setAutoFillBackground(true);
    QPalette pal = JppBasicPanel1->palette();
    pal.setColor(QPalette::Window, qv::pal::DialogBack);
    JppBasicPanel1->setPalette(pal);
    lay->addWidget(JppBasicPanel1);

    lab_tip = new QLabel(
        U("勾选用于区分\"同一商品\"的明细字段，库存将按所选字段组合分组统计（勾选的字段组合相同的明细行会合并计"
          "算）"),
        JppBasicPanel1);
    lab_tip->setObjectName("lab_tip");
    lab_tip->setWordWrap(true);
    lab_tip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lab_tip->setGeometry(20, 16, 532, 64);

    btn_cancel = DialogButton("btn_cancel", U("取 消"), 20, 376, JppBasicPanel1);
    btn_ok = DialogButton("btn_ok", U("确 定"), 368, 374, JppBasicPanel1);
    connect(btn_ok, &QAbstractButton::clicked, this, &Tf_stockset::btn_okClick);
    connect(btn_cancel, &QAbstractButton::clicked, this, &Tf_stockset::btn_cancelClick);
}

const QStringList& Tf_stockset::GroupKeys()
{
    static const QStringList keys { "code", "name", "spec", "unit", "ext1", "ext2", "ext3", "ext4", "ext5" };
    return keys;
}

QString Tf_stockset::GroupKeyCaption(int index)
{
    // An index outside 0..8 gives an empty caption instead of reading past the table.
    return index >= 0 && index < 9 ? U(kCaptions[index]) : QString();
}

bool Tf_stockset::Execute(QWidget* owner, const QStringList& current, QStringList& chosen)
{
    // Cleared first, so a cancelled run leaves `chosen` empty.
    chosen.clear();
    BuildChecks(current);
    qv::CentreOnMainForm(this, owner);
    if (exec() != QDialog::Accepted)
        return false;
    CollectKeys(chosen);
    return true;
}

void Tf_stockset::BuildChecks(const QStringList& current)
{
    for (int i = 0; i < 9; ++i) {
        // A reference into the array, so a box created here is stored and a second Execute only
        // re-ticks it.
        QCheckBox*& box = FChecks[size_t(i)];
        if (!box) {
            box = new QCheckBox(GroupKeyCaption(i), JppBasicPanel1);
            box->setObjectName("chk_" + GroupKeys()[i]);
            box->setFont(font());
            const bool left = i < 5;
            // Boxes 0-4 form the left column at x 36 and boxes 5-8 the right column at x 300, each
            // 42 pixels lower than the last; for example, box 7 sits at 300, 96 + 42 * 2 = 180.
            box->setGeometry(left ? 36 : 300, 96 + 42 * (left ? i : i - 5), 200, 34);
            box->show();
        }
        // Only an exact, case-sensitive key ticks a box, and keys in `current` that match no box
        // are ignored.
        box->setChecked(current.contains(GroupKeys()[i], Qt::CaseSensitive));
    }
}

void Tf_stockset::CollectKeys(QStringList& chosen) const
{
    chosen.clear();
    for (int i = 0; i < 9; ++i) {
        // The null check covers a call made before BuildChecks has created the boxes.
        if (FChecks[size_t(i)] && FChecks[size_t(i)]->isChecked())
            chosen << GroupKeys()[i];
    }
}

void Tf_stockset::btn_okClick()
{
    QStringList keys;
    // Collected only to test for emptiness; Execute collects again after exec returns.
    CollectKeys(keys);
    if (keys.isEmpty()) {
        qv::ShowInfo(this, U("请至少勾选一个分组字段"));
        return;
    }
    accept();
}

void Tf_stockset::btn_cancelClick()
{
    reject();
}

void Tf_stockset::keyPressEvent(QKeyEvent* ev)
{
    // Esc does not close the form; only its buttons and the title bar's close button do.
    if (ev->key() == Qt::Key_Escape) {
        ev->accept();
        return;
    }
    QDialog::keyPressEvent(ev);
}
