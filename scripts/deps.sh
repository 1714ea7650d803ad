#!/usr/bin/env bash
# Installs what the build, the program and the tests need on Debian 12.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config clang clang-format git xxd
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-svg-dev libgl1-mesa-dev fonts-dejavu-core
  libblkid-dev libudev-dev libraw-dev libgtest-dev zlib1g-dev
  xvfb xauth desktop-file-utils xdotool xdg-utils
  dosfstools mtools exfatprogs ntfs-3g hfsutils gdisk fdisk parted
  imagemagick libimage-exiftool-perl ffmpeg fuse3 libfuse3-dev cryptsetup-bin xorriso util-linux e2fsprogs
  djvulibre-bin ghostscript python3 sleuthkit exfat-fuse fusefat attr gddrescue
  libssl-dev libarchive-dev openssl
  qt6-image-formats-plugins
  gstreamer1.0-plugins-good
  gstreamer1.0-libav
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "deps.sh: installing ${missing[*]} needs root, and sudo is not installed;" \
        "run the command as root, e.g. su -c 'bash $0'" >&2
      exit 1
    fi
    SUDO="sudo"
  fi
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi
