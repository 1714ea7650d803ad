#!/usr/bin/env bash
# Makes the 16x16 fallback icons of the results views with ImageMagick.
# The PNGs are committed; run this again only to change them.
set -euo pipefail
cd "$(dirname "$0")"
cross=(-stroke '#c02020' -draw 'line 4,8 11,13' -draw 'line 11,8 4,13')
folder() {  # name fill [extra drawing...]
  local out=$1 fill=$2; shift 2
  convert -size 16x16 xc:none -fill "$fill" -stroke '#505050' \
    -draw 'polygon 1,4 6,4 7,5 14,5 14,13 1,13' -draw 'line 1,6 14,6' "$@" -strip "PNG32:$out"
}
file() {
  local out=$1 fill=$2; shift 2
  convert -size 16x16 xc:none -fill "$fill" -stroke '#505050' \
    -draw 'polygon 3,1 10,1 13,4 13,14 3,14' -draw 'polyline 10,1 10,4 13,4' "$@" -strip "PNG32:$out"
}
folder img_Folder.png '#f0c860'
folder img_FolderDeleted.png '#d0d0d0' "${cross[@]}"
folder img_PhotoFolder.png '#80b8f0'
folder img_AudioFolder.png '#90d890'
folder img_VideoFolder.png '#e0a0e0'
file img_File.png '#ffffff'
file img_FileInfoDeleted.png '#d0d0d0' "${cross[@]}"
convert -size 16x16 xc:none -fill '#404040' -stroke '#404040' \
  -draw 'ellipse 5,12 3,2 0,360' -draw 'line 8,12 8,2' -draw 'line 8,2 13,4' -strip PNG32:audiotrack.png
