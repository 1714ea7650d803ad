#!/bin/sh
# NTFS reader benchmark, run by hand (root, FUSE, ntfs-3g, sleuthkit):
# makes (once) an NTFS image of about 200,000 MFT records through an
# ntfs-3g mount - folders of photos, songs and notes, some files and whole
# folders deleted - then, in the same run, times a plain read of the image,
# sleuthkit's fls -r and kvscan scan --fs ntfs on it, each from a cold page
# cache (the image's pages dropped with posix_fadvise through dd), and once
# more warm.
# Usage: bench/ntfs/run_bench.sh KVSCAN [WORKDIR]
set -eu
kvscan=$1
work=${2:-/tmp/kv-ntfs-bench}
img=$work/bench.img
mkdir -p "$work"

if [ ! -f "$img.done" ]; then
  rm -f "$img"
  truncate -s 2G "$img"
  mkntfs -F -Q -q -L BENCH "$img" >/dev/null 2>&1
  mnt=$(mktemp -d)
  ntfs-3g "$img" "$mnt"
  # 390 folders of 500 files: small resident ones and some of a few KB.
  python3 - "$mnt" <<'PY'
import os, sys
root = sys.argv[1]
kinds = [("IMG_%05d.JPG", 300), ("DSC_%05d.jpg", 5000), ("song_%05d.mp3", 9000), ("note_%05d.txt", 120)]
n = 0
for d in range(390):
    folder = os.path.join(root, "DCIM" if d < 200 else "Music" if d < 300 else "Docs", "F%03d" % d)
    os.makedirs(folder, exist_ok=True)
    for i in range(500):
        pattern, size = kinds[(i + d) % len(kinds)]
        with open(os.path.join(folder, pattern % n), "wb") as f:
            f.write((b"%d " % n) * (size // 8))
        n += 1
print(n, "files")
PY
  sync
  # Some deleted: every tenth file of the first 100 folders, and ten whole folders.
  python3 - "$mnt" <<'PY'
import os, shutil, sys
root = sys.argv[1]
for d in range(100):
    folder = os.path.join(root, "DCIM", "F%03d" % d)
    for name in sorted(os.listdir(folder))[::10]:
        os.remove(os.path.join(folder, name))
for d in range(300, 310):
    shutil.rmtree(os.path.join(root, "Docs", "F%03d" % d))
PY
  umount "$mnt"
  rmdir "$mnt"
  touch "$img.done"
fi

drop() { dd if="$img" iflag=nocache count=0 status=none; }
now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
bytes=$(stat -c %s "$img")

drop
t0=$(now); dd if="$img" of=/dev/null bs=1M iflag=direct status=none; t1=$(now)
plain=$(elapsed "$t0" "$t1")
mbs=$(echo "scale=1; $bytes / 1048576 / $plain" | bc)

for pass in cold warm; do
  [ "$pass" = cold ] && drop
  t0=$(now); fls -r "$img" >"$work/fls.txt"; t1=$(now)
  fls_s=$(elapsed "$t0" "$t1")
  [ "$pass" = cold ] && drop
  t0=$(now); "$kvscan" scan --fs ntfs "$img" >"$work/kvscan.tsv" 2>"$work/kvscan-$pass.err"; t1=$(now)
  kv_s=$(elapsed "$t0" "$t1")
  walk=$(sed -n 's/^kvscan: walk \([0-9.]*\) s, lost-entry search \([0-9.]*\) s, free-cluster list \([0-9.]*\) s, carving \([0-9.]*\) s/walk \1 s + lost search \2 s + free list \3 s, carving \4 s/p' "$work/kvscan-$pass.err")
  echo "$pass: fls -r ${fls_s} s ($(wc -l <"$work/fls.txt") rows); kvscan passes: $walk"
  echo "$pass: fls -r ${fls_s} s ($(wc -l <"$work/fls.txt") rows), kvscan ${kv_s} s ($(($(wc -l <"$work/kvscan.tsv") - 1)) rows), ratio kvscan/fls $(echo "scale=2; $kv_s / $fls_s" | bc)"
done
echo "image $bytes bytes; plain read ${plain} s, ${mbs} MB/s"
grep "MFT record" "$work/kvscan-warm.err" || true
