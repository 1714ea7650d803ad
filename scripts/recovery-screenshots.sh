#!/usr/bin/env bash
# Takes docs/recovery-window.png and docs/removable-media.png under a virtual
# X server, with fixture images attached as loop devices beside the
# machine's own disks; the FAT image is the medium offered as removable.
# Needs root (losetup), xvfb-run and ImageMagick; build first.
set -euo pipefail
cd "$(dirname "$0")/.."
# A mount namespace of its own, in which loop devices that other work left
# attached are hidden from the drive list (see below); nothing outside it changes.
if [ -z "${KV_SHOTS_NS:-}" ]; then
  KV_SHOTS_NS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
tool=${1:-build/tests/setup/recovery_shots}
work=$(mktemp -d)
loops=()
cleanup() {
  for l in "${loops[@]}"; do losetup -d "$l" || true; done
  rm -rf "$work"
}
trap cleanup EXIT
bash tests/fixtures/devices/make_images.sh "$work" >/dev/null
bash tests/fixtures/fat/make_fat_images.sh "$work/fat" >/dev/null
for img in "$work/gpt.img" "$work/mbr_ntfs.img" "$work/fat/fat32.img"; do
  loops+=("$(losetup -f --show -P "$img")")
done
empty="$work/empty"; mkdir -p "$empty"
for dev in /sys/block/loop*; do
  name=/dev/$(basename "$dev")
  [ -f "$dev/loop/backing_file" ] || continue
  printf '%s\n' "${loops[@]}" | grep -qx "$name" && continue
  mount --bind "$empty" "$(readlink -f "$dev")"
done
xvfb-run -a -s "-screen 0 1440x900x24" "$tool" docs "${loops[-1]}"
for png in docs/recovery-window.png docs/removable-media.png; do
  convert "$png" -dither None -colors 256 "PNG8:$png"
done
