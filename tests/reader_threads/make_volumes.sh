#!/usr/bin/env bash
# Volumes whose files the test copies while their scan runs: a FAT32 volume
# (mkfs.vfat, mtools) with live files in folders, large live files written
# after deletions so that their chains are fragmented, and small deleted
# files of one cluster each; an NTFS volume (mkntfs, ntfscp) with resident
# and non-resident files; an empty exFAT volume (mkfs.exfat) the test fills
# itself. Both hold wide free space, so the scan's carving runs a while.
# Every file's bytes are also kept under OUTDIR/files, by volume.
# Usage: make_volumes.sh OUTDIR
set -euo pipefail
export LC_ALL=C.UTF-8  # names reach the tools as UTF-8 whatever the caller's locale
trap 'echo "${0##*/}: line $LINENO: $BASH_COMMAND failed" >&2' ERR
out=${1:?usage: make_volumes.sh OUTDIR}
export TZ=UTC MTOOLS_SKIP_CHECK=1 PATH=$PATH:/usr/sbin:/sbin
rm -rf "$out"; mkdir -p "$out/files/fat" "$out/files/ntfs" "$out/gone"

# Seeded random contents of name:size pairs, written into a folder.
make_files() {
    python3 - "$@" <<'PY'
import random, sys
folder, seed, files = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
rng = random.Random(seed)
for item in files:
    name, size = item.split(':')
    open(f"{folder}/{name}", 'wb').write(bytes(rng.getrandbits(8) for _ in range(int(size))))
PY
}
sizes() {  # prefix count min max seed
    python3 -c "import random,sys; r=random.Random(int(sys.argv[5])); print(' '.join(f'{sys.argv[1]}{i:03d}.jpg:{r.randint(int(sys.argv[3]), int(sys.argv[4]))}' for i in range(int(sys.argv[2]))))" "$@"
}

# FAT32, 4 KiB clusters. "la" files stay, "lx" files go first and leave
# holes, "lb" files fill them (fragmented), "ld" files (one cluster) go last.
fat="$out/fat32.img"
mkfs.vfat -C -F 32 -s 8 -n KVREADERS "$fat" 307200 >/dev/null
f="$out/files/fat"; g="$out/gone"
make_files "$f" 1 $(sizes la 90 200 30000 11)
make_files "$g" 2 $(sizes lx 40 3000 12000 12)
make_files "$f" 3 $(sizes lb 12 60000 250000 13)
make_files "$f" 4 $(sizes ld 30 100 4096 14)
mmd -i "$fat" ::DCIM ::DCIM/100CAM ::MUSIC
i=0
for n in $(ls "$f" | grep '^la'); do
    case $((i % 3)) in 0) d=::;; 1) d=::DCIM/100CAM/;; 2) d=::MUSIC/;; esac
    mcopy -i "$fat" "$f/$n" "$d$n"
    x=$(printf 'lx%03d.jpg' $((i / 2)))
    [ $((i % 2)) -eq 0 ] && [ -f "$g/$x" ] && mcopy -i "$fat" "$g/$x" "::$x"
    i=$((i + 1))
done
for n in $(ls "$g"); do mdel -i "$fat" "::$n" 2>/dev/null || true; done
for n in $(ls "$f" | grep '^lb'); do mcopy -i "$fat" "$f/$n" "::DCIM/$n"; done
for n in $(ls "$f" | grep '^ld'); do mcopy -i "$fat" "$f/$n" "::MUSIC/$n"; done
for n in $(ls "$f" | grep '^ld'); do mdel -i "$fat" "::MUSIC/$n"; done

# NTFS: small files kept in their record, larger ones in runs.
ntfs="$out/ntfs.img"
truncate -s 200M "$ntfs"
mkntfs -F -Q -q -c 4096 "$ntfs" >/dev/null 2>&1
n="$out/files/ntfs"
make_files "$n" 5 $(sizes na 40 50 600 15)
make_files "$n" 6 $(sizes nb 80 2000 200000 16)
for m in $(ls "$n"); do ntfscp -q "$ntfs" "$n/$m" "/$m"; done

# exFAT, 4 KiB clusters, empty.
exfat="$out/exfat.img"
truncate -s 200M "$exfat"
mkfs.exfat -c 4096 -L KVREADERS "$exfat" >/dev/null
rm -rf "$out/gone"
