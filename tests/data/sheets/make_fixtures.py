#!/usr/bin/python3
# Makes the sheet fixtures of this folder: openpyxl writes the .xlsx files, LibreOffice (soffice --headless)
# converts one of them to .xls and .xlsx as an office program saves them, and two more to .xls by way of
# .ods. Run once by hand; the tests read the committed files and need neither tool.
import datetime
import os
import shutil
import subprocess
import tempfile

import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))
LONG_A = ''.join('长文本内容%04d' % i for i in range(1000))  # 9 000 characters
LONG_B = ''.join('备注内容第%05d段' % i for i in range(1100))  # 12 100 characters


def goods_book(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = '商品'
    ws.append(['编码', '名称', '进价', '售价', '进货日期', '在售', '备注'])
    ws.append(['A001', '苹果', 10, '=C2*1.5', datetime.date(2024, 1, 15), True, '短备注'])
    ws.append(['A002', '梨', 4.2, '=C3*2', datetime.datetime(2024, 1, 15, 10, 30, 0), False, LONG_A])
    ws.append(['A003', '桃', 7, '=C4+1', datetime.date(1999, 12, 31), True, LONG_B])
    ws.append(['A004', '=B2&"汁"', 3, 5, None, None, None])
    for row in ws.iter_rows(min_row=2, min_col=5, max_col=5):
        row[0].number_format = 'yyyy-mm-dd'
    ws['E3'].number_format = 'yyyy-mm-dd hh:mm:ss'
    wb.save(path)


def text_formula_books(tmp):
    """Sheets whose names come from text formulas, saved once as .ods: LibreOffice keeps their text results
    there, but its .xls writer then stores each of them as the number 0 (numbers keep theirs)."""
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(['编码', '名称', '规格', '进价', '售价'])
    ws.append(['B001', '苹果', '大', 10, '=D2*1.5'])
    ws.append(['B002', '=CONCATENATE("鸭","梨")', '中', 4.2, '=ROUND(D3/3,2)'])
    ws.append(['B003', '=A3&"号"', '=UPPER("xl")', 7, 8])
    ws.append(['B004', '=IF(D5>1,"大桃","小桃")', '=TEXT(D5,"000")', 3, '=D5+1'])
    for i in range(6, 9):  # filled down: one shared formula
        ws.append(['B%03d' % (i - 1), '="货"&A%d' % i, '', i, '=D%d*2' % i])
    wb.save(os.path.join(tmp, 'ods_goods.xlsx'))

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(['往来单位名称', '联系人', '电话'])
    ws.append(['华东商贸', '张三', '138'])
    ws.append(['=CONCATENATE("华南","五金")', '李四', '139'])
    ws.append(['="华北"&"建材"', '王五', '137'])
    wb.save(os.path.join(tmp, 'ods_companies.xlsx'))

    # Text formulas only as one formula filled down (stored once, as a shared formula), numbers beside them.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(['编码', '名称', '进价', '售价'])
    for i in range(2, 6):
        ws.append(['C%03d' % i, '="货"&A%d' % i, i, '=C%d*2' % i])
    wb.save(os.path.join(tmp, 'ods_filled.xlsx'))

    # Number formulas only: they keep their results.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.append(['编码', '名称', '进价', '售价', '数量'])
    ws.append(['N001', '苹果', 10, '=C2*1.5', '=LEN(B2)'])
    ws.append(['N002', '梨', 4, '=IF(C3>1,1,2)', '=ROUND(C3/3,2)'])
    for i in range(4, 7):
        ws.append(['N%03d' % i, '桃', i, '=C%d*2' % i, '=SUM(C2:C%d)' % i])
    wb.save(os.path.join(tmp, 'ods_numbers.xlsx'))


def convert(tmp, fmt, src, outdir):
    subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + tmp + '/profile',
                    '--convert-to', fmt, '--outdir', outdir, src], check=True)


def main():
    # openpyxl alone: dates and booleans with their formats, formulas saved without results.
    goods_book(os.path.join(HERE, 'openpyxl_goods.xlsx'))
    # LibreOffice opens it, calculates and saves both formats, results included.
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, 'lo_goods.xlsx')
        goods_book(src)
        for fmt, ext in (('xls:MS Excel 97', 'xls'), ('xlsx:Calc MS Excel 2007 XML', 'xlsx')):
            out = os.path.join(tmp, 'out_' + ext)
            convert(tmp, fmt, src, out)
            shutil.copy(os.path.join(out, 'lo_goods.' + ext), os.path.join(HERE, 'lo_goods.' + ext))
        # Through .ods to .xls: the text formulas come out as the number 0.
        text_formula_books(tmp)
        for name in ('ods_goods', 'ods_companies', 'ods_filled', 'ods_numbers'):
            convert(tmp, 'ods', os.path.join(tmp, name + '.xlsx'), os.path.join(tmp, 'ods'))
            convert(tmp, 'xls:MS Excel 97', os.path.join(tmp, 'ods', name + '.ods'), os.path.join(tmp, 'xls'))
            shutil.copy(os.path.join(tmp, 'xls', name + '.xls'), os.path.join(HERE, 'lo_' + name + '.xls'))


if __name__ == '__main__':
    main()
