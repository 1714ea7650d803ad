#!/bin/bash
# The NTFS walk from a cold page cache, run by hand as root (ntfs-3g, strace):
# makes (once) an NTFS image of FILES small photos in folders of 1,000 (every
# tenth of the first folders deleted), then, in one run and ROUNDS times
# (default 3), alternating, each with every cache dropped:
#  - kvscan scan --fs ntfs: its walk and lost-entry search times;
#  - a plain read (dd) of the same bytes the scan's walk and search read,
#    merged into ranges and read in offset order;
# and once under strace, the count and sizes of kvscan's reads.
# Prints the ratios walk+search / plain read.
# Usage: bench/ntfs/cold_walk.sh KVSCAN FILES [WORKDIR] [ROUNDS]  (ROUNDS 0: only make the image)
set -euo pipefail
kvscan=$1
files=$2
work=${3:-/var/tmp/kv-ntfs-cold}
rounds=${4:-3}
img=$work/ntfs-$files.img
mkdir -p "$work"

if [ ! -f "$img.done" ]; then
  rm -f "$img"
  truncate -s $((files / 1000 * 5 + 512))M "$img"
  mkntfs -F -Q -q -L COLD "$img" >/dev/null 2>&1 || { echo "mkntfs failed" >&2; exit 1; }
  mnt=$(mktemp -d)
  ntfs-3g -o big_writes "$img" "$mnt" || { echo "ntfs-3g mount failed" >&2; exit 1; }
  python3 - "$mnt" "$files" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
for n in range(files):
    if n % 1000 == 0:
        folder = os.path.join(root, "DCIM", "F%04d" % (n // 1000))
        os.makedirs(folder)
    with open(os.path.join(folder, "IMG_%07d.JPG" % n), "wb") as f:
        f.write(b"%d" % n)
for d in range(min(20, files // 1000)):
    folder = os.path.join(root, "DCIM", "F%04d" % d)
    for name in sorted(os.listdir(folder))[::10]:
        os.remove(os.path.join(folder, name))
PY
  umount "$mnt"
  rmdir "$mnt"
  touch "$img.done"
fi
[ "$rounds" -gt 0 ] || exit 0

drop() { sync; echo 3 > /proc/sys/vm/drop_caches; }
now() { date +%s.%N; }

# The reads of one scan, under strace: their count, sizes and the ranges.
for k in ${kvscan//:/ }; do
drop
strace -f -e trace=pread64 -o "$work/strace.txt" "$k" scan --fs ntfs "$img" >/dev/null 2>"$work/strace.err"
echo -n "$k: "
python3 - "$work/strace.txt" "$img" "$work/ranges.txt" <<'PY'
import re, sys, collections
sizes = collections.Counter()
ranges = []
# The scan thread's reads (the first to read), up to the first read of
# another thread: the carving's workers.
pid = None
for line in open(sys.argv[1]):
    m = re.match(r'(\d+) +pread64\((\d+), .*, (\d+), (\d+)\) = (\d+)', line)
    if not m:
        continue
    pid = pid or m.group(1)
    if m.group(1) != pid:
        break
    size, off, got = int(m.group(3)), int(m.group(4)), int(m.group(5))
    sizes[size] += 1
    ranges.append((off, off + got))
ranges.sort()
merged = []
for a, b in ranges:
    if merged and a <= merged[-1][1]:
        merged[-1][1] = max(merged[-1][1], b)
    else:
        merged.append([a, b])
total = sum(b - a for a, b in merged)
with open(sys.argv[3], "w") as f:
    for a, b in merged:
        f.write("%d %d\n" % (a, b - a))
top = ", ".join("%d x %d B" % (c, s) for s, c in sizes.most_common(4))
print("walk, lost search and free list: %d reads (%s); distinct bytes %d in %d ranges" % (sum(sizes.values()), top, total, len(merged)))
PY
done

# A plain read of the same ranges, in offset order, 1 MiB requests.
plain_read() {
  python3 - "$img" "$work/ranges.txt" <<'PY'
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
for line in open(sys.argv[2]):
    a, n = map(int, line.split())
    while n > 0:
        k = min(n, 1 << 20)
        os.pread(fd, k, a)
        a += k
        n -= k
PY
}

# Several kvscans (KVSCAN as A:B) are timed in the same rounds, for a
# before-and-after pair.
IFS=: read -r -a scanners <<<"$kvscan"
declare -A walks
plains=()
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for round in $(seq "$rounds"); do
  drop
  t0=$(now); plain_read; t1=$(now)
  plain=$(echo "$t1 - $t0" | bc)
  plains+=("$plain")
  line="round $round: plain read ${plain} s"
  for i in "${!scanners[@]}"; do
    drop
    "${scanners[$i]}" scan --fs ntfs "$img" >"$work/kvscan-$i.tsv" 2>"$work/kvscan.err"
    walk=$(sed -n 's/^kvscan: walk \([0-9.]*\) s, lost-entry search \([0-9.]*\) s.*/\1 \2/p' "$work/kvscan.err")
    [ -n "$walk" ] || { echo "kvscan printed no pass times" >&2; cat "$work/kvscan.err" >&2; exit 1; }
    read -r w l <<<"$walk"
    both=$(echo "$w + $l" | bc)
    walks[$i]="${walks[$i]:-} $both"
    line="$line; kvscan#$i walk $w s + lost search $l s ($(($(wc -l <"$work/kvscan-$i.tsv") - 1)) rows), ratio $(echo "scale=2; $both / $plain" | bc)"
  done
  echo "$line"
done
p=$(median "${plains[@]}")
for i in "${!scanners[@]}"; do
  # shellcheck disable=SC2086
  m=$(median ${walks[$i]})
  echo "median kvscan#$i (${scanners[$i]}): walk+search $m s against plain read $p s, ratio $(echo "scale=2; $m / $p" | bc)"
done
if [ "${#scanners[@]}" -gt 1 ] && ! cmp -s "$work/kvscan-0.tsv" "$work/kvscan-1.tsv"; then echo "the kvscans' rows differ" >&2; exit 1; fi
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
