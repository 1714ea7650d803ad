#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
# KV_SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
# The tests make loop devices, FUSE and kernel mounts: they run as root.
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    exec sudo --preserve-env=KV_SANITIZE bash scripts/test.sh "$@"
  fi
  echo "test.sh: the tests make loop devices and mounts, so they run as root, and sudo is not installed;" \
    "run this as root: su -c 'bash $0'" >&2
  exit 1
fi
bash scripts/deps.sh
build=build
opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${KV_SANITIZE:-0}" = 1 ]; then
  build=build-asan
  opts=(-DCMAKE_BUILD_TYPE=Debug -DKV_SANITIZE=ON)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
cmake -S . -B "$build" -G Ninja "${opts[@]}"
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)"
