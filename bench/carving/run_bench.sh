#!/usr/bin/env bash
# Carving speed against a plain read of the same image, warm cache.
# usage: run_bench.sh KVSCAN DEFAULT_HEADER_FILE [WORKDIR]
# Makes a 1 GiB image of random bytes with 200 planted files that carry a user
# header signature (fixed size 64 KB), carves it with the default header file
# plus that record, and compares the carving MB/s with `cat IMAGE > /dev/null`.
set -euo pipefail
kvscan=$1
defaults=$2
work=${3:-$(mktemp -d)}
here=$(cd "$(dirname "$0")" && pwd)
fixture=$here/../../tests/fixtures/carving/carvefixture.py
mkdir -p "$work"
img=$work/random-1g.img
hdr=$work/HeaderFile.cfg
sig=4B56424E43483031   # KVBNCH01
sectors=$((2 * 1024 * 1024))
if [ ! -f "$img" ]; then
  where=$(python3 -c "print(','.join(str(100 + i * (2097152 // 200)) for i in range(200)))")
  python3 "$fixture" image "$img" "$sectors" "$sig" "$where" --random 7 --file-sectors 128
fi
python3 "$fixture" header "$defaults" "$hdr" "$sig" 64 0 BENCH

cat "$img" > /dev/null  # warm the cache
t0=$(date +%s.%N); cat "$img" > /dev/null; t1=$(date +%s.%N)
cat_mbs=$(python3 -c "print(f'{1024 / ($t1 - $t0):.1f}')")

out=$work/scan.tsv
t0=$(date +%s.%N)
"$kvscan" scan --fs raw --headers "$hdr" "$img" > "$out" 2> "$work/scan.err"
t1=$(date +%s.%N)
carve_mbs=$(python3 -c "print(f'{1024 / ($t1 - $t0):.1f}')")
found=$(grep -c $'\tfile\t' "$out" || true)
cat "$work/scan.err"
echo "files found: $found (200 planted)"
echo "cat: $cat_mbs MB/s; kvscan run: $carve_mbs MB/s"
python3 - "$work/scan.err" "$cat_mbs" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
m = re.search(r"carving ([0-9.]+) MB/s", text)
carve = float(m.group(1))
cat = float(sys.argv[2])
ratio = carve / cat
print(f"carving {carve:.1f} MB/s / cat {cat:.1f} MB/s = {ratio:.2f} (target >= 0.30)")
sys.exit(0 if ratio >= 0.30 else 1)
PY
