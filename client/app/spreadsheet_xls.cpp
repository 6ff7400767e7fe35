// .xls reading: BIFF8 from the records (spreadsheet_xlsread.cpp), the older formats through FreeXL. FreeXL
// gives formula and boolean cells no value and misreads texts spread over CONTINUE records, so it only reads
// what the own reader does not: Excel 5/95 workbooks and before.
#include <freexl.h>

#include <QFile>

#include "app/spreadsheet_formats.h"

namespace qv::sheetio {

namespace {

// freexl_close is due after every freexl_open, failed ones too.
class XlsHandle
{
public:
    ~XlsHandle()
    {
        if (h)
            freexl_close(h);
    }
    const void* h = nullptr;
};

QString OpenFailure(int rc)
{
    switch (rc) {
    case FREEXL_FILE_NOT_FOUND:
        return MsgCannotOpen();
    case FREEXL_INSUFFICIENT_MEMORY:
        return MsgTooLarge();
    default:
        return MsgDamaged();
    }
}

} // namespace

bool ReadXls(const QString& path, SheetData& out, QString* error)
{
    out.clear();
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return fail(MsgCannotOpen());
        if (f.size() > kMaxFileBytes)
            return fail(MsgTooLarge());
        const BiffResult r = ReadBiff8(f.readAll(), out, error);
        if (r != BiffResult::NotBiff8)
            return r == BiffResult::Done;
        out.clear();
    }
    XlsHandle xls;
    const int rc = freexl_open(QFile::encodeName(path).constData(), &xls.h);
    if (rc != FREEXL_OK)
        return fail(OpenFailure(rc));
    // FreeXL can answer OK without a workbook, e.g. for a text cell spread over more than two records.
    unsigned int info = 0;
    if (!xls.h || freexl_get_info(xls.h, FREEXL_BIFF_SHEET_COUNT, &info) != FREEXL_OK)
        return fail(MsgDamaged());
    if (info == 0)
        return true; // no worksheet, no data
    unsigned int password = 0;
    if (freexl_get_info(xls.h, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED)
        return fail(MsgEncrypted());
    if (freexl_select_active_worksheet(xls.h, 0) != FREEXL_OK)
        return fail(MsgDamaged());
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(xls.h, &rows, &cols) != FREEXL_OK)
        return fail(MsgDamaged());
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(xls.h, r, c, &v) != FREEXL_OK)
                continue;
            QString text;
            switch (v.type) {
            case FREEXL_CELL_INT:
                text = QString::number(v.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                text = NumberText(v.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                text = v.value.text_value ? QString::fromUtf8(v.value.text_value) : QString();
                break;
            default:
                break;
            }
            if (text.isEmpty())
                continue;
            out.set(int(r), int(c), text);
            if (out.cellCount() > kMaxCells)
                return fail(MsgTooLarge());
        }
    }
    return true;
}

} // namespace qv::sheetio
