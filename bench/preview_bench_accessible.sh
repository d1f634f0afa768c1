#!/usr/bin/env bash
# preview_bench as a screen reader has the window: under Xvfb, in a private
# D-Bus session with the accessibility bus running, Qt's accessibility
# bridge always on (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1) and the web
# engine's renderers building their accessibility trees
# (--force-renderer-accessibility). Arguments go to preview_bench:
#
#   bench/preview_bench_accessible.sh [ROUNDS=5] [page|text] [MIB=4]
#
# "page" loads every page as a page, as the preview did before it showed
# large pages as text while assistive technology is on.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bench=$here/build/release/bench/preview_bench

if [ "${1:-}" != "--inside" ]; then
    TOLM_SQLITE_DIR=${TOLM_SQLITE_DIR:-$(scripts/deps | tail -n 1)}
    export TOLM_SQLITE_DIR
    cmake --preset release >/dev/null
    cmake --build --preset release --target preview_bench -j "${TOLM_BENCH_JOBS:-4}" >/dev/null
    exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$0" --inside "$@"
fi
shift
# The launcher owns org.a11y.Bus before anything asks for its address.
/usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 >/dev/null 2>&1 &
launcher=$!
trap 'kill "$launcher" 2>/dev/null || true' EXIT
gdbus wait --session --timeout 20 org.a11y.Bus
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --force-renderer-accessibility"
"$bench" "$@"
