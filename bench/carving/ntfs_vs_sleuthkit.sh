#!/bin/sh
# NTFS scan and extraction against sleuthkit on the same volume, run by hand
# (root, FUSE, ntfs-3g, sleuthkit's fls and tsk_recover as peers for timing):
# makes (once) a 3 GiB NTFS image holding 100,000 small JPEG files in 100
# folders through an ntfs-3g mount, half of them deleted, then times, warm
# and in the same run (medians of RUNS):
#   fls -r IMAGE                 against  kvscan scan --fs ntfs IMAGE
#   tsk_recover -e IMAGE DIR     against  kvscan scan --fs ntfs --extract DIR IMAGE
# and prints the ratios and kvscan's row counts (existing, deleted, carved):
# free-space carving must not list the deleted files the walk found again.
# Usage: bench/carving/ntfs_vs_sleuthkit.sh KVSCAN [WORKDIR] [RUNS (5; extraction at most 3)]
set -eu
kvscan=$1
work=${2:-/tmp/kv-ntfs-carve-bench}
runs=${3:-5}
img=$work/ntfs-100k.img
mkdir -p "$work"

if [ ! -f "$img.done" ]; then
  rm -f "$img"
  truncate -s 3G "$img"
  mkntfs -F -Q -q -L CARVE "$img" >/dev/null 2>&1
  mnt=$(mktemp -d)
  ntfs-3g "$img" "$mnt"
  trap 'umount "$mnt" 2>/dev/null || true; rmdir "$mnt" 2>/dev/null || true' EXIT
  python3 - "$mnt" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(53)
for d in range(100):
    folder = os.path.join(root, "DCIM", "%03dPHOTO" % d)
    os.makedirs(folder, exist_ok=True)
    for i in range(1000):
        # A small baseline JPEG as far as carving sees it: SOI, APP0, SOS,
        # scan data without FF bytes, EOI.
        body = bytes(b if b != 0xFF else 0 for b in rng.randbytes(rng.randrange(1500, 12000)))
        data = (b"\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
                b"\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00" + body + b"\xFF\xD9")
        with open(os.path.join(folder, "IMG_%05d.JPG" % (d * 1000 + i)), "wb") as f:
            f.write(data)
# Deleted after all are written, so that no new file takes a deleted one's record.
for d in range(100):
    folder = os.path.join(root, "DCIM", "%03dPHOTO" % d)
    for i in range(0, 1000, 2):
        os.remove(os.path.join(folder, "IMG_%05d.JPG" % (d * 1000 + i)))
PY
  sync
  umount "$mnt"
  rmdir "$mnt"
  trap - EXIT
  touch "$img.done"
fi

now() { date +%s.%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
time_runs() {  # N command...: the median wall time of N runs; an "OUT" argument is a fresh folder each run
  n=$1
  shift
  i=0
  while [ $i -lt "$n" ]; do
    dir=$work/out.$i.$$
    for a in "$@"; do [ "$a" = OUT ] && a=$dir; set -- "$@" "$a"; shift; done
    t0=$(now); "$@" >"$work/last.out" 2>"$work/last.err"; t1=$(now)
    for a in "$@"; do [ "$a" = "$dir" ] && a=OUT; set -- "$@" "$a"; shift; done
    echo "$t1 - $t0" | bc
    # Emptied outside the timed part.
    [ -d "$dir" ] && mv "$dir" "$work/trash.$i.$$"
    i=$((i + 1))
  done | median
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores; medians of $runs runs, warm"
cat "$img" >/dev/null
fls_s=$(time_runs "$runs" fls -r "$img")
fls_rows=$(wc -l <"$work/last.out")
kv_s=$(time_runs "$runs" "$kvscan" scan --fs ntfs "$img")
cp "$work/last.out" "$work/kvscan.tsv"
# Extraction writes 100,000 files or more: fewer runs.
xruns=$(( runs < 3 ? runs : 3 ))
rec_s=$(time_runs "$xruns" tsk_recover -e "$img" OUT)
kvx_s=$(time_runs "$xruns" "$kvscan" scan --fs ntfs --extract OUT "$img")
echo "fls -r ${fls_s} s ($fls_rows rows); kvscan scan ${kv_s} s: ratio kvscan/fls $(echo "scale=2; $kv_s / $fls_s" | bc)"
echo "tsk_recover -e ${rec_s} s; kvscan --extract ${kvx_s} s: ratio kvscan/tsk_recover $(echo "scale=2; $kvx_s / $rec_s" | bc)"
awk -F'\t' 'NR > 1 && $3 == "file" { if ($11 == 1) c++; else if ($10 == 1) d++; else e++ }
  END { printf "kvscan rows: %d existing, %d deleted, %d carved files\n", e, d, c }' "$work/kvscan.tsv"
grep "walk" "$work/last.err" || true
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf "$work"/trash.*
