#!/usr/bin/env bash
# Checks that C++ files are laid out as .clang-format says.
#   check_format.sh            the files and folders listed in scripts/formatted_folders.txt
#   check_format.sh FILE...    the files named (e.g. those a change touches)
#   check_format.sh --fix ...  rewrites them in place instead
# Exits 1 and names every file that differs; 0 when all match.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
fix=0
if [ "${1:-}" = --fix ]; then
  fix=1
  shift
fi
tool="${CLANG_FORMAT:-clang-format}"
if ! command -v "$tool" >/dev/null; then
  echo "check_format: $tool not found (apt-get install clang-format)" >&2
  exit 1
fi
files=()
if [ $# -eq 0 ] && ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check_format: the folders' files are listed by git, and $root is not a git checkout or git is missing" \
    "(apt-get install git)" >&2
  exit 1
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  while read -r folder; do
    folder="${folder%%#*}"
    folder="${folder//[[:space:]]/}"
    [ -n "$folder" ] || continue
    if [ -f "$folder" ]; then
      files+=("$folder")
    else
      while IFS= read -r f; do files+=("$f"); done < <(git ls-files -- "$folder/*.cpp" "$folder/*.h")
    fi
  done < scripts/formatted_folders.txt
fi
bad=0
for f in "${files[@]}"; do
  case "$f" in *.cpp|*.h|*.hpp|*.cc) ;; *) continue ;; esac
  if [ "$fix" = 1 ]; then
    "$tool" -i --style=file "$f"
  elif ! "$tool" --style=file "$f" | cmp -s - "$f"; then
    echo "not formatted: $f (scripts/check_format.sh --fix $f)"
    bad=1
  fi
done
[ "$bad" = 0 ] && echo "check_format: ${#files[@]} files as .clang-format says"
exit "$bad"
