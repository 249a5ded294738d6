#!/usr/bin/env bash
# The real program, installed: installs the build into a scratch prefix, checks the installed
# layout, then starts the installed Voxtrel on a private virtual X server, closes its main window
# the way a window manager does (WM_DELETE_WINDOW) and checks that it ends with status 0 and
# leaves the settings file and the profile behind; before that F1 must open the help page beside
# the installed program. A second start, in Russian, reads a settings file of its own and must
# write the same values back and open the Russian help page. The stand-in viewer is started once
# too.
#
# usage: real_executable_test.sh <build folder> [<cmake program>]
set -uo pipefail

BUILD=$(cd "$1" && pwd)
CMAKE=${2:-cmake}
HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE=$(cd "$HERE/../.." && pwd)
PYTHON=/usr/bin/python3  # Debian's, which has python3-xlib

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup()
{
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail()
{
    echo "FAIL: $*" >&2
    exit 1
}

# ---- tools (scripts/setup.sh installs them)
command -v Xvfb >/dev/null || fail "Xvfb is missing (package xvfb; run scripts/setup.sh)"
"$PYTHON" -c "import Xlib" 2>/dev/null || fail "python3-xlib is missing (run scripts/setup.sh)"

# ---- install into a scratch prefix
prefix=$work/prefix
"$CMAKE" --install "$BUILD" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install failed"; }

program_dir=$prefix/lib/voxtrel
program=$program_dir/Voxtrel
[ -x "$program" ] || fail "the program is not installed as $program"
[ -x "$program_dir/voxtrel-viewer" ] || fail "the stand-in viewer is not installed beside the program"
[ -x "$program_dir/voxtrel-decoder" ] || fail "the decoder is not installed beside the program"
# The installed decoder enters its sandbox: no files, sockets or programs, threads still run.
"$program_dir/voxtrel-decoder" --check-sandbox >"$work/sandbox.txt" 2>&1 ||
    fail "the installed decoder's sandbox: $(cat "$work/sandbox.txt")"
for page in help_eng.htm help.htm; do
    cmp -s "$SOURCE/help/$page" "$program_dir/help/$page" || fail "help/$page is not installed beside the program"
done
[ "$(readlink -f "$prefix/bin/voxtrel")" = "$(readlink -f "$program")" ] ||
    fail "$prefix/bin/voxtrel does not lead to the program"
cmp -s "$SOURCE/resources/Voxtrel.png" "$prefix/share/icons/hicolor/32x32/apps/voxtrel.png" ||
    fail "the icon is not installed in the hicolor theme"
desktop=$prefix/share/applications/voxtrel.desktop
[ -f "$desktop" ] || fail "no desktop entry"
for line in "Name=Voxtrel" "Exec=$program" "Icon=voxtrel" "Categories=Graphics;" "Type=Application"; do
    grep -qxF "$line" "$desktop" || fail "the desktop entry lacks the line $line"
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate refuses the desktop entry"
fi

# ---- a virtual X server of our own; -displayfd picks a free display number atomically
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$(head -n1 "$work/display")"

export QT_QPA_PLATFORM=xcb  # ctest runs everything else offscreen
export XDG_CONFIG_HOME=$work/config
export HOME=$work/home
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
settings=$XDG_CONFIG_HOME/Kestaron/Voxtrel.ini
profile=$XDG_CONFIG_HOME/Kestaron/Voxtrel.conf

# The desktop's opener, as the program calls it for the help page: it records what it is asked
# to open.
opened=$work/opened.txt
mkdir -p "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >>"%s"\n' "$opened" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

# Starts a program, waits for its window, closes it and checks that the program ends with 0.
# $1 log name, $2 window title, then the command. CLOSE_OPTIONS go to close_window.py.
CLOSE_OPTIONS=()
run_and_close()
{
    local log=$work/$1.log title=$2
    shift 2
    "$@" >"$log" 2>&1 &
    app_pid=$!
    if ! "$PYTHON" "$HERE/close_window.py" "$title" 30 "${CLOSE_OPTIONS[@]}" >>"$log" 2>&1; then
        cat "$log"
        fail "$1: the window \"$title\" could not be closed"
    fi
    for _ in $(seq 300); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$app_pid" 2>/dev/null; then
        cat "$log"
        fail "$1: still running 30 s after its window was closed"
    fi
    local status=0
    wait "$app_pid" || status=$?
    app_pid=""
    [ "$status" -eq 0 ] || { cat "$log"; fail "$1: exit status $status"; }
}

# Both settings files as written, without carriage returns.
settings_text() { tr -d '\r' <"$settings"; }

# ---- first start: English, no settings file, no profile; F1 opens the English help page
CLOSE_OPTIONS=(--key F1 --until "$opened")
run_and_close first-start Voxtrel "$prefix/bin/voxtrel"
[ "$(head -n1 "$opened")" = "file://$program_dir/help/help_eng.htm" ] ||
    { cat "$opened"; fail "F1 did not open the English help page beside the program"; }
rm -f "$opened"
[ -f "$profile" ] || fail "no profile $profile after the first start"
grep -qx "Language=0" "$profile" || { cat "$profile"; fail "the profile does not hold Language=0"; }
[ -f "$settings" ] || fail "no settings file $settings after closing the program"
expected="[Project file]
Views number=2
Parallax=4
Stereo window=100
Automatic filling gaps=1
Gaps filling algorithm=0
Delete=1
Preview=1"
[ "$(settings_text)" = "$expected" ] || { settings_text; fail "the settings file does not hold the defaults"; }

# ---- second start: Russian, with settings of our own, which come back unchanged
printf '[General]\nLanguage=1\n' >"$profile"
custom="[Project file]
Views number=7
Parallax=3
Stereo window=40
Automatic filling gaps=0
Gaps filling algorithm=2
Delete=0
Preview=0"
printf '%s\n' "$custom" >"$settings"
run_and_close second-start Voxtrel "$program"
[ "$(head -n1 "$opened")" = "file://$program_dir/help/help.htm" ] ||
    { cat "$opened"; fail "F1 did not open the Russian help page beside the program"; }
CLOSE_OPTIONS=()
[ "$(settings_text)" = "$custom" ] || { settings_text; fail "the settings of the second start did not come back"; }
grep -qx "Language=1" "$profile" || { cat "$profile"; fail "the profile lost Language=1"; }

# ---- the stand-in viewer, installed beside the program (a missing view file is shown as such)
run_and_close viewer "Voxtrel viewer" "$program_dir/voxtrel-viewer" "1,$work/missing.tif,"
# and as the program starts it: the interface language, each file an argument of its own
run_and_close viewer-russian "Просмотр Voxtrel" "$program_dir/voxtrel-viewer" --language=ru --views 1 "$work/a,b/missing.tif"

echo "PASS: installed program, viewer, decoder and help pages; help opened, window closed, exit status 0, settings written"
