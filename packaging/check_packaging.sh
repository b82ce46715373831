#!/usr/bin/env bash
# Validates the desktop files and compiles the Windows resources, listing
# them the way Windows tools would see them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() { if "$@"; then echo "ok: $*"; else echo "FAILED: $*"; fail=1; fi; }

check desktop-file-validate "$here/linux/kr.velnor.messenger.desktop"
check appstreamcli validate --no-net "$here/linux/kr.velnor.messenger.metainfo.xml"

(cd "$here/windows" && x86_64-w64-mingw32-windres --preprocessor=cpp --preprocessor-arg=-xc \
   -c 65001 velnor-messenger.rc -O coff -o "$work/res.o")
# A resource-only image is enough for the resource tools to read.
x86_64-w64-mingw32-ld -shared -e 0 -o "$work/res.dll" "$work/res.o"
wrestool -l "$work/res.dll" | tee "$work/list.txt"
check grep -q -- '--type=14 --name=32512 .*type=group_icon' "$work/list.txt"
icons=$(grep -c -- '--type=3 ' "$work/list.txt" || true)
check test "$icons" -eq 6
# Group entries: width byte of each of the six images (256 is stored as 0).
sizes=$(wrestool -x --raw -t14 -n32512 "$work/res.dll" | od -An -v -tu1 | tr -s ' ' '\n' | sed '/^$/d' |
        awk 'NR>6 && (NR-7)%14==0 {printf "%s ", ($1==0?256:$1)}')
check test "$sizes" = "16 24 32 48 64 256 "
version=$(wrestool -x --raw -t16 "$work/res.dll" | iconv -f UTF-16LE -t UTF-8 -c | tr -c '[:print:]' '\n')
check grep -q '0\.2\.0' <<<"$version"
check grep -q '000004b0' <<<"$version"
check grep -q 'FileDescription' <<<"$version"
manifest=$(wrestool -x --raw -t24 "$work/res.dll")
check grep -q 'Microsoft.Windows.Common-Controls" version="6.0.0.0"' <<<"$manifest"
exit $fail
