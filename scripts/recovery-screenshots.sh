#!/usr/bin/env bash
# Takes docs/recovery-window.png and docs/removable-media.png under a virtual
# X server, with fixture images attached as loop devices beside the
# machine's own disks; the FAT image is the medium offered as removable.
# Needs root (losetup), xvfb-run and ImageMagick; build first.
set -euo pipefail
cd "$(dirname "$0")/.."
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
xvfb-run -a -s "-screen 0 1440x900x24" "$tool" docs "${loops[-1]}"
for png in docs/recovery-window.png docs/removable-media.png; do
  convert "$png" -dither None -colors 256 "PNG8:$png"
done
