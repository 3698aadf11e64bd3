#!/usr/bin/env bash
# examples/test_scale_firmware.py (pytest against the real display and the demo panel file) with
# the display ticking every 20 ms against the default one-second tick, in one hyperfine run.
# Both sides: the same interpreter, package, display and panel file; only VITREL_REFRESH_MS differs.
set -euo pipefail
BUILD=${BUILD:?}
ROOT=$(dirname "$(readlink -f "$0")")/../..
command -v hyperfine >/dev/null || { echo "hyperfine is missing"; exit 1; }
export PYTHONPATH="$BUILD/python" PYTHONDONTWRITEBYTECODE=1 QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/vitrel-bench-runtime-$(id -u)}
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
unset VITREL_DISPLAY
pytest="/usr/bin/python3 -m pytest -q -p no:cacheprovider $ROOT/examples/test_scale_firmware.py"
hyperfine --runs 3 \
  "VITREL_REFRESH_MS=20 $pytest" \
  "VITREL_REFRESH_MS=1000 $pytest"
