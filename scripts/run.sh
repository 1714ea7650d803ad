#!/usr/bin/env bash
# Installs the dependencies, builds the program and starts it as root (it
# reads raw disks), keeping the desktop session's display across sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
  echo "run.sh: the program runs as root (it reads raw disks), and sudo is not installed;" \
    "run this as root, keeping the display:" >&2
  echo "  su -c \"XAUTHORITY=${XAUTHORITY:-$HOME/.Xauthority} bash $0\"" >&2
  exit 1
fi
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target KestrinVorlane
exe=build/stage/Resources/KestrinVorlane.app/Contents/MacOS/KestrinVorlane
if [ "$(id -u)" -eq 0 ]; then
  exec "$exe" "$@"
fi
exec sudo --preserve-env=DISPLAY,XAUTHORITY,WAYLAND_DISPLAY,XDG_RUNTIME_DIR \
  XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}" "$exe" "$@"
