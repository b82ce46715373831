#!/bin/sh
# Signs an installer with minisign and writes the release manifest for it.
#
#   make-release.sh -i INSTALLER -v VERSION -u BASE_URL -k SECRET_KEY
#                   [-o OUT_DIR] [-t TARGET] [-n NOTES] [-l]
#
#   -i  the installer file to publish
#   -v  its version (Semantic Versioning 2.0.0, e.g. 0.3.0 or 1.0.0-rc.1)
#   -u  the https address of the folder the installer will be served from
#   -k  the minisign secret key (minisign asks for its password if it has one)
#   -o  where latest.json and INSTALLER.minisig go (default: the installer's folder)
#   -t  the platform key in "platforms" (default: linux-x86_64)
#   -n  release notes text
#   -l  sign in minisign's legacy (not prehashed) format
#
# The manifest names the installer at BASE_URL/<file name>; upload the
# installer and latest.json side by side with that layout.
set -eu

usage() {
  sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

installer= version= base_url= secret_key= out_dir= target=linux-x86_64 notes= legacy=
while getopts i:v:u:k:o:t:n:lh opt; do
  case "$opt" in
    i) installer=$OPTARG ;;
    v) version=$OPTARG ;;
    u) base_url=$OPTARG ;;
    k) secret_key=$OPTARG ;;
    o) out_dir=$OPTARG ;;
    t) target=$OPTARG ;;
    n) notes=$OPTARG ;;
    l) legacy=-l ;;
    *) usage ;;
  esac
done
[ -n "$installer" ] && [ -n "$version" ] && [ -n "$base_url" ] && [ -n "$secret_key" ] || usage

die() {
  echo "make-release: $*" >&2
  exit 1
}

[ -f "$installer" ] || die "no such installer file: $installer"
[ -f "$secret_key" ] || die "no such secret key: $secret_key"
command -v minisign >/dev/null || die "minisign is not installed"
command -v python3 >/dev/null || die "python3 is not installed"

# The app ignores releases whose version it cannot read; refuse them here.
num='(0|[1-9][0-9]*)'
ident='(0|[1-9][0-9]*|[0-9]*[A-Za-z-][0-9A-Za-z-]*)'
semver="^$num\\.$num\\.$num(-$ident(\\.$ident)*)?(\\+[0-9A-Za-z-]+(\\.[0-9A-Za-z-]+)*)?\$"
printf '%s\n' "$version" | grep -Eq "$semver" || die "not a semantic version: $version"

case "$base_url" in
  https://*) ;;
  *) die "the base address must start with https://" ;;
esac
base_url=${base_url%/}

name=$(basename -- "$installer")
printf '%s\n' "$name" | grep -Eq '^[A-Za-z0-9_][A-Za-z0-9._-]*$' ||
  die "use a plain file name (letters, digits, . _ -) for the installer: $name"

[ -n "$out_dir" ] || out_dir=$(dirname -- "$installer")
mkdir -p -- "$out_dir"
sig="$out_dir/$name.minisig"

# shellcheck disable=SC2086 # $legacy is empty or one flag
minisign -S $legacy -s "$secret_key" -m "$installer" -x "$sig" \
  -t "velnor-messenger $version $name" </dev/null >/dev/null ||
  die "minisign could not sign $installer"

pub_date=$(date -u +%Y-%m-%dT%H:%M:%SZ)
python3 - "$version" "$notes" "$pub_date" "$target" "$base_url/$name" "$sig" \
  "$out_dir/latest.json" <<'PY'
import base64, json, os, sys
version, notes, pub_date, target, url, sig_path, out = sys.argv[1:]
with open(sig_path, "rb") as f:
    signature = base64.b64encode(f.read()).decode("ascii")
manifest = {"version": version, "notes": notes, "pub_date": pub_date,
            "platforms": {target: {"url": url, "signature": signature}}}
tmp = out + ".tmp"
with open(tmp, "w", encoding="utf-8") as f:
    json.dump(manifest, f, ensure_ascii=False, indent=2)
    f.write("\n")
os.replace(tmp, out)
PY
echo "$out_dir/latest.json"
