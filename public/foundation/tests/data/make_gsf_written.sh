#!/bin/sh
# Rebuilds gsf_written.ole, the compound file written by an independent
# writer (libgsf's gsf tool, Debian package libgsf-bin) that the tests read.
set -e
out=$(cd "$(dirname "$0")" && pwd)/gsf_written.ole
work=$(mktemp -d)
cd "$work"
printf 'hello from libgsf\n' > hello.txt
mkdir docs
printf 'small notes\n' > docs/notes.txt
i=0
while [ $i -lt 1000 ]; do echo "line $i of a stream above the mini stream limit"; i=$((i + 1)); done > docs/large.txt
rm -f "$out"
gsf createole "$out" hello.txt docs
rm -rf "$work"
