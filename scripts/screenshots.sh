#!/usr/bin/env bash
# Takes the README's screenshots under a virtual X server: the agreement, the
# home window, the home window with the mouse over "Create Image", and the
# About box, into docs/. Build first (bash scripts/run.sh or cmake --build).
# Needs xvfb-run, xdotool and ImageMagick's import.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${KV_SHOTS_INNER:-}" ]; then
  KV_SHOTS_INNER=1 exec xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$@"
fi
exe=${1:-build/stage/Resources/KestrinVorlane.app/Contents/MacOS/KestrinVorlane}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# A throw-away settings folder: the agreement shows until it holds "Agree".
export HOME=$home XDG_CONFIG_HOME=$home/.config

# Waits for a visible window titled $1; prints its id.
window() {
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1 || true)
    if [ -n "$id" ]; then echo "$id"; return; fi
    sleep 0.1
  done
  echo "no window \"$1\"" >&2
  return 1
}
# Shot of window $1 into $2, after the window has settled.
shot() {
  sleep 1
  import -window "$1" "$2"
  # A window needs few colours; a palette keeps the committed file small.
  convert "$2" -dither None -colors 256 "PNG8:$2"
  echo "wrote $2"
}
# Clicks at $2,$3 inside window $1.
at() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  xdotool mousemove $((X + $2)) $((Y + $3))
}

"$exe" & pid=$!
shot "$(window "License Agreement")" docs/agreement.png
kill "$pid"; wait "$pid" || true

mkdir -p "$XDG_CONFIG_HOME/kestrin"
printf '[General]\nLicenseAgreement=Agree\n' > "$XDG_CONFIG_HOME/kestrin/KVRXPreferences.ini"
"$exe" & pid=$!
home_win=$(window "Kestrin Vorlane Voroz Adorirez")
at "$home_win" 840 590
shot "$home_win" docs/home.png
# The task buttons sit centred below the banner (see the home window's grid).
at "$home_win" 275 410
shot "$home_win" docs/home-hover.png
at "$home_win" 108 35
xdotool click 1
about=$(window "About.*|Kestrin Vorlane Voroz Adorirez" || true)
sleep 1
about=$(xdotool search --onlyvisible --name "Kestrin Vorlane Voroz Adorirez" | grep -v "^$home_win\$" | tail -1)
shot "$about" docs/about.png
kill "$pid"; wait "$pid" || true

# The start-up wait dialog while it loads the drives (a splash without a title).
"$exe" & pid=$!
sleep 1.2
splash=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1 || true)
[ -n "$splash" ] && shot "$splash" docs/starting.png
kill "$pid"; wait "$pid" || true

# The windows the tests build with made-up data, under this same screen.
build=${KV_BUILD:-build}
export KV_SOURCE_DIR=$PWD KV_BINARY_DIR=$PWD/$build QT_QPA_PLATFORM=xcb
KV_SCREENSHOT_DIR=$PWD/docs "$build/tests/prefs/test_prefs_window" --gtest_filter='Preferences.Screenshots' >/dev/null
for f in docs/preferences.png docs/headers.png; do convert "$f" -dither None -colors 256 "PNG8:$f"; echo "wrote $f"; done
"$build/tests/setup/resume_shots" docs >/dev/null && echo "wrote docs/resume.png"
KV_VIEWS_SHOTS=$PWD/docs "$build/tests/results/test_results_views_program_bin" >/dev/null && echo "wrote docs/results-window.png and the results views"
KV_SCREENSHOT=$PWD/docs/preview.png "$build/tests/preview/test_preview_screenshot" >/dev/null && echo "wrote docs/preview.png"
