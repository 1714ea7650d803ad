#!/usr/bin/env bash
# Tiny FAT images as fuzz seeds: a live and a deleted photo, a folder, and a
# copy cut short inside its tables.
set -euo pipefail
cd "$(dirname "$0")"
export TZ=UTC MTOOLS_SKIP_CHECK=1
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
printf '\xff\xd8\xff\xe0photo\xff\xd9' > "$tmp/p.jpg"
img=corpus/fat12_small.img; rm -f "$img"
mkfs.vfat -C "$img" -F 12 -r 16 64 >/dev/null
mcopy -i "$img" "$tmp/p.jpg" ::P.JPG
mmd -i "$img" ::D
mcopy -i "$img" "$tmp/p.jpg" "::D/long name.jpg"
mdel -i "$img" "::D/long name.jpg"
head -c 4096 "$img" > corpus/fat12_cut.img

# FAT16 and FAT32 trees cut down to the smallest size the reader accepts (a
# table must stay under a tenth of the volume): nested folders, long names
# across clusters, deleted files and a deleted folder for the lost-folder pass.
fill_tree() {
  mmd -i "$1" ::DCIM ::DCIM/100CANON ::Trip ::Trip/Day1 ::Gone
  for i in 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18; do
    mcopy -i "$1" "$tmp/p.jpg" "::DCIM/100CANON/IMG_00$i.JPG"
  done
  mcopy -i "$1" "$tmp/p.jpg" "::Trip/Day1/A rather long picture name number one.jpg"
  mcopy -i "$1" "$tmp/p.jpg" "::Trip/Day1/A rather long picture name number two.jpeg"
  mcopy -i "$1" "$tmp/p.jpg" "::Gone/lost one.jpg"
  mcopy -i "$1" "$tmp/p.jpg" ::Gone/LOST2.JPG
  mdel -i "$1" ::DCIM/100CANON/IMG_0003.JPG "::Trip/Day1/A rather long picture name number two.jpeg"
  mdeltree -i "$1" ::Gone
}
img=corpus/fat16_tree.img; rm -f "$img"
mkfs.vfat -C "$tmp/f16.img" -F 16 -s 1 -r 64 4096 >/dev/null
fill_tree "$tmp/f16.img"
head -c $((400 * 512)) "$tmp/f16.img" > "$img"
# mtools takes a volume of fewer than 65525 clusters for FAT16, so the FAT32
# tree is made full size and then its tables are cut to 267 sectors (the
# least a FAT32 boot sector may claim); cluster numbers are relative to the
# data area, so moving that area down keeps every chain and entry valid.
mkfs.vfat -C "$tmp/f32.img" -F 32 -s 1 33600 >/dev/null 2>&1
fill_tree "$tmp/f32.img"
python3 - "$tmp/f32.img" corpus/fat32_tree.img <<'PY'
import struct, sys
src = open(sys.argv[1], "rb").read()
res, fats, fat = struct.unpack_from("<H", src, 14)[0], src[16], struct.unpack_from("<I", src, 36)[0]
keep = 267
boot = bytearray(src[:res * 512])
for at in (0, 6 * 512):
    struct.pack_into("<I", boot, at + 36, keep)
    struct.pack_into("<I", boot, at + 32, 2700)
tables = b"".join(src[(res + i * fat) * 512:(res + i * fat + keep) * 512] for i in range(fats))
data = src[(res + fats * fat) * 512:]
out = bytes(boot) + tables + data
out = out[:2700 * 512]
# Only up to the sector after the last one in use: the low bit of the last
# byte has the target read the rest of the claimed 2,700 sectors as zeros.
last = max(i for i in range(0, len(out), 512) if any(out[i:i + 512]))
seed = bytearray(out[:last + 1024])
seed[-1] |= 1
open(sys.argv[2], "wb").write(seed)
PY
