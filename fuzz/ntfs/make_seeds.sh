#!/bin/sh
# Cuts seeds for the NTFS fuzz target from the committed tree image: the boot
# sector, the $MFT's first records, the root folder's record and an INDX block.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
img=$(mktemp)
trap 'rm -f "$img"' EXIT
gzip -dc "$here/../../tests/fixtures/ntfs/tree.img.gz" >"$img"
out=$here/corpus
mkdir -p "$out"
dd if="$img" of="$out/boot" bs=512 count=1 status=none
mft=$(od -An -t u8 -j 48 -N 8 "$img" | tr -d ' ')
spc=$(od -An -t u1 -j 13 -N 1 "$img" | tr -d ' ')
base=$((mft * spc * 512))
for n in 0 5 6; do
  dd if="$img" of="$out/record_$n" bs=1024 skip=$((base / 1024 + n)) count=1 status=none
done
# The first INDX block of the volume.
off=$(grep -obUa INDX "$img" | head -1 | cut -d: -f1)
dd if="$img" of="$out/indx" bs=1 skip="$off" count=4096 status=none
# Seeds of the volume target: the boot sector, then the $MFT's first records
# (the root, the folders and the first files), of both committed images.
vout=$here/volume_corpus
mkdir -p "$vout"
for name in tree dcim; do
  gzip -dc "$here/../../tests/fixtures/ntfs/$name.img.gz" >"$img"
  mft=$(od -An -t u8 -j 48 -N 8 "$img" | tr -d ' ')
  spc=$(od -An -t u1 -j 13 -N 1 "$img" | tr -d ' ')
  base=$((mft * spc * 512))
  dd if="$img" of="$vout/$name" bs=512 count=1 status=none
  dd if="$img" bs=1024 skip=$((base / 1024)) count=72 status=none >>"$vout/$name"
done
