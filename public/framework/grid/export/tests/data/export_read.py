"""Reads an exported file back with an independent reader and prints it as JSON.

export_read.py xlsx FILE: the first sheet through openpyxl: per row, per cell
  [data type, value, number format, horizontal alignment]; and the column widths.
export_read.py csv FILE SEPARATOR: the rows through Python's csv module (GB18030).
"""
import csv
import json
import sys


def read_xlsx(name):
    import openpyxl
    book = openpyxl.load_workbook(name)
    sheet = book.worksheets[0]
    rows = []
    for row in sheet.iter_rows():
        rows.append([[c.data_type, c.value, c.number_format, c.alignment.horizontal or ""] for c in row])
    widths = {k: v.width for k, v in sheet.column_dimensions.items() if v.width}
    return {"rows": rows, "widths": widths}


def read_csv(name, separator):
    with open(name, newline="", encoding="gb18030") as f:
        return {"rows": [row for row in csv.reader(f, delimiter=separator)]}


if __name__ == "__main__":
    kind, name = sys.argv[1], sys.argv[2]
    out = read_xlsx(name) if kind == "xlsx" else read_csv(name, sys.argv[3])
    print(json.dumps(out, ensure_ascii=False, default=str))
