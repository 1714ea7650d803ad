#!/usr/bin/env bash
# Makes the photo image (kept in WORKDIR for the next run) and runs
# bench_preview on it: run_bench.sh BUILD_DIR [WORKDIR [RUNS]].
set -euo pipefail
build=${1:?usage: run_bench.sh BUILD_DIR [WORKDIR [RUNS]]}
work=${2:-/tmp/kv-preview-bench} runs=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
[ -s "$work/photos.img" ] || bash "$here/make_photo_image.sh" "$work" >/dev/null
"$build/bench/preview/bench_preview" "$work/photos.img" "$runs"
