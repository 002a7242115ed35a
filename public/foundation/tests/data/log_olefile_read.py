#!/usr/bin/python3
"""Reads a day's log file with olefile, an independent compound-file reader,
and prints what it holds as UTF-8 text:

  the content of KyLogSerialNo
  then one line per entry: serial name, the ten index values, the detail,
  separated by tabs, in serial order.

Any defect olefile notices, any element besides the log's own, or an entry
with only one of its two streams fails with exit code 1."""
import sys

import olefile


def values(data):
    out, i = [], 0
    while i < len(data):
        kind = data[i]
        if kind == 6:
            n, head = data[i + 1], 2
        elif kind == 12:
            n, head = int.from_bytes(data[i + 1:i + 5], "little"), 5
        else:
            raise ValueError("value type %d" % kind)
        raw = data[i + head:i + head + n]
        if len(raw) != n:
            raise ValueError("truncated value")
        out.append(raw.decode("gb18030"))
        i += head + n
    return out


def main():
    ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_INCORRECT)
    index, content, other = {}, {}, []
    for parts in ole.listdir(streams=True, storages=False):
        if parts == ["KyLogSerialNo"]:
            continue
        if len(parts) == 2 and parts[0] == "KyLogIndex":
            index[parts[1]] = parts
        elif len(parts) == 2 and parts[0] == "KyLogContent":
            content[parts[1]] = parts
        else:
            other.append("/".join(parts))
    if other or set(index) != set(content):
        print("unexpected streams: %s" % (other or sorted(set(index) ^ set(content))), file=sys.stderr)
        return 1
    print(ole.openstream("KyLogSerialNo").read().decode("ascii"))
    for name in sorted(index):
        fields = values(ole.openstream(index[name]).read())
        detail = values(ole.openstream(content[name]).read())
        if len(fields) != 10 or len(detail) != 1:
            print("%s: %d index values, %d content values" % (name, len(fields), len(detail)), file=sys.stderr)
            return 1
        print("\t".join([name] + fields + detail))
    ole.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
