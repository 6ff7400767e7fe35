/*
 * The customers and suppliers list page, built on TPagedListPage: CompanySetup gives the base its
 * "Xjcom.page" action, captions and page-size function, and the constructor adds the add, edit and
 * delete buttons, an import menu entry and five grid columns. Each non-spontaneous showing goes
 * back to page 1 and reloads. Editing works on a copy of the current row, and a save or an import
 * reloads the list. Deletion goes through DeleteCurrentRow with a confirmation text and
 * "Xjcom.del" lines.
 */
#include "modules/catalog/u_company.h"

#include <QShowEvent>

#include "app/msgbox.h"
#include "app/palette.h"
#include "app/u_data.h"
#include "controls/listgrid.h"
#include "controls/mybtnpop.h"
#include "controls/myspbutton.h"
#include "modules/catalog/u_company_edit.h"
#include "modules/catalog/u_import.h"

namespace {

// The captions in this file are UTF-8 literals, and QString's const char* conversion does not go
// through this decoding.
QString U(const char* s)
{
    return QString::fromUtf8(s);
}

// The setup's layoutSection and GridLayoutIni both use this one section, so the base and the grid
// read the same stored layout.
const char* kSection = "gridsetcompany";

TPagedListPage::Setup CompanySetup()
{
    TPagedListPage::Setup s;
    s.list.action = "Xjcom.page";
    s.list.countNoun = U(" 个单位");
    s.list.failMessage = U("加载往来单位失败");
    // A function rather than a number, so the rows-per-page setting is read each time the list
    // asks for it, not once here.
    s.list.pageSize = [] { return Tf_company::CompanyPageSize(); };
    s.layoutSection = kSection;
    s.gridName = "grid_company";
    s.title = U("往来单位");
    s.keywordHint = U("名称 / 联系人 / 电话");
    s.countDesign = U("共 0 个单位");
    return s;
}

} // namespace

Tf_company::Tf_company(QWidget* owner)
    : TPagedListPage(owner, CompanySetup())
{
    setObjectName("f_company");
    setWindowTitle(U("往来单位"));

    btn_add = AddToolbarButton("btn_add", U("增 加"), qv::pal::ButtonPrimary);
    btn_edit = AddToolbarButton("btn_edit", U("修 改"), qv::pal::ButtonPrimary);
    btn_del = AddToolbarButton("btn_del", U("删 除"), qv::pal::ButtonPrimary);
    connect(btn_add, &QAbstractButton::clicked, this, &Tf_company::btn_addClick);
    connect(btn_edit, &QAbstractButton::clicked, this, &Tf_company::btn_editClick);
    connect(btn_del, &QAbstractButton::clicked, this, &Tf_company::btn_delClick);

    AddExportItem(U("导出为Excel文件"), [] { return U("往来单位"); });
    MybtnPoP1->Items()->Add(U("从Excel导入数据"), [this] { ImportItemClick(); });

    SetupCompanyGrid();
    // The row index is dropped: the handler reads the list's current row instead.
    connect(grid(), &TListGrid::rowDoubleClicked, this, [this](int) { grid_companyDblClick(); });
    SetupStandaloneTitle();
}

Tf_company::~Tf_company() = default;

int Tf_company::CompanyPageSize()
{
    return qv::PerPageOr(40);
}

void Tf_company::SetupCompanyGrid()
{
    grid()->setColumns({
        TGridColumn::text("name", U("名称"), 300),
        TGridColumn::text("contact", U("联系人"), 110),
        TGridColumn::text("phone", U("电话"), 140),
        TGridColumn::text("address", U("地址"), 260),
        TGridColumn::text("remark", U("备注"), 200),
    });
    // Comes after setColumns, because the stored layout can only be applied to columns that
    // already exist.
    GridLayoutIni(grid(), kSection, true);
}

void Tf_company::showEvent(QShowEvent* ev)
{
    TPagedListPage::showEvent(ev);
    // Restoring the main window is no new showing of the page.
    if (!ev->spontaneous())
        FormShow();
}

void Tf_company::FormShow()
{
    // The page is set before the load, so every showing starts from page 1 whatever page was open
    // before.
    list()->setPage(1);
    LoadCompanyPage();
}

void Tf_company::ImportItemClick()
{
    ImportCompaniesFromExcel(this, [this] {
        list()->setPage(1);
        LoadCompanyPage();
    });
}

void Tf_company::LoadCompanyPage()
{
    // Loads whatever page and keyword the list currently holds; callers set the page first when
    // they want page 1.
    list()->Load();
}

int Tf_company::SelectedCompanyIndex() const
{
    return list()->currentIndex();
}

const qv::Json* Tf_company::SelectedCompanyItem() const
{
    // The pointer goes into the rows of the last reply and holds only until the next page reply
    // replaces them.
    return list()->currentRow();
}

bool Tf_company::ExecCompanyEditor(const qv::Json* item)
{
    return Tf_company_edit::ShowCompanyEditor(this, item);
}

void Tf_company::OpenCompanyEditor(const qv::Json* item)
{
    // Only "view" or "add" is checked here. Changing an entry is checked as "edit" by the editor
    // when it saves.
    if (!qv::CheckPermission("jc", item ? "view" : "add", this))
        return;
    // A copy: a page reply arriving while the dialog is open replaces the rows.
    const qv::Json copy = item ? *item : qv::Json();
    // Only a save reloads; a cancelled editor leaves the list and its current row as they were.
    if (ExecCompanyEditor(item ? &copy : nullptr))
        LoadCompanyPage();
}

void Tf_company::btn_addClick()
{
    OpenCompanyEditor(nullptr);
}

void Tf_company::btn_editClick()
{
    const qv::Json* row = SelectedCompanyItem();
    if (!row) {
        qv::ShowInfo(this, U("请先选择要修改的单位"));
        return;
    }
    OpenCompanyEditor(row);
}

void Tf_company::grid_companyDblClick()
{
    // Without a current row a double-click does nothing, whereas the edit button says that nothing
    // is chosen.
    if (const qv::Json* row = SelectedCompanyItem())
        OpenCompanyEditor(row);
}

void Tf_company::btn_delClick()
{
    // In order: the button, the permission area, the no-selection message, the confirmation text,
    // the request lines, and the reply handler.
    DeleteCurrentRow({ btn_del, "jc", U("请先选择要删除的单位"),
        [](const qv::Json& row) {
            return U("确定删除单位“") + QString::fromStdString(qv::JsonStr(row, "name", ""))
                + U("”吗？已发生业务仍保留历史记录。");
        },
        [](const qv::Json& row) {
            // A row without "id" posts id=0.
            return QStringList { "s=Xjcom.del", "id=" + QString::fromStdString(qv::JsonStr(row, "id", "0")) };
        },
        [this](const QString& reply) { OnCompanyDelReply(reply); } });
}

void Tf_company::OnCompanyDelReply(const QString& reply)
{
    // The failure caption and the reload are handed to ShowDeleteReply, which decides from the
    // reply which of them applies.
    ShowDeleteReply(btn_del, reply, U("操作失败"), [this] { LoadCompanyPage(); });
}
