#!/bin/bash
# Makes a large TIFF (ImageMagick), a FAT image holding a large and a small JPEG and one
# holding 48 large JPEGs (mkfs.vfat, mtools), then runs bench_stall on them.
# usage: run_stall.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
build=${1:?build folder}
work=${2:-$(mktemp -d)}
mkdir -p "$work"
convert -size 6000x4000 gradient:navy-orange -attenuate 0.4 +noise Gaussian -depth 8 "$work/photo.tif"
convert -size 6000x4000 gradient:green-white -attenuate 0.4 +noise Gaussian -quality 95 "$work/big.jpg"
convert -size 160x120 xc:gray "$work/small.jpg"
truncate -s 256M "$work/fat.img"
mkfs.vfat -F 32 "$work/fat.img" >/dev/null
mcopy -i "$work/fat.img" "$work/big.jpg" ::/BIG.JPG
mcopy -i "$work/fat.img" "$work/small.jpg" ::/SMALL.JPG
convert -size 4000x3000 plasma:steelblue-khaki -attenuate 0.3 +noise Gaussian -quality 92 "$work/photo.jpg"
truncate -s 512M "$work/photos.img"
mkfs.vfat -F 32 "$work/photos.img" >/dev/null
for i in $(seq -w 1 48); do mcopy -i "$work/photos.img" "$work/photo.jpg" "::/IMG_00$i.JPG"; done
QT_QPA_PLATFORM=offscreen "$build/bench/stall/bench_stall" "$work/photo.tif" "$work/small.jpg" "$work/fat.img" 4 "$work/photos.img"
