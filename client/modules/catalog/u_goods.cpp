/*
 * The goods list page, built on TPagedListPage with a fixed 40 rows per page. The constructor adds
 * the purchase-in switch, the add, edit and delete buttons, and an import entry. It routes reply
 * rows through GoodsGridRows and builds eight fixed columns plus five custom-field columns. Each
 * non-spontaneous showing goes to page 1, reads the switch from the settings, loads the page and
 * asks for the line custom-field settings; their arrival retitles the custom columns and shows or
 * hides them. FItemFields is shared with the editor and the importer.
 */
#include "modules/catalog/u_goods.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QSignalBlocker>
#include <cmath>

#include "app/msgbox.h"
#include "app/palette.h"
#include "app/u_data.h"
#include "controls/listgrid.h"
#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "modules/catalog/u_goods_edit.h"
#include "modules/catalog/u_import.h"
#include "modules/common/linefieldsrequest.h"

namespace {

QString U(const char* s)
{
    return QString::fromUtf8(s);
}

const char* kSection = "gridsetgoods";

TPagedListPage::Setup GoodsSetup()
{
    TPagedListPage::Setup s;
    s.list.action = "Xgoods.page";
    s.list.countNoun = U(" 条商品");
    s.list.failMessage = U("加载商品列表失败");
    // Unlike the company page, this ignores the rows-per-page setting.
    s.list.pageSize = [] { return Tf_goods::GoodsPageSize; };
    s.layoutSection = kSection;
    s.gridName = "grid_goods";
    s.title = U("商品资料");
    s.keywordHint = U("名称 / 编码 / 条码，回车查询");
    s.countDesign = U("共 0 条商品");
    return s;
}

// i counts from 0: i = 0 gives "自定义1", i = 4 gives "自定义5".
QString DefaultExtTitle(int i)
{
    return U("自定义") + QString::number(i + 1);
}

} // namespace

Tf_goods::Tf_goods(QWidget* owner)
    : TPagedListPage(owner, GoodsSetup())
{
    setObjectName("f_goods");
    setWindowTitle(U("商品资料管理"));

    // Left of the title's end so that the switch starts where the form puts it (left 176).
    L_title->setMinimumWidth(148);
    ck_rkgoodset = new QCheckBox(U("入库商品自动添加到商品资料"), pnl_toolbar);
    ck_rkgoodset->setObjectName("ck_rkgoodset");
    ck_rkgoodset->setFixedSize(281, 31);
    // Only when the toolbar's layout is a QHBoxLayout does the switch go in just after the title.
    if (auto* tb = qobject_cast<QHBoxLayout*>(pnl_toolbar->layout()))
        tb->insertWidget(tb->indexOf(L_title) + 1, ck_rkgoodset);
    // Only the user's click writes the setting; showing the stored state does not.
    connect(ck_rkgoodset, &QCheckBox::clicked, this, &Tf_goods::ck_rkgoodsetClick);

    btn_new = AddToolbarButton("btn_new", U("增 加"), qv::pal::ButtonPrimary);
    btn_edit = AddToolbarButton("btn_edit", U("修 改"), qv::pal::ButtonPrimary);
    btn_del = AddToolbarButton("btn_del", U("删 除"), qv::pal::ButtonPrimary);
    connect(btn_new, &QAbstractButton::clicked, this, &Tf_goods::btn_newClick);
    connect(btn_edit, &QAbstractButton::clicked, this, &Tf_goods::btn_editClick);
    connect(btn_del, &QAbstractButton::clicked, this, &Tf_goods::btn_delClick);

    // The list's gridRows hook becomes GoodsGridRows, which rewrites the two price members of each
    // row.
    list()->gridRows = [](const qv::Json& rows) { return GoodsGridRows(rows); };

    AddExportItem(U("导出为Excel文件"), [] { return U("商品资料"); });
    MybtnPoP1->Items()->Add(U("从Excel导入数据"), [this] { ImportItemClick(); });

    // Must come before SetupGoodsGrid, whose ApplyGoodsFieldColumns reads FItemFields.
    InitGoodsFieldDefaults();
    SetupGoodsGrid();
    connect(grid(), &TListGrid::rowDoubleClicked, this, [this](int) { grid_goodsDblClick(); });
    SetupStandaloneTitle();
}

Tf_goods::~Tf_goods() = default;

void Tf_goods::InitGoodsFieldDefaults()
{
    // Until the settings reply arrives, all five fields are visible under their default titles.
    for (int i = 0; i < 5; ++i)
        FItemFields[size_t(i)] = TExtFieldCfg { true, DefaultExtTitle(i) };
}

void Tf_goods::SetupGoodsGrid()
{
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    QVector<TGridColumn> cols {
        TGridColumn::text("code", U("编码"), 100),
        TGridColumn::text("name", U("名称"), 170),
        TGridColumn::text("spec", U("规格"), 90),
        TGridColumn::text("unit", U("单位"), 55),
        TGridColumn::text("category", U("分类"), 70),
        // Wide enough for a 13-digit barcode in the grid's font.
        TGridColumn::text("barcode", U("条码"), 130),
        TGridColumn::text("cost_price", U("进价"), 90).aligned(right),
        TGridColumn::text("sale_price", U("售价"), 90).aligned(right),
    };
    for (int i = 0; i < 5; ++i) {
        // With eight fixed columns, ext1 to ext5 land at columns 8 to 12; later calls find them
        // through these indexes.
        FExtColumns[i] = int(cols.size());
        cols.push_back(TGridColumn::text("ext" + QString::number(i + 1), DefaultExtTitle(i), 110));
    }
    grid()->setColumns(cols);
    GridLayoutIni(grid(), kSection, true);
    // Runs after the stored layout, so the field settings have the last word on the titles and
    // visibility of the custom columns.
    ApplyGoodsFieldColumns();
}

void Tf_goods::ApplyGoodsFieldColumns()
{
    for (int i = 0; i < 5; ++i) {
        const QString title = FItemFields[size_t(i)].Title.trimmed();
        // A blank or all-space title falls back, so for i = 2 a title of "  " shows "自定义3".
        grid()->setColumnTitle(FExtColumns[i], title.isEmpty() ? DefaultExtTitle(i) : title);
        grid()->setColumnVisible(FExtColumns[i], FItemFields[size_t(i)].Visible);
    }
}

qv::Json Tf_goods::GoodsGridRows(const qv::Json& rows)
{
    qv::Json out = qv::Json::array();
    // A reply that is no array gives an empty grid.
    if (!rows.is_array())
        return out;
    for (const qv::Json& r : rows) {
        // An entry that is no object becomes an empty object, so the row count still matches the
        // reply.
        qv::Json row = r.is_object() ? r : qv::Json::object();
        // The number is replaced by its formatted text, as a std::string.
        row["cost_price"] = qv::FormatPrice(qv::RowNumber(row, "cost_price")).toStdString();
        row["sale_price"] = qv::FormatPrice(qv::RowNumber(row, "sale_price")).toStdString();
        out.push_back(std::move(row));
    }
    return out;
}

void Tf_goods::showEvent(QShowEvent* ev)
{
    TPagedListPage::showEvent(ev);
    // Restoring the main window is no new showing of the page.
    if (!ev->spontaneous())
        FormShow();
}

void Tf_goods::FormShow()
{
    list()->setPage(1);
    IniFile* ini = SettingsIni();
    // Without a settings file the switch shows unchecked. setChecked does not emit clicked, so
    // showing the stored state writes nothing back.
    ck_rkgoodset->setChecked(ini && ini->ReadBool("myset", "rkgoodset", false));
    LoadGoodsPage();
    // Requested on every showing, so field changes made elsewhere reach the columns.
    LoadGoodsFieldSettings();
}

void Tf_goods::ck_rkgoodsetClick()
{
    // Without a settings file the click is not stored.
    if (IniFile* ini = SettingsIni())
        ini->WriteBool("myset", "rkgoodset", ck_rkgoodset->isChecked());
}

void Tf_goods::ImportItemClick()
{
    // The importer gets the current custom-field settings. Its callback goes back to page 1 and
    // reloads.
    ImportGoodsFromExcel(this, FItemFields, [this] {
        list()->setPage(1);
        LoadGoodsPage();
    });
}

void Tf_goods::LoadGoodsPage()
{
    list()->Load();
}

void Tf_goods::LoadGoodsFieldSettings()
{
    // The sequence counter is handed over by address along with FItemFields. The callback
    // re-applies the column titles and visibility once the settings are filled in.
    RequestLineFields(this, &FFieldSeq, &FItemFields, [this] { ApplyGoodsFieldColumns(); });
}

int Tf_goods::SelectedGoodsIndex() const
{
    return list()->currentIndex();
}

const qv::Json* Tf_goods::SelectedGoodsItem() const
{
    return list()->currentRow();
}

bool Tf_goods::ExecGoodsEditor(const qv::Json* item)
{
    // The editor gets the same field settings as the grid, so it shows edits for the same visible
    // custom fields.
    return Tf_goods_edit::ShowGoodsEditor(this, item, FItemFields);
}

void Tf_goods::OpenGoodsEditor(const qv::Json* item)
{
    // Only "view" or "add" is checked here; the editor checks "edit" when it saves a change.
    if (!qv::CheckPermission("jc", item ? "view" : "add", this))
        return;
    // A copy: a page reply arriving while the dialog is open replaces the rows.
    const qv::Json copy = item ? *item : qv::Json();
    // Only a save reloads; a cancel leaves the list untouched.
    if (ExecGoodsEditor(item ? &copy : nullptr))
        LoadGoodsPage();
}

void Tf_goods::btn_newClick()
{
    OpenGoodsEditor(nullptr);
}

void Tf_goods::btn_editClick()
{
    const qv::Json* row = SelectedGoodsItem();
    if (!row) {
        qv::ShowInfo(this, U("请先选择要修改的商品"));
        return;
    }
    OpenGoodsEditor(row);
}

void Tf_goods::grid_goodsDblClick()
{
    // Without a current row a double-click does nothing, whereas the edit button says so.
    if (const qv::Json* row = SelectedGoodsItem())
        OpenGoodsEditor(row);
}

void Tf_goods::btn_delClick()
{
    // In order: the button, the permission area, the no-selection message, the confirmation text,
    // the request lines, and the reply handler.
    DeleteCurrentRow({ btn_del, "jc", U("请先选择要删除的商品"),
        [](const qv::Json& row) {
            return U("确定删除商品“") + QString::fromStdString(qv::JsonStr(row, "name", ""))
                + U("”吗？删除后单据中仍保留历史名称。");
        },
        [](const qv::Json& row) {
            // A row without "id" posts id=0.
            return QStringList { "s=Xgoods.del", "id=" + QString::fromStdString(qv::JsonStr(row, "id", "0")) };
        },
        [this](const QString& reply) { OnGoodsDelReply(reply); } });
}

void Tf_goods::OnGoodsDelReply(const QString& reply)
{
    // The failure caption and the reload are handed to ShowDeleteReply, which decides from the
    // reply which of them applies.
    ShowDeleteReply(btn_del, reply, U("操作失败"), [this] { LoadGoodsPage(); });
}
