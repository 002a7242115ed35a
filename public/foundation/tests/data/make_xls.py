#!/usr/bin/python3
# Writes strq_batch.xls, the .xls fixture of the batch-entry import tests:
# a heading row, three account rows with Chinese text, an integer, an amount
# and a date, then a row whose key cell (column 1) is empty, then a row that
# must not be read. Run with the system python3 (python3-xlwt).
import datetime
import os
import xlwt

book = xlwt.Workbook(encoding="utf-8")
sheet = book.add_sheet("付款清单")
date_style = xlwt.easyxf(num_format_str="yyyy-mm-dd")
datetime_style = xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm:ss")

for col, title in enumerate(["账号", "户名", "笔数", "金额", "日期"]):
    sheet.write(0, col, title)

rows = [
    ("6222020200001", "北京分行 工资户", 12, 1234.5, datetime.date(2024, 3, 5)),
    ("6222020200002", "上海测试有限公司", 7, 0.1, datetime.datetime(2024, 12, 31, 8, 30, 15)),
    ("6222020200003", "  空格户  ", -3, 1e21, datetime.date(2000, 2, 29)),
]
for r, (acno, name, count, amount, when) in enumerate(rows, start=1):
    sheet.write(r, 0, acno)
    sheet.write(r, 1, name)
    sheet.write(r, 2, count)
    sheet.write(r, 3, amount)
    sheet.write(r, 4, when, datetime_style if isinstance(when, datetime.datetime) else date_style)

sheet.write(4, 1, "无账号，表格到此结束")
sheet.write(5, 0, "6222020200009")
sheet.write(5, 1, "不应读入")

book.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "strq_batch.xls"))
