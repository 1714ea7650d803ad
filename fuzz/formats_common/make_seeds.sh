#!/usr/bin/env bash
# Makes the small seed files of the format fuzz targets (committed beside this
# script). Needs ImageMagick, exiftool, ffmpeg and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
c=$here/corpus
mkdir -p "$c"/{tiff,jpeg,bitmap,mpegaudio,riff,asf}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -size 8x6 xc:red -compress none "$c/tiff/tiny_le.tif"
convert -size 8x6 xc:red xc:blue -endian MSB -compress lzw "$c/tiff/two_pages_be.tif"

convert -size 16x12 plasma: "$c/jpeg/baseline.jpg"
convert -size 16x12 plasma: -interlace JPEG "$c/jpeg/progressive.jpg"
convert -size 8x8 xc:gray "$tmp/thumb.jpg"
cp "$c/jpeg/baseline.jpg" "$c/jpeg/exif.jpg"
exiftool -q -overwrite_original -Make=Canon "-Model=Canon EOS 60D" "-ModifyDate=2009:03:04 14:15:00" \
  "-ThumbnailImage<=$tmp/thumb.jpg" "$c/jpeg/exif.jpg"

convert -size 8x8 xc:red "$c/bitmap/still.gif"
convert -delay 10 -size 8x8 xc:red xc:blue -loop 0 "$c/bitmap/anim.gif"
convert -size 8x8 xc:green "$c/bitmap/text.png"
convert -size 5x3 xc:orange BMP3:"$c/bitmap/rows.bmp"

ffmpeg -v error -y -f lavfi -i sine=duration=0.2 -c:a libmp3lame -b:a 32k -write_id3v1 1 -metadata title=S "$c/mpegaudio/tagged.mp3"
ffmpeg -v error -y -f lavfi -i sine=duration=0.2 -c:a libmp3lame -b:a 32k -write_xing 0 -id3v2_version 0 "$c/mpegaudio/bare.mp3"

ffmpeg -v error -y -f lavfi -i sine=duration=0.02 -fflags +bitexact -metadata title=W "$c/riff/tiny.wav"
ffmpeg -v error -y -f lavfi -i testsrc=size=16x16:rate=1:duration=1 -c:v mjpeg "$c/riff/tiny.avi"
python3 - "$c/riff" <<'PY'
import struct, sys
d = sys.argv[1]
def chunk(i, b): return i + struct.pack('<I', len(b)) + b
fmt = chunk(b'fmt ', b'\1\0\2\0' + b'\0' * 28)
body = b'WAVE' + fmt + chunk(b'fact', b'\0' * 8) + chunk(b'data', b'\x11' * 64)
open(d + '/at3.bin', 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
open(d + '/acd.bin', 'wb').write(bytes.fromhex('726966662e91cf11a5d628db04c10000') + struct.pack('<Q', 64) + b'\0' * 40)
svi = b'II\x8a\x00' + struct.pack('<I', 16) + b'\0' * 8 + struct.pack('<H', 2) + b'\xfe\x00' + b'\0' * 300
open(d + '/svi_blocks.bin', 'wb').write(svi)
PY

ffmpeg -v error -y -f lavfi -i sine=duration=0.1 -c:a wmav2 -b:a 32k -metadata title=A "$c/asf/tiny.wma"
