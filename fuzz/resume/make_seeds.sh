#!/usr/bin/env bash
# Writes the seed scan files into corpus/ with kvscan: a FAT12 scan, an exFAT
# scan, an NTFS scan and an HFS carving run of the test fixtures.
set -euo pipefail
kvscan=${1:?usage: make_seeds.sh KVSCAN}
here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/../../tests/fixtures"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
bash "$fixtures/fat/make_fat_images.sh" "$work/fat" >/dev/null 2>&1
zcat "$fixtures/exfat/fuse.img.gz" > "$work/fuse.img"
zcat "$fixtures/ntfs/tree.img.gz" > "$work/tree.img"
mkdir -p "$work/jpeg"; convert -size 64x48 xc:red "$work/jpeg/a.jpg"
bash "$fixtures/hfs/make_hfs.sh" "$work/hfs.img" 4 "$work/jpeg/a.jpg" >/dev/null 2>&1
for img in "$work/fat/fat12.img" "$work/fuse.img" "$work/tree.img" "$work/hfs.img"; do
    "$kvscan" scan --save-scan "$here/corpus/$(basename "$img" .img).kvs" "$img" >/dev/null 2>&1
done
