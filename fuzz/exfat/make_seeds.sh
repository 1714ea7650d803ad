#!/usr/bin/env bash
# Seeds of the exFAT fuzz target: the boot region of a fresh mkfs.exfat
# image, its root directory cluster, and a hand-made directory with a live
# and a deleted entry set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
c=$here/corpus
mkdir -p "$c"
sh "$here/../../tests/fixtures/exfat/make_exfat_image.sh" "$tmp/v.img" 8M
head -c 6144 "$tmp/v.img" > "$c/boot_region"
# Root directory cluster: heap offset (88) and root cluster (96), 4 KiB clusters.
read -r heap root < <(od -An -tu4 -j88 -N12 "$tmp/v.img" | awk '{print $1, $3}')
dd if="$tmp/v.img" of="$c/root_dir" bs=512 skip=$((heap + (root - 2) * 8)) count=8 status=none
python3 - "$c/entry_sets" <<'PY'
import struct, sys
def entry_set(first, name, cluster, size):
    n = (len(name) + 14) // 15
    f = bytearray(32); f[0] = first; f[1] = n + 1; f[4] = 0x20
    s = bytearray(32); s[0] = 0xC0 if first & 0x80 else 0x40; s[1] = 1; s[3] = len(name)
    struct.pack_into('<QIIQ', s, 8, size, 0, cluster, size)
    out = f + s
    for i in range(n):
        e = bytearray(32); e[0] = 0xC1 if first & 0x80 else 0x41
        part = name[i * 15:(i + 1) * 15].encode('utf-16-le')
        e[2:2 + len(part)] = part
        out += e
    return out
d = entry_set(0x85, 'Holiday picture number 2.JPEG', 7, 5000) + bytes(16) + entry_set(0x05, 'gone.jpg', 9, 100)
open(sys.argv[1], 'wb').write(bytes(d) + bytes(64))
PY

# A whole small volume (the scan target's input) with a JPEG start in free space.
rm -f "$tmp/small.img"; truncate -s 512K "$tmp/small.img"
PATH=$PATH:/usr/sbin:/sbin mkfs.exfat -b 4096 -c 512 "$tmp/small.img" >/dev/null
convert -seed 3 -size 16x12 plasma: -strip "$tmp/p.jpg"
dd if="$tmp/p.jpg" of="$tmp/small.img" bs=512 seek=900 conv=notrunc status=none
cp "$tmp/small.img" "$c/small_volume"
