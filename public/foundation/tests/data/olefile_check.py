#!/usr/bin/python3
"""Reads a compound file with olefile, an independent reader, and compares
every stream with the expected bytes named in a manifest.

usage: olefile_check.py FILE MANIFEST
MANIFEST: one line per stream, "path/in/file<TAB>file with the expected bytes".
Every stream of FILE must be listed, and every listed stream must match.
Any defect olefile notices counts as a failure."""
import sys

import olefile


def main():
    path, manifest = sys.argv[1], sys.argv[2]
    expected = {}
    with open(manifest, encoding="utf-8") as f:
        for line in f:
            name, _, data_file = line.rstrip("\n").partition("\t")
            with open(data_file, "rb") as d:
                expected[name] = d.read()

    ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
    found = {"/".join(parts): parts for parts in ole.listdir(streams=True, storages=False)}
    failures = []
    for name in sorted(set(found) | set(expected)):
        if name not in found:
            failures.append("missing in file: %s" % name)
        elif name not in expected:
            failures.append("not expected: %s" % name)
        else:
            data = ole.openstream(found[name]).read()
            if ole.get_size(found[name]) != len(expected[name]) or data != expected[name]:
                failures.append("content differs: %s (%d bytes, expected %d)" % (name, len(data), len(expected[name])))
    ole.close()
    for f in failures:
        print("olefile_check: " + f, file=sys.stderr)
    print("olefile_check: %d streams, %d failures" % (len(found), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
