#!/usr/bin/env bash
# Imaging speed, run by hand as root:
#  1. a 2 GiB loop device (random bytes, read by the loop driver with direct
#     I/O so the page cache does not serve it) imaged by kvscan image, against
#     dd bs=1M iflag=direct to the same destination and ddrescue -d,
#     alternating, three rounds (KVSCAN_BEFORE=path times another kvscan
#     beside it, for a before-and-after pair); cmp checks every output;
#  2. the same source served by kv_faulty_fuse with 1, 10 and 100 bad sectors,
#     through a read-only loop device, imaged by kvscan image and by
#     ddrescue -d; the data regions are compared;
#  3. kvscan's peak RSS for 256 MiB and for 2 GiB of the same source.
# usage: [ROUNDS=3] run_bench.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
build=$(cd "${1:?usage: run_bench.sh BUILD_DIR [WORK_DIR]}" && pwd)
work=${2:-$(mktemp -d /var/tmp/kv-imaging-bench.XXXXXX)}
kvscan=$build/tools/kvscan/kvscan
fuse=$build/tests/carving/kv_faulty_fuse
mkdir -p "$work"
size=$((2 << 30))
src=$work/source.img
loops=()
mnt=$work/mnt
cleanup() {
  for l in "${loops[@]}"; do losetup -d "$l" 2>/dev/null || true; done
  fusermount3 -u "$mnt" 2>/dev/null || true
  [ -n "${fusepid:-}" ] && kill "$fusepid" 2>/dev/null || true
  rm -f "$work"/*.dmg "$work"/*.out "$work"/*.map
}
trap cleanup EXIT

now() { date +%s.%N; }
mbps() { python3 -c "import sys; print('%.1f' % ($1 / 1e6 / ($3 - $2)))"; }

[ -f "$src" ] && [ "$(stat -c %s "$src")" -eq "$size" ] || head -c "$size" /dev/urandom > "$src"
sync
loop=$(losetup -f --show -r --direct-io=on "$src"); loops+=("$loop")
echo "source: $loop, $size bytes, backing $src"

echo "== plain copy: kvscan image against dd bs=1M iflag=direct =="
for round in $(seq "${ROUNDS:-3}"); do
  rm -f "$work/dd.out"; sync; echo 3 > /proc/sys/vm/drop_caches
  t0=$(now); dd if="$loop" of="$work/dd.out" bs=1M iflag=direct status=none; t1=$(now)
  cmp -n "$size" "$src" "$work/dd.out"
  dd_rate=$(mbps "$size" "$t0" "$t1")
  rm -f "$work/dd.out"; sync; echo 3 > /proc/sys/vm/drop_caches
  t0=$(now); dd if="$loop" of="$work/dd.out" bs=1M iflag=direct conv=fsync status=none; t1=$(now)
  cmp -n "$size" "$src" "$work/dd.out"
  ddsync_rate=$(mbps "$size" "$t0" "$t1")
  rm -f "$work/dd.out" "$work/rescue.out" "$work/rescue.map"; sync; echo 3 > /proc/sys/vm/drop_caches
  t0=$(now); ddrescue -d -q "$loop" "$work/rescue.out" "$work/rescue.map"; t1=$(now)
  cmp -n "$size" "$src" "$work/rescue.out"
  dr_rate=$(mbps "$size" "$t0" "$t1")
  rm -f "$work/rescue.out" "$work/rescue.map"
  # KVSCAN_BEFORE: another kvscan timed in the same round, for a pair.
  line="round $round: dd $dd_rate MB/s, dd conv=fsync $ddsync_rate MB/s, ddrescue -d $dr_rate MB/s"
  for k in ${KVSCAN_BEFORE:-} "$kvscan"; do
    rm -f "$work/kv.dmg"; sync; echo 3 > /proc/sys/vm/drop_caches
    t0=$(now); "$k" image "$loop" "$work/kv.dmg" 2> "$work/kv.err"; t1=$(now)
    cmp -n "$size" "$src" "$work/kv.dmg"
    [ "$(stat -c %s "$work/kv.dmg")" -eq $((size + 516)) ]
    kv_rate=$(mbps "$size" "$t0" "$t1")
    line="$line; $k image $kv_rate MB/s (ratio $(python3 -c "print('%.2f' % ($kv_rate / $dd_rate))") to dd,"
    line="$line $(python3 -c "print('%.2f' % ($kv_rate / $ddsync_rate))") to dd conv=fsync,"
    line="$line $(python3 -c "print('%.2f' % ($kv_rate / $dr_rate))") to ddrescue; $(grep -o 'peak RSS.*' "$work/kv.err"))"
  done
  echo "$line"
  rm -f "$work/kv.dmg"
done
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== peak RSS against the source size =="
for count in $(((256 << 20) / 512)) $((size / 512)); do
  rm -f "$work/kv.dmg"
  "$kvscan" image --count "$count" "$loop" "$work/kv.dmg" 2> "$work/kv.err"
  echo "$((count * 512 >> 20)) MiB: $(grep -o 'peak RSS.*' "$work/kv.err")"
done
rm -f "$work/kv.dmg"

echo "== bad sectors: kvscan image against ddrescue -d, through a read-only loop device over kv_faulty_fuse =="
mkdir -p "$mnt"
for n in 1 10 100; do
  bad=$(python3 -c "import random; r = random.Random($n); print(','.join(str(s) for s in sorted(r.sample(range($size // 512), $n))))")
  "$fuse" "$src" "$bad" "$mnt" & fusepid=$!
  for _ in $(seq 100); do [ -e "$mnt/image" ] && break; sleep 0.05; done
  floop=$(losetup -f --show -r "$mnt/image"); loops+=("$floop")
  rm -f "$work/kv.dmg" "$work/rescue.out" "$work/rescue.map"; sync; echo 3 > /proc/sys/vm/drop_caches
  # Status 1: sectors could not be read, as here they cannot.
  status=0
  t0=$(now); "$kvscan" image "$floop" "$work/kv.dmg" 2> "$work/kv.err" || status=$?; t1=$(now)
  [ "$status" -le 1 ] || { echo "kvscan image failed ($status)" >&2; cat "$work/kv.err" >&2; exit 1; }
  kv_rate=$(mbps "$size" "$t0" "$t1")
  unreadable=$(grep -c 'cannot be read' "$work/kv.err" || true)
  sync; echo 3 > /proc/sys/vm/drop_caches
  t0=$(now); ddrescue -d -q "$floop" "$work/rescue.out" "$work/rescue.map"; t1=$(now)
  dr_rate=$(mbps "$size" "$t0" "$t1")
  cmp -n "$size" "$work/kv.dmg" "$work/rescue.out"
  bad_bytes=$(python3 -c "
import sys
lines = [l.split() for l in open(sys.argv[1]) if l.strip() and not l.startswith('#')]
print(sum(int(f[1], 16) for f in lines[1:] if len(f) >= 3 and f[2] == '-'))" "$work/rescue.map")
  echo "$n bad: kvscan image $kv_rate MB/s ($unreadable unreadable), ddrescue -d $dr_rate MB/s ($((bad_bytes / 512)) bad)," \
       "ratio $(python3 -c "print('%.2f' % ($kv_rate / $dr_rate))"); images equal"
  losetup -d "$floop"; loops=("${loops[@]/$floop}")
  fusermount3 -u "$mnt"; wait "$fusepid" || true; fusepid=
done
