/*
 * The company picker on TPickDialog: its setup names the "Xjcom.pick" action, the caption, the
 * nothing-chosen message and a cancel width of 180. RowTexts fills the three columns from name,
 * contact and phone.
 */
#include "modules/catalog/u_companypick.h"

using qv::Json;

Tf_companypick::Tf_companypick(QWidget* parent)
    : TPickDialog({ "f_companypick", "选择往来单位", "Xjcom.pick", "请先选择往来单位", 180 }, parent)
{
    SetColumns(
        { QString::fromUtf8("名称"), QString::fromUtf8("联系人"), QString::fromUtf8("电话") }, { 260, 140, 196 });
}

QStringList Tf_companypick::RowTexts(const Json& company) const
{
    QStringList cols;
    for (const char* k : { "name", "contact", "phone" })
        cols << QString::fromStdString(qv::JsonStr(company, k));
    return cols;
}
