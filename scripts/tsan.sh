#!/usr/bin/env bash
# Builds the threaded tests with ThreadSanitizer in build-tsan and runs them:
# the running preview and the preview threads, the resume thread, the store's
# adds from the scanning threads, the scan threads' stop and the carving
# workers, the picture thread and imaging, and copies of found files through
# the readers a scan is filing with. Any report fails the run (ctest's environment holds the options). Usage: scripts/tsan.sh [TEST...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tests=("$@")
[ ${#tests[@]} -gt 0 ] || tests=(test_preview test_preview_window test_resume test_store test_scan_threads test_carving_threads
    test_results_item_pictures test_imaging test_imaging_windows test_reader_threads)
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_TSAN=ON >/dev/null
cmake --build "$root/build-tsan" -j4 --target "${tests[@]}"
# A report makes the test exit with 66, a failure.
regex=$(IFS='|'; echo "^(${tests[*]})\$")
ctest --test-dir "$root/build-tsan" -R "$regex" -j4 --output-on-failure
