#!/usr/bin/python3
# Makes the sheet fixtures of this folder: openpyxl writes the .xlsx files, LibreOffice (soffice --headless)
# converts one of them to .xls and .xlsx as an office program saves them. Run once by hand; the tests read
# the committed files and need neither tool.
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


def main():
    # openpyxl alone: dates and booleans with their formats, formulas saved without results.
    goods_book(os.path.join(HERE, 'openpyxl_goods.xlsx'))
    # LibreOffice opens it, calculates and saves both formats, results included.
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, 'lo_goods.xlsx')
        goods_book(src)
        for fmt, ext in (('xls:MS Excel 97', 'xls'), ('xlsx:Calc MS Excel 2007 XML', 'xlsx')):
            out = os.path.join(tmp, 'out_' + ext)
            subprocess.run(['soffice', '--headless', '-env:UserInstallation=file://' + tmp + '/profile',
                            '--convert-to', fmt, '--outdir', out, src], check=True)
            shutil.copy(os.path.join(out, 'lo_goods.' + ext), os.path.join(HERE, 'lo_goods.' + ext))


if __name__ == '__main__':
    main()
