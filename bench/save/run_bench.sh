#!/usr/bin/env bash
# Saving speed: COUNT files of 50-400 KiB (10,000 by default) on FAT32, exFAT
# and NTFS images are saved headless by kvscan scan --extract onto an ext4
# loop mount and onto tmpfs, against cp -r of the same files from tmpfs in
# the same run. The images lie on a tmpfs too, so both sides read from
# memory; before every timed command the caches are dropped the same way.
# Each pair (cp, then kvscan) runs RUNS times (3 by default); the table
# gives the medians, the median of the per-run ratios, and the load average
# before and after the row. kvscan's time includes its scan of the image;
# the scan alone (no --extract) and a plain read of the image are timed
# too, and "walk MB/s" is the saving alone: kvscan's time less the scan's. Every output is checked: all files, all bytes, equal to the source.
# Then the stop timing of the saving walk. Needs root (loop devices,
# exfat-fuse, ntfs-3g, tmpfs).
# Usage: run_bench.sh BUILD_DIR [COUNT] [RUNS]
set -euo pipefail
build=$(cd "${1:?usage: run_bench.sh BUILD_DIR [COUNT] [RUNS]}" && pwd)
count=${2:-10000}
runs=${3:-3}
kvscan=$build/tools/kvscan/kvscan
stopbench=$build/bench/save/kv_save_stop_bench
PATH=$PATH:/usr/sbin:/sbin
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
mounts=()
loops=()
cleanup() {
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount "${mounts[i]}" 2>/dev/null || true; done
  for l in "${loops[@]}"; do losetup -d "$l" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
load() { cut -d' ' -f1 /proc/loadavg; }

# The files, in folders of 500, on a tmpfs: the source of cp and of the images.
files=$work/files
mkdir -p "$files"
mount -t tmpfs -o size=$((count * 420 / 1024 + 64))m tmpfs "$files"; mounts+=("$files")
python3 - "$files" "$count" <<'PY'
import os, random, sys
root, n = sys.argv[1], int(sys.argv[2])
rnd = random.Random(7)
for i in range(n):
    d = os.path.join(root, 'DCIM', '%03dTEST' % (100 + i // 500))
    os.makedirs(d, exist_ok=True)
    size = rnd.randint(50, 400) * 1024
    # A JPEG start, then bytes that compress badly, as photos do.
    data = b'\xff\xd8\xff\xe0' + os.urandom(size - 6) + b'\xff\xd9'
    with open(os.path.join(d, 'IMG_%05d.JPG' % i), 'wb') as f:
        f.write(data)
PY
bytes=$(du -sb --apparent-size "$files/DCIM" | cut -f1)
file_bytes=$(find "$files/DCIM" -type f -printf '%s\n' | python3 -c 'import sys; print(sum(int(l) for l in sys.stdin))')
mb=$(python3 -c "print($file_bytes / 1048576)")
img_mb=$(( file_bytes / 1048576 * 13 / 10 + 64 ))
echo "files: $count, $(( file_bytes / 1048576 )) MiB; $runs runs each; $(nproc) cores; load $(load) at start"

# The images, one at a time, on a tmpfs of their own.
images=$work/images
mkdir -p "$images"
mount -t tmpfs -o size=$(( img_mb + 64 ))m tmpfs "$images"; mounts+=("$images")

attach() { losetup -f --show "$1"; }
make_image() {  # KIND IMAGE
  truncate -s ${img_mb}M "$2"
  case $1 in
    fat32) mkfs.vfat -F 32 "$2" >/dev/null; mcopy -s -i "$2" "$files/DCIM" ::/ ;;
    exfat|ntfs)
      if [ "$1" = exfat ]; then mkfs.exfat "$2" >/dev/null; else mkntfs -q -F "$2" >/dev/null 2>&1; fi
      local dev mnt
      dev=$(attach "$2"); mnt=$work/mnt-$1; mkdir -p "$mnt"
      if [ "$1" = exfat ]; then mount.exfat-fuse "$dev" "$mnt" >/dev/null 2>&1; else ntfs-3g "$dev" "$mnt"; fi
      cp -r "$files/DCIM" "$mnt/"
      umount "$mnt"; losetup -d "$dev" ;;
  esac
}

# Destinations: an ext4 loop mount and a tmpfs, each emptied between runs.
ext4img=$work/dest.ext4
truncate -s $(( img_mb * 2 ))M "$ext4img"
mkfs.ext4 -q -F "$ext4img"
ext4dev=$(attach "$ext4img"); loops+=("$ext4dev")
mkdir -p "$work/ext4"; mount "$ext4dev" "$work/ext4"; mounts+=("$work/ext4")
mkdir -p "$work/tmpfs"; mount -t tmpfs -o size=$(( img_mb * 2 ))m tmpfs "$work/tmpfs"; mounts+=("$work/tmpfs")

median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
speed() { python3 -c "print('%.1f' % ($mb / $1))"; }
rate() { python3 -c "print('%.0f' % ($count / $1))"; }
timed() {  # DEST COMMAND...: seconds of the command and of flushing DEST's file system
  # Only DEST's own file system is flushed: a global sync would time other writers too.
  local dest=$1 t0 t1; shift
  sync; echo 3 > /proc/sys/vm/drop_caches
  t0=$(date +%s.%N); "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; return 1; }
  sync -f "$dest"; t1=$(date +%s.%N)
  python3 -c "print($t1 - $t0)"
}
check() {  # DIR: every source file there, whole
  local n b
  n=$(find "$1" -type f -name 'IMG_*.JPG' | wc -l)
  b=$(find "$1" -type f -name 'IMG_*.JPG' -printf '%s\n' | python3 -c 'import sys; print(sum(int(l) for l in sys.stdin))')
  if [ "$n" != "$count" ] || [ "$b" != "$file_bytes" ]; then
    echo "output $1: $n files, $b bytes; expected $count, $file_bytes" >&2
    return 1
  fi
}

printf '%-6s %-6s %9s %8s %9s %8s %6s %9s %8s %9s %9s %11s\n' image dest "kv MB/s" "files/s" "cp MB/s" "files/s" \
  ratio range "scan s" "walk MB/s" "read MB/s" "load"
for kind in fat32 exfat ntfs; do
  img=$images/$kind.img
  make_image "$kind" "$img"
  img_bytes=$(stat -c %s "$img")
  tr=$(timed "$images" cat "$img")
  read_speed=$(python3 -c "print('%.0f' % ($img_bytes / 1048576 / $tr))")
  ts=$(timed "$images" "$kvscan" scan "$img")
  for dest in ext4 tmpfs; do
    d=$work/$dest
    rm -rf "${d:?}"/*
    l0=$(load)
    tcs=() tks=() ratios=()
    for ((r = 1; r <= runs; r++)); do
      tc=$(timed "$d" cp -r "$files/DCIM" "$d/cp")
      check "$d/cp"
      rm -rf "${d:?}"/*
      tk=$(timed "$d" "$kvscan" scan --extract "$d/out" "$img")
      check "$d/out"
      # Once per row: the saved tree equals the source, byte for byte.
      if [ "$r" = 1 ]; then diff -r "$files/DCIM" "$d/out/DCIM" >/dev/null || { echo "$kind: saved files differ" >&2; exit 1; }; fi
      rm -rf "${d:?}"/*
      tcs+=("$tc") tks+=("$tk") ratios+=("$(python3 -c "print('%.3f' % ($tc / $tk))")")
    done
    tc=$(median "${tcs[@]}") tk=$(median "${tks[@]}") ratio=$(median "${ratios[@]}")
    lo=$(printf '%s\n' "${ratios[@]}" | sort -g | head -1) hi=$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)
    walk=$(python3 -c "print('%.1f' % ($mb / ($tk - $ts)) if $tk > $ts else '-')")
    printf '%-6s %-6s %9s %8s %9s %8s %6.2f %9s %8.2f %9s %9s %11s\n' "$kind" "$dest" "$(speed "$tk")" "$(rate "$tk")" \
      "$(speed "$tc")" "$(rate "$tc")" "$ratio" "$(python3 -c "print('%.2f-%.2f' % ($lo, $hi))")" "$ts" \
      "$walk" "$read_speed" "$l0-$(load)"
  done
  rm -f "$img"
done

# Stop from a timer: a 1 GiB carved file, stopped after 200 ms.
truncate -s 1G "$images/stop.src"
"$stopbench" "$images/stop.src" "$work/ext4/stop" 1024 200
