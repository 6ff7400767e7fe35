/*
 * The goods editor on TRecordEditForm. The constructor lays out nine fixed edits from a table in
 * two columns. Prepare must run before showing: it stores the field settings, rebuilds the
 * custom-field edits (which moves the buttons and sets the height), then fills everything from the
 * record. A save checks the name and both prices, then posts SaveLines, which carries custom
 * values only for visible fields. Prices pass through PriceOf and FormatPrice both when shown and
 * when saved.
 */
#include "modules/catalog/u_goods_edit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <cmath>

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

// The body height with no custom field shown; BuildGoodsCustomFields goes back to it when n is 0.
constexpr int kDesignHeight = 438;
// The button top with no custom field shown.
constexpr int kButtonsTop = 330;

// A price typed or listed, as a number: 0 when the text is none.
double PriceOf(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // "12.5" gives 12.5, while "abc", "" and any non-finite value give 0.
    return ok && std::isfinite(v) ? v : 0;
}

// An empty price box means 0; anything else must read as a number.
bool PriceTextOk(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    const double v = t.toDouble(&ok);
    // "" and " 3.5 " pass, "2l5" fails; PriceOf then reads an empty text as 0.
    return t.isEmpty() || (ok && std::isfinite(v));
}

// Shrinks a label's font until its caption fits its width (a custom field's title may be long).
void FitCaption(QLabel* label)
{
    QFont f = label->font();
    // Shrinks one pixel at a time, never below 12 px.
    while (f.pixelSize() > 12 && QFontMetrics(f).horizontalAdvance(label->text()) > label->width())
        f.setPixelSize(f.pixelSize() - 1);
    label->setFont(f);
    // A tooltip is added only when even 12 px is too wide.
    if (QFontMetrics(f).horizontalAdvance(label->text()) > label->width())
        label->setToolTip(label->text());
}

} // namespace

Tf_goods_edit::Tf_goods_edit(QWidget* owner)
    : TRecordEditForm(owner, "f_goods_edit", U("商品资料"), 637, kDesignHeight)
{
    struct Field
    {
        QLineEdit** edit;
        const char* name;
        const char* caption;
        int column; // 0 left, 1 right
        int top;
        int width;
    };
    const Field fields[] = {
        { &edt_code, "edt_code", "编码：", 0, 22, 220 },
        { &edt_name, "edt_name", "名称：", 1, 22, 220 },
        { &edt_spec, "edt_spec", "规格：", 0, 84, 220 },
        { &edt_unit, "edt_unit", "单位：", 1, 84, 220 },
        { &edt_category, "edt_category", "分类：", 0, 146, 220 },
        { &edt_barcode, "edt_barcode", "条码：", 1, 146, 220 },
        { &edt_cost, "edt_cost", "进价：", 0, 208, 220 },
        { &edt_sale, "edt_sale", "售价：", 1, 208, 220 },
        { &edt_remark, "edt_remark", "备注：", 0, 272, 526 },
    };
    for (const Field& f : fields) {
        // The label sits 2 px below its edit's top. The left column puts the label at x 16 and the
        // edit at 88; the right column uses 335 and 394.
        const QPoint labelPos(f.column == 0 ? 16 : 335, f.top + 2);
        const QRect editRect(f.column == 0 ? 88 : 394, f.top, f.width, 33);
        *f.edit = AddField(f.name, U(f.caption), labelPos, editRect);
    }
    edt_code->setPlaceholderText(U("留空自动生成"));
    for (QLineEdit* e : { edt_cost, edt_sale }) {
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setPlaceholderText("0.00");
    }
    btn_save->move(16, kButtonsTop);
    btn_cancel->move(358, kButtonsTop);
    connect(btn_save, &QAbstractButton::clicked, this, &Tf_goods_edit::btn_saveClick);
}

Tf_goods_edit::~Tf_goods_edit() = default;

bool Tf_goods_edit::ShowGoodsEditor(QWidget* owner, const qv::Json* item, const TExtFieldCfgArr& fields)
{
    // Held through a guard: the owner's window may go away while the dialog runs, taking the dialog with it.
    QPointer<Tf_goods_edit> dlg = new Tf_goods_edit(owner);
    dlg->Prepare(item, fields);
    qv::CentreOnMainForm(dlg, owner);
    // The guard is read after exec returns: if the owner destroyed the dialog meanwhile, the
    // result is false.
    const bool saved = dlg->exec() == QDialog::Accepted && dlg;
    // When the dialog is already gone, data() is null and the delete does nothing.
    delete dlg.data();
    return saved;
}

void Tf_goods_edit::Prepare(const qv::Json* item, const TExtFieldCfgArr& fields)
{
    // Stored first, because BuildGoodsCustomFields reads FItemFields.
    FItemFields = fields;
    BuildGoodsCustomFields();
    // SetRecord runs for a null item too, after the custom edits exist.
    SetRecord(item);
    if (!item) {
        setWindowTitle(U("新增商品"));
        return;
    }
    const std::pair<QLineEdit*, const char*> texts[] = {
        { edt_code, "code" },
        { edt_name, "name" },
        { edt_spec, "spec" },
        { edt_unit, "unit" },
        { edt_category, "category" },
        { edt_barcode, "barcode" },
        { edt_remark, "remark" },
    };
    for (const auto& t : texts)
        t.first->setText(QString::fromStdString(qv::JsonStr(*item, t.second, "")));
    // Normalised on load: a missing price shows as 0, and a text that is no number also shows as
    // 0, both in the price format.
    edt_cost->setText(qv::FormatPrice(PriceOf(QString::fromStdString(qv::JsonStr(*item, "cost_price", "0")))));
    edt_sale->setText(qv::FormatPrice(PriceOf(QString::fromStdString(qv::JsonStr(*item, "sale_price", "0")))));
    // Hidden fields have no edit, so their stored values are not shown.
    for (int k = 1; k <= 5; ++k) {
        if (QLineEdit* e = ExtEdit(k))
            e->setText(QString::fromStdString(qv::JsonStr(*item, "ext" + std::to_string(k), "")));
    }
    setWindowTitle(U("编辑商品"));
}

void Tf_goods_edit::BuildGoodsCustomFields()
{
    // Clears the edits of an earlier Prepare, so that Prepare can run more than once.
    for (QLineEdit*& e : FExtEdits) {
        delete e;
        e = nullptr;
    }
    // The prefix matches the captions that AddField makes for the custom fields, lab_ext1 to
    // lab_ext5.
    for (QLabel* l : pnl_body->findChildren<QLabel*>(QRegularExpression("^lab_ext"), Qt::FindDirectChildrenOnly))
        delete l;
    int n = 0;
    for (int k = 1; k <= 5; ++k) {
        const TExtFieldCfg& cfg = FItemFields[size_t(k - 1)];
        if (!cfg.Visible)
            continue;
        // Visible fields fill row by row, two to a row. With fields 1, 3 and 4 visible: n = 0 is
        // row 0 left at y 334, n = 1 is row 0 right, and n = 2 is row 1 left at y 396.
        const int row = n / 2, column = n % 2;
        const int y = 334 + 62 * row;
        const QString name = "ext" + QString::number(k);
        // The labels sit at x 16 or 310, the edits at 88 or 392, 2 px above the label and 38 px
        // high.
        QLineEdit* e = AddField("edt_" + name, cfg.Title + U("："), QPoint(16 + 294 * column, y),
            QRect(column == 0 ? 88 : 392, y - 2, 220, 38));
        e->setMaxLength(100);
        // Titles are the user's: the caption may use the room up to its edit.
        auto* label = pnl_body->findChild<QLabel*>("lab_" + name, Qt::FindDirectChildrenOnly);
        if (label) {
            // The caption stretches to 4 px short of its edit: a right-hand label at 310 before an
            // edit at 392 gets width 78.
            label->resize(e->x() - 4 - label->x(), label->height());
            FitCaption(label);
        }
        FExtEdits[size_t(k - 1)] = e;
        ++n;
    }
    // With nothing visible, the buttons and height go back to the design values.
    if (n == 0) {
        btn_save->move(16, kButtonsTop);
        btn_cancel->move(358, kButtonsTop);
        SetClientHeight(kDesignHeight);
        return;
    }
    // The buttons go one row below the last custom row: n = 3 gives 2 rows, so y is 334 + 124 =
    // 458 and the height is 458 + 58 plus the button height.
    const int y = 334 + 62 * ((n + 1) / 2);
    btn_save->move(16, y);
    btn_cancel->move(358, y);
    SetClientHeight(y + 58 + btn_save->height());
}

QStringList Tf_goods_edit::SaveLines() const
{
    QStringList lines { "s=Xgoods.save", "id=" + QString::number(FId), "code=" + Trimmed(edt_code),
        "name=" + Trimmed(edt_name), "spec=" + Trimmed(edt_spec), "unit=" + Trimmed(edt_unit),
        "category=" + Trimmed(edt_category), "barcode=" + Trimmed(edt_barcode),
        "cost=" + qv::FormatPrice(PriceOf(Trimmed(edt_cost))), "sale=" + qv::FormatPrice(PriceOf(Trimmed(edt_sale))),
        "remark=" + Trimmed(edt_remark) };
    // Hidden fields post no ext line at all.
    for (int k = 1; k <= 5; ++k) {
        if (const QLineEdit* e = ExtEdit(k))
            lines << "ext" + QString::number(k) + "=" + Trimmed(e);
    }
    lines << "status=" + QString::number(FStatus);
    return lines;
}

void Tf_goods_edit::btn_saveClick()
{
    // Stops a second post while one is still waiting for its reply.
    if (SaveInFlight() || !btn_save->isEnabled())
        return;
    // An FId of 0 means a new record, so the check is "add" for it and "edit" otherwise.
    if (!qv::CheckPermission("jc", FId == 0 ? "add" : "edit", this))
        return;
    if (Trimmed(edt_name).isEmpty()) {
        qv::ShowInfo(this, U("商品名称不能为空"));
        edt_name->setFocus();
        return;
    }
    // A mistyped price ("2l5") is not silently saved as 0.
    for (const auto& [edit, caption] : { std::pair { edt_cost, "进价" }, std::pair { edt_sale, "售价" } }) {
        // The first bad price found gets the message; its text is selected so the next keystroke
        // replaces it.
        if (!PriceTextOk(edit->text())) {
            qv::ShowInfo(this, U(caption) + U("必须是数字"));
            edit->setFocus();
            edit->selectAll();
            return;
        }
    }
    // The token, time and tick lines always go after the record's lines.
    PostSave(SaveLines() << ApiTokenParam() << ApiTimeParam() << ApiTickParam());
}
