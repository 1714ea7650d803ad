#!/usr/bin/env bash
# A scan of a loop device saved by kvscan keeps the drives code's record of
# the device: the disk, or the volume at the scanned start, with the image
# behind the loop as model and serial. After the image comes back on another
# loop device the resume finds it there and prints the same rows and saves
# the same files; another image of the same size is not taken for it.
# Exits 77 (skipped) without root or loop devices.
set -euo pipefail
export LC_ALL=C.UTF-8  # names reach the tools as UTF-8 whatever the caller's locale
trap 'echo "${0##*/}: line $LINENO: $BASH_COMMAND failed" >&2' ERR
kvscan=$1 fixtures=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" != 0 ] || [ ! -e /dev/loop-control ] || ! command -v losetup >/dev/null; then
    echo "needs root and loop devices"; exit 77
fi
rm -rf "$out"; mkdir -p "$out"
bash "$fixtures/results/make_scan_images.sh" "$out/fat" >/dev/null 2>&1
# A partitioned disk: an MBR with the FAT16 volume at sector 2048.
truncate -s 16M "$out/disk.img"
echo 'start=2048, size=16384, type=6' | sfdisk -q "$out/disk.img"
dd if="$out/fat/fat.img" of="$out/disk.img" bs=512 seek=2048 conv=notrunc status=none
cp "$out/fat/fat.img" "$out/twin.img"

attached=()
detach_all() { for d in "${attached[@]}"; do losetup -d "$d" 2>/dev/null || true; done; attached=(); }
trap detach_all EXIT
attach() { # image: the loop device in $dev
    dev=$(losetup -f --show "$1") || return 1
    attached+=("$dev")
}
field() { sed -n "s/^$2=//p" "$1"; }

fail=0
# image | scan options | kind | volume | start
for c in "fat/fat.img|--fs fat|0|1|0" "disk.img|--volume 1|0|1|2048"; do
    IFS='|' read -r img opts kind volume start <<<"$c"
    n=$(basename "$img" .img)
    detach_all
    attach "$out/$img" || { echo "losetup could not attach"; exit 77; }
    # shellcheck disable=SC2086
    "$kvscan" scan $opts --save-scan "$out/$n.kvs" --extract "$out/$n.scan" "$dev" > "$out/$n.scan.tsv" 2>/dev/null
    [ "$(wc -l < "$out/$n.scan.tsv")" -ge 2 ] || { echo "$n: nothing found on $dev"; fail=1; }
    python3 "$here/decode_scan_file.py" "$out/$n.kvs" || { echo "$n: decoder refused the file"; fail=1; }
    python3 "$here/decode_scan_file.py" "$out/$n.kvs" --record > "$out/$n.record"
    want="kind=$kind volume=$volume volume_source=0 start=$start serial=$(realpath "$out/$img") path=$dev"
    r="$out/$n.record"
    got="kind=$(field "$r" kind) volume=$(field "$r" volume) volume_source=$(field "$r" volume_source)"
    got+=" start=$(field "$r" start) serial=$(field "$r" serial) path=$(field "$r" path)"
    [ "$got" = "$want" ] || { echo "$n: record $got, wanted $want"; fail=1; }

    # After a restart the image is on another loop device: attached again
    # while the first still holds its name (other tests take freed names),
    # then the first goes.
    first=$dev
    attach "$out/$img"
    dev2=$dev
    losetup -d "$first"
    # Its name is free now and another test may take it: never detach it again.
    attached=("$dev2")
    [ "$dev2" != "$first" ] || { echo "$n: the image came back on $dev"; fail=1; }
    if ! "$kvscan" resume --extract "$out/$n.resume" "$out/$n.kvs" > "$out/$n.resume.tsv" 2> "$out/$n.resume.err"; then
        echo "$n: resume on $dev2 failed: $(cat "$out/$n.resume.err")"; fail=1
    fi
    cmp -s "$out/$n.scan.tsv" "$out/$n.resume.tsv" || { echo "$n: rows differ"; diff "$out/$n.scan.tsv" "$out/$n.resume.tsv" | head; fail=1; }
    diff -r "$out/$n.scan" "$out/$n.resume" >/dev/null || { echo "$n: saved files differ"; fail=1; }
done

# Another image of the same size on a loop device is not the scanned one.
detach_all
# A detach waits for whoever still has the device open (another test's drive
# probe), so the scanned images may stay attached a moment longer.
for _ in $(seq 100); do
    [ -z "$(losetup -j "$out/fat/fat.img")$(losetup -j "$out/disk.img")" ] && break
    sleep 0.1
done
attach "$out/twin.img"
if "$kvscan" resume "$out/fat.kvs" > /dev/null 2> "$out/twin.err"; then
    echo "twin: a resume ran on another image"; fail=1
fi
grep -q "not attached" "$out/twin.err" || { echo "twin: $(cat "$out/twin.err")"; fail=1; }
exit $fail
