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
