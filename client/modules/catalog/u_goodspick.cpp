/*
 * The goods picker built on TPickDialog. Execute fixes whether the pick is for a purchase,
 * rebuilds the columns from that flag and the visible custom fields, then runs the dialog.
 * RowTexts fills each row from the same flag and the keys the columns recorded, so cells match
 * titles.
 */
#include "modules/catalog/u_goodspick.h"

#include "app/u_data.h"
#include "modules/bill/billlines.h"

using qv::Json;

Tf_goodspick::Tf_goodspick(QWidget* parent)
    : TPickDialog({ "f_goodspick", "选择商品", "Xgoods.pick", "请先选择商品", 116 }, parent)
{
}

std::unique_ptr<Json> Tf_goodspick::Execute(QWidget* owner, bool purchase, const TExtFieldCfgArr& itemFields)
{
    // Set before the columns are built: the price column's title and every row's price member both
    // read this flag.
    FPurchase = purchase;
    SetupGoodsPickColumns(itemFields);
    return Run(owner);
}

void Tf_goodspick::SetupGoodsPickColumns(const TExtFieldCfgArr& fields)
{
    QStringList titles = { QString::fromUtf8("编码"), QString::fromUtf8("名称"), QString::fromUtf8("规格"),
        QString::fromUtf8(FPurchase ? "进价" : "售价") };
    QList<int> widths = { 110, 200, 90, 80 };
    FExtKeys.clear();
    // Only visible fields add a column, and FExtKeys keeps their keys in the same order; if only
    // fields[1] and fields[3] are visible, the keys are "ext2" and "ext4".
    for (int i = 0; i < 5; ++i) {
        if (!fields[i].Visible)
            continue;
        FExtKeys.push_back("ext" + std::to_string(i + 1));
        const QString t = fields[i].Title.trimmed();
        titles << (t.isEmpty() ? QString::fromUtf8("自定义%1").arg(i + 1) : t);
        widths << 110;
    }
    SetColumns(titles, widths);
}

QStringList Tf_goodspick::RowTexts(const Json& goods) const
{
    QStringList cols;
    for (const char* k : { "code", "name", "spec" })
        cols << QString::fromStdString(qv::JsonStr(goods, k));
    cols << qv::FormatPrice(qv::bill::LineNumber(goods, FPurchase ? "cost_price" : "sale_price"));
    for (const auto& k : FExtKeys)
        cols << QString::fromStdString(qv::JsonStr(goods, k));
    return cols;
}
