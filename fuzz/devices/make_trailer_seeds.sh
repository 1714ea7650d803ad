#!/usr/bin/env bash
# Seeds of the disk-image trailer target: small images made by kvscan image,
# and damaged copies of their trailers. usage: make_trailer_seeds.sh KVSCAN
set -euo pipefail
kvscan=${1:?usage: make_trailer_seeds.sh KVSCAN}
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus/disk_image_trailer
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
head -c 4096 /dev/zero | tr '\0' 'k' > "$tmp/disk.img"
"$kvscan" image "$tmp/disk.img" "$tmp/disk.dmg" 2>/dev/null
"$kvscan" image --count 0 "$tmp/disk.img" "$tmp/empty.dmg" 2>/dev/null
cp "$tmp/disk.dmg" "$out/image"
cp "$tmp/empty.dmg" "$out/empty"
python3 - "$tmp/empty.dmg" "$out" <<'PY'
import sys
t = bytearray(open(sys.argv[1], 'rb').read())
out = sys.argv[2]
be = bytearray(t); be[515] = 0; be[0:8] = (4000).to_bytes(8, 'big'); be[8:12] = (6).to_bytes(4, 'big')
open(out + '/big_endian', 'wb').write(be)
bad = bytearray(t); bad[150] ^= 0x20
open(out + '/bad_signature', 'wb').write(bad)
tail = bytearray(t); tail[170] = ord('X'); tail[447:511] = b'\xff' * 64
open(out + '/odd_tail', 'wb').write(tail)
open(out + '/short', 'wb').write(t[:515])
PY

# The partition-map target opens an input with a trailer as an image file:
# its disk seeds written out by kvscan image.
maps=$here/corpus/partition_maps
for s in gpt mbr apple; do
  cp "$maps/$s" "$tmp/$s.img"
  "$kvscan" image "$tmp/$s.img" "$tmp/$s.dmg" 2>/dev/null
  cp "$tmp/$s.dmg" "$maps/image_$s"
done
