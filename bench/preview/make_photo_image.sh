#!/usr/bin/env bash
# Makes OUTDIR/photos.img: a FAT32 volume of SIZE MiB (default 800) holding
# COUNT photos (default 1600) in DCIM, every fourth one deleted, so that a FAT
# scan lists the live ones and carves the deleted ones from the free space.
# The pictures are ImageMagick plasma fractals of 1600 x 1200 from fixed
# seeds (40 of them, each copied under several names), each with an EXIF
# thumbnail of 160 x 120 as cameras write them (what the carving scan
# previews): the same image on every run.
set -euo pipefail
out=${1:?usage: make_photo_image.sh OUTDIR [SIZE_MIB [COUNT]]}
size=${2:-800} count=${3:-1600}
export TZ=UTC MTOOLS_SKIP_CHECK=1
mkdir -p "$out/base" "$out/dcim"
for s in $(seq 1 40); do
    [ -s "$out/base/$s.jpg" ] && continue
    echo "$s"
done | xargs -r -P 4 -I{} sh -c '
    convert -seed "$1" -size 1600x1200 plasma:fractal -quality 88 "$2/$1.tmp.jpg" &&
    convert "$2/$1.tmp.jpg" -resize 160x120 "$2/$1.thumb.jpg" &&
    exiftool -q -overwrite_original "-ThumbnailImage<=$2/$1.thumb.jpg" "$2/$1.tmp.jpg" &&
    rm "$2/$1.thumb.jpg" && mv "$2/$1.tmp.jpg" "$2/$1.jpg"' _ {} "$out/base"
rm -f "$out"/dcim/*
for i in $(seq 1 "$count"); do
    ln "$out/base/$(( (i - 1) % 40 + 1 )).jpg" "$(printf '%s/dcim/IMG_%04d.JPG' "$out" "$i")"
done
img="$out/photos.img"
rm -f "$img"
mkfs.vfat -C -F 32 "$img" $((size * 1024)) >/dev/null
mmd -i "$img" ::DCIM
mcopy -i "$img" "$out"/dcim/* ::DCIM/
deleted=()
for i in $(seq 4 4 "$count"); do deleted+=("$(printf '::DCIM/IMG_%04d.JPG' "$i")"); done
[ ${#deleted[@]} -eq 0 ] || mdel -i "$img" "${deleted[@]}"
rm -rf "$out/dcim"
echo "$img"
