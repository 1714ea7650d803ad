#!/usr/bin/env bash
# Runs the libFuzzer targets of a KV_FUZZ build, JOBS at a time, each for
# SECONDS over a scratch copy of its committed seeds, with UBSan halting on
# its first report. Prints each target's exec/s and any crash, leak or
# timeout it found (kept under OUT/<target>/). A crash's input belongs in the
# target's committed corpus, beside its fix.
# usage: fuzz/run_fuzz.sh BUILD_DIR [SECONDS=600] [JOBS=3] [OUT=/tmp/kv-fuzz] [TARGET...]
set -uo pipefail
build=$(cd "${1:?usage: run_fuzz.sh BUILD_DIR [SECONDS] [JOBS] [OUT] [TARGET...]}" && pwd)
seconds=${2:-600}
jobs=${3:-3}
out=${4:-/tmp/kv-fuzz}
shift $(( $# < 4 ? $# : 4 ))
list=$build/fuzz/targets.txt
[ -f "$list" ] || { echo "no $list: configure with -DKV_FUZZ=ON and build" >&2; exit 2; }
mkdir -p "$out"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1

run_one() {
  local name=$1 corpus=$2 bin
  bin=$(find "$build/fuzz" -type f -name "$name" -perm -u+x | head -1)
  [ -n "$bin" ] || { echo "$name: not built"; return; }
  local dir=$out/$name
  rm -rf "$dir"; mkdir -p "$dir/work"
  (cd "$dir" && "$bin" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 \
     -artifact_prefix="$dir/" work "$corpus" >"$dir/log" 2>&1)
  local rate found
  rate=$(grep -o 'exec/s: [0-9]*' "$dir/log" | tail -1 | grep -o '[0-9]*$')
  found=$(ls "$dir" | grep -E '^(crash|leak|timeout|oom)-' | tr '\n' ' ')
  echo "$name: ${rate:-?} exec/s${found:+, found: $found}"
}

targets=("$@")
while read -r name corpus; do
  [ -n "$name" ] || continue
  if [ ${#targets[@]} -gt 0 ] && [[ ! " ${targets[*]} " == *" $name "* ]]; then continue; fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  run_one "$name" "$corpus" &
done <"$list"
wait
