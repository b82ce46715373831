#!/usr/bin/env python3
"""Writes the fuzz seed corpora into a build folder.

Sources: the shared conformance data (URL test data, JSON parsing suite), the
PNGs of the repository, a minisign key pair and signature made on the spot
(never stored), and the small hand-written seeds in fuzz/seeds/.
"""
import argparse
import base64
import hashlib
import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path


def put(folder: Path, data: bytes) -> None:
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def url_seeds(shared: Path, out: Path) -> None:
    wpt = shared / "wpt-url"
    for entry in json.loads((wpt / "urltestdata.json").read_text(encoding="utf-8")):
        if not isinstance(entry, dict):
            continue
        data = entry["input"].encode("utf-8", "surrogatepass")
        if entry.get("base"):
            data += b"\0" + entry["base"].encode("utf-8", "surrogatepass")
        put(out, data)
    for entry in json.loads((wpt / "toascii.json").read_text(encoding="utf-8")):
        if isinstance(entry, dict):
            put(out, ("https://" + entry["input"] + "/x").encode("utf-8", "surrogatepass"))


def json_files(shared: Path, prefixes: str):
    for f in sorted((shared / "jsontestsuite" / "test_parsing").iterdir()):
        if f.name[0] in prefixes:
            yield f.read_bytes()


def minisign_seeds(out: Path) -> None:
    if not shutil.which("minisign"):
        return
    with tempfile.TemporaryDirectory() as tmp:
        t = Path(tmp)
        (t / "file").write_bytes(b"installer bytes")
        subprocess.run(["minisign", "-G", "-W", "-p", t / "k.pub", "-s", t / "k.sec"],
                       check=True, capture_output=True)
        for legacy in (False, True):
            args = ["minisign", "-S", "-s", t / "k.sec", "-m", t / "file", "-x", t / "s.sig",
                    "-t", "release 0.3.0"]
            if legacy:
                args.append("-l")
            subprocess.run(args, check=True, capture_output=True)
            sig = (t / "s.sig").read_bytes()
            put(out, b"\x02" + sig)
            put(out, b"\x03" + base64.b64encode(sig))
        pub = (t / "k.pub").read_bytes()
        put(out, b"\x00" + pub)
        put(out, b"\x01" + base64.b64encode(pub))


def main() -> None:
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", type=Path, required=True)
    ap.add_argument("--shared", type=Path, required=True)
    ap.add_argument("--out", type=Path, required=True)
    a = ap.parse_args()
    if a.out.exists():
        shutil.rmtree(a.out)

    url_seeds(a.shared, a.out / "url")

    for data in json_files(a.shared, "yni"):
        put(a.out / "workspace_json", data)
        put(a.out / "update_manifest", data)
    for i, data in enumerate(json_files(a.shared, "y")):
        put(a.out / "dispatch", bytes([i % 4]) + data)

    for png in sorted(list(a.source.glob("assets/**/*.png")) + [a.source / "web" / "logo.png"]):
        if png.is_file() and png.stat().st_size <= 256 * 1024:
            put(a.out / "png", png.read_bytes())

    minisign_seeds(a.out / "minisign")

    seeds = a.source / "fuzz" / "seeds"
    for target in seeds.iterdir() if seeds.is_dir() else []:
        for f in target.iterdir():
            put(a.out / target.name, f.read_bytes())

    for d in sorted(a.out.iterdir()):
        print(f"{d.name}: {len(list(d.iterdir()))} seeds")


if __name__ == "__main__":
    main()
