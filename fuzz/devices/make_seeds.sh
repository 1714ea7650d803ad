#!/usr/bin/env bash
# Makes the seed corpora of the partition-map fuzz targets: the first
# sectors of the images of tests/fixtures/devices/make_images.sh and a few
# small disks made here with sfdisk and sgdisk.
#   make_seeds.sh [IMAGES]   (IMAGES: a folder the image script filled; made when absent)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
images=${1:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [ -z "$images" ]; then
  images=$tmp/images
  bash "$here/../../tests/fixtures/devices/make_images.sh" "$images"
fi
export PATH="$PATH:/usr/sbin:/sbin"
c=$here/corpus
mkdir -p "$c/mbr" "$c/apple_partition_map" "$c/gpt" "$c/boot_sector" "$c/partition_maps"
head_of() { head -c "$2" "$images/$1"; }   # even lengths: 512-byte sectors

# A small MBR disk whose EBR chain lies in its first sectors.
truncate -s 64K "$tmp/small_mbr.img"
printf 'label: dos\nstart=4, size=8, type=c\nstart=16, size=100, type=5\nstart=18, size=20, type=7\nstart=40, size=20, type=b\nstart=64, size=20, type=c\n' \
  | sfdisk -q --no-reread --no-tell-kernel "$tmp/small_mbr.img" >/dev/null
cp "$tmp/small_mbr.img" "$c/mbr/small_chain"
head_of mbr_fat.img 512 > "$c/mbr/one_fat"
head_of mbr_ntfs.img 512 > "$c/mbr/ntfs_exfat"
# The same chain as a 4,096-byte-sector disk (odd length).
{ head -c 16384 "$tmp/small_mbr.img"; printf 'x'; } > "$c/mbr/small_chain_4k"

head_of mac.img 4096 > "$c/apple_partition_map/hfs"
head_of mac_patched.img 4096 > "$c/apple_partition_map/patched"

# A small GPT disk with four kinds of entries.
truncate -s 1M "$tmp/small_gpt.img"
sgdisk -a 1 -n1:40:+16 -t1:ef00 -n2:0:+32 -t2:0700 -c2:DATA -n3:0:+32 -t3:af00 -n4:0:+16 -t4:8300 "$tmp/small_gpt.img" >/dev/null
head -c 65536 "$tmp/small_gpt.img" > "$c/gpt/small"
head_of gpt.img 17408 > "$c/gpt/efi_data_ntfs"
head_of gpt_linux.img 17408 > "$c/gpt/linux"

head_of vfat.img 512 > "$c/boot_sector/fat32"
head_of exfat.img 512 > "$c/boot_sector/exfat"
head_of ntfs.img 24576 > "$c/boot_sector/ntfs_with_volume_record"

cp "$c/mbr/small_chain" "$c/partition_maps/mbr"
cp "$c/apple_partition_map/patched" "$c/partition_maps/apple"
cp "$c/gpt/small" "$c/partition_maps/gpt"
head_of vfat.img 4096 > "$c/partition_maps/unpartitioned"

# Volumes without any map: a FAT12 floppy's boot sector, and the first
# sectors of a bare HFS volume.
head_of bare_fat12.img 512 > "$c/boot_sector/fat12_floppy"
head_of bare_fat12.img 4096 > "$c/partition_maps/bare_fat12"
head_of bare_hfs.img 4096 > "$c/partition_maps/bare_hfs"

# A whole small GPT disk whose primary entry array is damaged, so that the
# backup copy at its end is read.
truncate -s 51200 "$tmp/tiny_gpt.img"
sgdisk -a 1 -n1:34:+8 -t1:0700 -c1:DATA -n2:0:+8 -t2:af00 "$tmp/tiny_gpt.img" >/dev/null
printf '\001' | dd of="$tmp/tiny_gpt.img" bs=1 seek=$((1024 + 32)) conv=notrunc status=none
cp "$tmp/tiny_gpt.img" "$c/gpt/damaged_primary"
cp "$tmp/tiny_gpt.img" "$c/partition_maps/gpt_damaged_primary"
