/*
 * Builds and runs the table item's editor dialog. BuildTableEditorRows turns the item's column
 * settings and the first element of its bound data array into grid rows. LoadItem shows those rows
 * in GridColumns and records the whole dialog as a State. On OK, BtnOkClick compares the current
 * State with that record and writes nothing when they match. Otherwise RowsToWrite trims the grid
 * to the table's own columns plus the data columns up to the last changed one, and
 * ApplyTableEditorRows turns those rows into Columns, Cols, Rows and WMM. The three check box
 * columns travel as "1"/"0" strings through CellText and SetCellText, so rows compare as plain
 * values.
 */
#include "templates/template_table_editor_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "templates/template_binding.h"
#include "templates/template_printing.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// Indexed by the stored Alignment value: 0 left, 1 right, 2 centred, the same mapping AlignValue
// reads back.
const char* const kAlignTexts[] = { "左对齐", "右对齐", "居中" };

// Any value outside 0..2 is shown as centred; for example, 7 gives the third text.
QString AlignText(int alignment)
{
    return U(kAlignTexts[alignment >= 0 && alignment <= 2 ? alignment : 2]);
}

// Reverses AlignText for its three texts; any other text, empty included, gives 0 (left).
int AlignValue(const QString& text)
{
    if (text == U("右对齐"))
        return 1;
    if (text == U("居中"))
        return 2;
    return 0;
}

// Parses after trimming, so " 25 " gives 25; empty or non-numeric text, or a number beyond int
// range, gives def.
int IntOr(const QString& text, int def)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : def;
}

// Pick lists in the grid: the data's field names (any text may still be typed) and the three alignments.
class PickListDelegate : public QStyledItemDelegate
{
public:
    PickListDelegate(const QStringList& items, bool editable, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_items(items)
        , m_editable(editable)
    {
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* cmb = new QComboBox(parent);
        cmb->setEditable(m_editable);
        cmb->setInsertPolicy(QComboBox::NoInsert);
        cmb->addItems(m_items);
        return cmb;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* cmb = static_cast<QComboBox*>(editor);
        const QString text = index.data(Qt::EditRole).toString();
        // findText gives -1 for a value not in the list, which leaves the combo with no selection;
        // an editable combo then gets the text back as its edit text, so a field name typed
        // earlier is kept.
        const int at = cmb->findText(text);
        cmb->setCurrentIndex(at);
        if (m_editable)
            cmb->setEditText(text);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        // For an editable combo currentText is the edit text, so a typed name is written as typed.
        model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
    }

private:
    QStringList m_items;
    bool m_editable;
};

} // namespace

namespace qv::editors {

TableEditorRows BuildTableEditorRows(const TTableItem& table, const Json* data)
{
    TableEditorRows out;
    // n counts the grid rows and own the leading rows that belong to the table; both start from
    // Cols.
    int n = table.Cols;
    const Json* header = nullptr;
    const Json* rowObject = nullptr;
    if (data && !table.TableDataBinding.isEmpty()) {
        const Json* a = FindPath(*data, table.TableDataBinding.toStdString());
        // Only a non-empty array gives a first row to inspect; its shape decides between a header
        // row (array) and a row object whose keys are field names, and any other element type adds
        // no columns.
        if (a && a->is_array() && !a->empty()) {
            const Json& first = (*a)[0];
            if (first.is_array())
                header = &first;
            else if (first.is_object())
                rowObject = &first;
            if (header || rowObject)
                n = std::max<long long>(n, std::min<size_t>(first.size(), tplclamp::kColsMax));
        }
    }
    // The table already prints its Cols, its settings and every cell of a header row.
    int own = std::max<int>(table.Cols, static_cast<int>(table.Columns.size()));
    if (header)
        own = std::max<int>(own, static_cast<int>(std::min<size_t>(header->size(), tplclamp::kColsMax)));
    // Example: Cols 3, two column settings and a row object with five keys give n 5 and own 3, so
    // grid rows 3 and 4 are data-only columns; the clamp keeps tableRows within 1..n.
    n = std::max<int>(n, static_cast<int>(table.Columns.size()));
    n = std::clamp(n, 1, tplclamp::kColsMax);
    out.tableRows = std::clamp(own, 1, n);
    // Field names follow the row object's iteration order, which also pairs them with grid rows by
    // position for the title fallback below.
    if (rowObject)
        for (auto it = rowObject->begin(); it != rowObject->end(); ++it)
            out.fields << QString::fromStdString(it.key());

    for (int i = 0; i < n; ++i) {
        TableColumnRow row;
        const bool has = i < static_cast<int>(table.Columns.size());
        // Title order: the header cell, then the stored column title, then the row object's field
        // name at the same position.
        if (header && i < static_cast<int>(header->size())) {
            try {
                row.title = BindingValueText((*header)[static_cast<size_t>(i)]);
            } catch (const std::exception&) {
                row.title.clear(); // a header cell without text offers no title
            }
        }
        if (row.title.isEmpty() && has)
            row.title = table.Columns[i].Title;
        if (row.title.isEmpty() && i < out.fields.size())
            row.title = out.fields[i];
        if (has) {
            const TTableColumn& c = table.Columns[i];
            row.field = c.FieldName;
            row.width = QString::number(c.WidthMM);
            row.align = AlignText(c.Alignment);
            row.summary = c.NeedSummary;
            row.hidden = !c.Visible;
            row.rmb = c.NeedRMB;
        } else {
            // A column the table does not have yet starts centred, with the struct's default width
            // "0".
            row.align = AlignText(2);
        }
        // An empty field is taken from the title: with a row object only when the title is one of
        // its keys, so no field name is made up; with a header row or no data the title itself
        // becomes the field.
        if (row.field.isEmpty()) {
            if (rowObject) {
                if (rowObject->contains(row.title.toStdString()))
                    row.field = row.title;
            } else {
                row.field = row.title;
            }
        }
        out.rows.push_back(row);
    }
    return out;
}

std::vector<TableColumnRow> RowsToWrite(const TableEditorRows& loaded, const std::vector<TableColumnRow>& now)
{
    // keep starts at the table's own rows (at least one, never more than the grid holds) and grows
    // to cover each later row that differs from the loaded one or was not loaded. Example:
    // tableRows 3 and five grid rows; only row 4 changed gives 5, only row 3 changed gives 4, none
    // changed gives 3.
    size_t keep = std::min<size_t>(static_cast<size_t>(std::max(1, loaded.tableRows)), now.size());
    for (size_t i = keep; i < now.size(); ++i)
        if (i >= loaded.rows.size() || now[i] != loaded.rows[i])
            keep = i + 1;
    return std::vector<TableColumnRow>(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(keep));
}

void ApplyTableEditorRows(TTableItem& table, const QString& rowsText, const std::vector<TableColumnRow>& rows)
{
    // Rows text that is not a number counts as 1.
    table.Rows = std::clamp(IntOr(rowsText, 1), 1, tplclamp::kRowsMax);
    // An empty list still leaves Cols at 1 with no Columns; grid rows beyond kColsMax are dropped.
    const int n = std::min<int>(static_cast<int>(rows.size()), tplclamp::kColsMax);
    table.Cols = std::max(1, n);
    table.Columns.clear();
    for (int i = 0; i < n; ++i) {
        const TableColumnRow& r = rows[i];
        TTableColumn c;
        c.Title = r.title;
        c.FieldName = r.field;
        // An empty or non-numeric width counts as 0 before the clamp.
        c.WidthMM = std::clamp(IntOr(r.width, 0), tplclamp::kSizeMin, tplclamp::kSizeMax);
        c.Alignment = AlignValue(r.align);
        c.NeedSummary = r.summary;
        c.Visible = !r.hidden;
        c.NeedRMB = r.rmb;
        // TabIndex follows grid position, since column settings go by position.
        c.TabIndex = i;
        table.Columns.push_back(c);
    }
    // Only visible columns count: positive widths are summed, and any other width marks an
    // automatic column.
    int sum = 0;
    bool anyAuto = false;
    for (const TTableColumn& c : table.Columns) {
        if (!c.Visible)
            continue;
        if (c.WidthMM > 0)
            sum += c.WidthMM;
        else
            anyAuto = true;
    }
    // Example: visible widths 30 and 40 with no automatic column set WMM to 70 even if it was 100;
    // with an automatic column WMM is only raised, so 50 becomes 70 and 100 stays.
    if (!anyAuto && sum > 0)
        table.WMM = std::min(sum, tplclamp::kSizeMax);
    else if (table.WMM < sum)
        table.WMM = std::min(sum, tplclamp::kSizeMax);
}

} // namespace qv::editors

// The field column's pick list depends on the data, so it is attached in LoadItem rather than
// here.
TFormTableEdit::TFormTableEdit(QWidget* parent)
    : QDialog(parent)
{
    qv::editors::SetupEditorDialog(this, "FormTableEdit", U("表格属性设置"), 611, 633);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(U("行数:"), this));
    EdRows = new QLineEdit(this);
    EdRows->setObjectName("EdRows");
    EdRows->setFixedWidth(80);
    top->addWidget(EdRows);
    top->addSpacing(16);
    ChkFillEmptyRows = new QCheckBox(U("不足行补空行"), this);
    ChkFillEmptyRows->setObjectName("ChkFillEmptyRows");
    top->addWidget(ChkFillEmptyRows);
    ChkWrap = new QCheckBox(U("自动换行"), this);
    ChkWrap->setObjectName("ChkWrap");
    top->addWidget(ChkWrap);
    top->addStretch(1);
    v->addLayout(top);

    auto* tabs = new QTabWidget(this);
    tabs->setObjectName("PageControl1");
    auto* page = new QWidget(tabs);
    auto* pv = new QVBoxLayout(page);
    pv->setContentsMargins(4, 4, 4, 4);
    GridColumns = new QTableWidget(0, gcCount, page);
    GridColumns->setObjectName("GridColumns");
    GridColumns->setHorizontalHeaderLabels(
        { U("列名"), U("字段"), U("宽度(mm)"), U("对齐方式"), U("合计"), U("隐藏"), U("人民币大写") });
    GridColumns->setEditTriggers(QAbstractItemView::AllEditTriggers);
    GridColumns->setSelectionMode(QAbstractItemView::SingleSelection);
    GridColumns->verticalHeader()->setVisible(false);
    GridColumns->verticalHeader()->setDefaultSectionSize(30);
    // Seven columns in 611 pixels: the grid and its header use a smaller face than the dialog.
    QFont small = font();
    small.setPixelSize(15);
    GridColumns->setFont(small);
    GridColumns->horizontalHeader()->setFont(small);
    GridColumns->horizontalHeader()->setStretchLastSection(true);
    // Widths follow the enum order of the seven grid columns; the last section also stretches into
    // any space left.
    const int widths[gcCount] = { 96, 96, 78, 78, 46, 46, 84 };
    for (int c = 0; c < gcCount; ++c)
        GridColumns->setColumnWidth(c, widths[c]);
    // Alignment is picked, not typed: the non-editable delegate offers exactly the texts
    // AlignValue knows.
    GridColumns->setItemDelegateForColumn(
        gcAlign, new PickListDelegate({ U("左对齐"), U("右对齐"), U("居中") }, false, GridColumns));
    pv->addWidget(GridColumns);
    tabs->addTab(page, U("列属性设置"));
    v->addWidget(tabs, 1);

    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(new QLabel(U("字体:"), this));
    CmbFontName = new QComboBox(this);
    CmbFontName->setObjectName("CmbFontName");
    CmbFontName->setEditable(false);
    fontRow->addWidget(CmbFontName, 1);
    fontRow->addWidget(new QLabel(U("字号:"), this));
    EdFontSize = new QLineEdit(this);
    EdFontSize->setObjectName("EdFontSize");
    EdFontSize->setFixedWidth(60);
    fontRow->addWidget(EdFontSize);
    fontRow->addWidget(new QLabel(U("颜色:"), this));
    ColorButton1 = new TColorButton(this);
    ColorButton1->setObjectName("ColorButton1");
    fontRow->addWidget(ColorButton1);
    v->addLayout(fontRow);

    auto* style = new QGroupBox(U("样式"), this);
    style->setObjectName("GrpStyle");
    auto* sh = new QHBoxLayout(style);
    ChkBold = new QCheckBox(U("加粗"), style);
    ChkBold->setObjectName("ChkBold");
    ChkItalic = new QCheckBox(U("斜体"), style);
    ChkItalic->setObjectName("ChkItalic");
    sh->addWidget(ChkBold);
    sh->addWidget(ChkItalic);
    sh->addStretch(1);
    v->addWidget(style);
    v->addLayout(qv::editors::MakeOkCancel(this, BtnOk, BtnCancel));
    connect(BtnOk, &QPushButton::clicked, this, [this] { qv::RunGuarded(this, [this] { BtnOkClick(); }); });
}

int TFormTableEdit::ColumnRows() const
{
    return GridColumns->rowCount();
}

QString TFormTableEdit::CellText(int row, int col) const
{
    const QTableWidgetItem* it = GridColumns->item(row, col);
    // The check columns are the last three in the enum, so one comparison covers summary, hidden
    // and rmb; a missing item reads "0" there and empty text elsewhere.
    if (col >= gcSummary)
        return it && it->checkState() == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0");
    return it ? it->text() : QString();
}

void TFormTableEdit::SetCellText(int row, int col, const QString& text)
{
    QTableWidgetItem* it = GridColumns->item(row, col);
    if (!it) {
        it = new QTableWidgetItem;
        GridColumns->setItem(row, col, it);
    }
    // Check columns are checkable but carry no editable text; any text other than "1" leaves them
    // unchecked.
    if (col >= gcSummary) {
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        it->setCheckState(text == QLatin1String("1") ? Qt::Checked : Qt::Unchecked);
        return;
    }
    it->setText(text);
}

void TFormTableEdit::LoadItem(TTableItem* item, const qv::Json* data)
{
    FItem = item;
    // Without an item the grid keeps whatever it held and FLoadedState is not taken; BtnOkClick
    // then only closes.
    if (!item)
        return;
    const qv::editors::TableEditorRows built = qv::editors::BuildTableEditorRows(*item, data);
    // Kept for RowsToWrite, which needs tableRows and the rows as first shown.
    FLoaded = built;
    FFields = built.fields;
    // A new delegate on each load, because the field names depend on the data; it is parented to
    // the grid.
    GridColumns->setItemDelegateForColumn(gcField, new PickListDelegate(FFields, true, GridColumns));
    EdRows->setText(QString::number(item->Rows));
    GridColumns->setRowCount(static_cast<int>(built.rows.size()));
    for (int r = 0; r < static_cast<int>(built.rows.size()); ++r) {
        const qv::editors::TableColumnRow& row = built.rows[r];
        SetCellText(r, gcTitle, row.title);
        SetCellText(r, gcField, row.field);
        SetCellText(r, gcWidth, row.width);
        SetCellText(r, gcAlign, row.align);
        SetCellText(r, gcSummary, row.summary ? "1" : "0");
        SetCellText(r, gcHidden, row.hidden ? "1" : "0");
        SetCellText(r, gcRmb, row.rmb ? "1" : "0");
    }
    EdFontSize->setText(QString::number(item->FontSize));
    qv::editors::FillFontList(CmbFontName, item->FontName);
    ColorButton1->SetColor(item->FontColor);
    ChkBold->setChecked(item->FontStyle & fsBold);
    ChkItalic->setChecked(item->FontStyle & fsItalic);
    ChkWrap->setChecked(item->WordWrap);
    ChkFillEmptyRows->setChecked(item->FillEmptyRows);
    // Taken after every control is filled, so it records what the dialog shows (data-only columns
    // and normalised texts included) rather than the item itself.
    FLoadedState = CurrentState();
}

TFormTableEdit::State TFormTableEdit::CurrentState() const
{
    State s;
    // Reads through CellText, so untouched rows hold the same strings SetCellText was given and
    // compare equal to the loaded ones.
    for (int r = 0; r < GridColumns->rowCount(); ++r) {
        qv::editors::TableColumnRow row;
        row.title = CellText(r, gcTitle);
        row.field = CellText(r, gcField);
        row.width = CellText(r, gcWidth);
        row.align = CellText(r, gcAlign);
        row.summary = CellText(r, gcSummary) == QLatin1String("1");
        row.hidden = CellText(r, gcHidden) == QLatin1String("1");
        row.rmb = CellText(r, gcRmb) == QLatin1String("1");
        s.rows.push_back(row);
    }
    s.texts << EdRows->text() << CmbFontName->currentText() << EdFontSize->text();
    s.color = ColorButton1->Color();
    s.flags = (ChkBold->isChecked() ? 1 : 0) | (ChkItalic->isChecked() ? 2 : 0) | (ChkWrap->isChecked() ? 4 : 0)
        | (ChkFillEmptyRows->isChecked() ? 8 : 0);
    return s;
}

void TFormTableEdit::BtnOkClick()
{
    if (!FItem) {
        accept();
        return;
    }
    // A cell still being typed in counts: leaving the current cell commits its editor.
    GridColumns->setCurrentItem(nullptr);
    const State now = CurrentState();
    if (now == FLoadedState) {
        accept();
        return;
    }
    // Grid rows past the table's own are written only up to the last changed one, so opening and
    // confirming does not add the data's extra columns to the table.
    const std::vector<qv::editors::TableColumnRow> rows = qv::editors::RowsToWrite(FLoaded, now.rows);
    qv::editors::ApplyTableEditorRows(*FItem, EdRows->text(), rows);
    bool ok = false;
    const int size = EdFontSize->text().trimmed().toInt(&ok);
    // A size that is not a number becomes 12; others are clamped to kFontMin..kFontMax.
    FItem->FontSize = ok ? std::clamp(size, tplclamp::kFontMin, tplclamp::kFontMax) : 12;
    FItem->FontName = qv::editors::ChosenFont(CmbFontName);
    FItem->FontColor = ColorButton1->Color();
    // Only the bold and italic bits are rebuilt from the check boxes.
    FItem->FontStyle = (ChkBold->isChecked() ? fsBold : 0) | (ChkItalic->isChecked() ? fsItalic : 0);
    FItem->WordWrap = ChkWrap->isChecked();
    FItem->FillEmptyRows = ChkFillEmptyRows->isChecked();
    accept();
}
