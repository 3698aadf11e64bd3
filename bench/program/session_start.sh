#!/usr/bin/env bash
# vitrel.Session().start() against the minimal Qt program (see session_start.py), both on the
# offscreen platform with one runtime folder, in one run.
set -euo pipefail
BUILD=${BUILD:?}
HERE=$(dirname "$(readlink -f "$0")")
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/vitrel-bench-runtime-$(id -u)}
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
unset VITREL_DISPLAY VITREL_REFRESH_MS
PYTHONPATH="$BUILD/python" /usr/bin/python3 "$HERE/session_start.py" "$BUILD/bench/program/minimal_qt_window" 20
