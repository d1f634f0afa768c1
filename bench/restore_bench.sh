#!/usr/bin/env bash
# Restore of 5,000 archived messages (mixed sizes) into a local Dovecot over
# TLS: Tolm's restore (archive read, presence scan, pipelined APPEND batches)
# against mbsync (isync) pushing the same messages from a Maildir, in one run.
# Each side writes into a fresh folder of its own account. Prints both times
# and the ratio (Tolm / mbsync; the target is 1.0 or less).
#
# usage: bench/restore_bench.sh [COUNT]
set -euo pipefail
. "$(dirname "$0")/lib/mbsync.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-5000}
cd "$here"

export TOLM_SQLITE_DIR=${TOLM_SQLITE_DIR:-$(scripts/deps | tail -n 1)}
build_log=$(mktemp)
if ! { cmake --preset release && cmake --build --preset release --target restore_bench -j "${TOLM_BENCH_JOBS:-4}"; } >"$build_log" 2>&1; then
  cat "$build_log" >&2
  exit 1
fi
rm -f "$build_log"
program=$(find build -path '*release*' -name restore_bench -type f -perm -u+x | head -n 1)

state=$(mktemp -d /tmp/tolm-restore-bench.XXXXXX)
chmod 755 "$state"
mkdir -p "$state/dovecot"
cleanup() { tests/peers/dovecot/stop "$state/dovecot" >/dev/null 2>&1 || true; rm -rf "$state"; }
trap cleanup EXIT
tests/peers/dovecot/start "$state/dovecot" > "$state/env"
set -a; . "$state/env"; set +a

# The messages, as a local Maildir (CRLF line ends); sizes mostly 2-30 KB,
# some 100-500 KB. mbsync pushes these files; Tolm archives them first.
near=$state/near
mkdir -p "$near/bench/cur" "$near/bench/new" "$near/bench/tmp"
python3 - "$near/bench/cur" "$count" <<'PY'
import os, random, sys
folder, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
line = (b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/" * 2)[:76] + b"\r\n"
total = 0
for i in range(count):
    size = rng.randint(100_000, 500_000) if rng.random() < 0.02 else rng.randint(2_000, 30_000)
    head = (f"From: Sender {i} <s@example.org>\r\nTo: r@example.org\r\nSubject: bench {i}\r\n"
            f"Message-ID: <{i}@bench.tolm>\r\nDate: Mon, 1 Jan 2024 00:00:00 +0000\r\n\r\n").encode()
    body = line * max(1, (size - len(head)) // len(line))
    name = os.path.join(folder, f"{1600000000 + i}.M{i}P1.bench:2,S")
    with open(name, "wb") as f:
        f.write(head + body)
    t = 1600000000 + i * 60
    os.utime(name, (t, t))
    total += len(head) + len(body)
print(f"generated {count} messages, {total} bytes", file=sys.stderr)
PY
du -sh "$near/bench"

write_mbsyncrc "$state/mbsyncrc" "$near" benchpush Push Far

start=$(date +%s.%N)
mbsync -q -c "$state/mbsyncrc" bench
end=$(date +%s.%N)
mbsync_seconds=$(echo "$end - $start" | bc -l)
pushed=$(doveadm -c "$TOLM_TEST_IMAP_CONF" mailbox status -u "$TOLM_TEST_IMAP_USER" messages benchpush | sed 's/.*=//')
echo "mbsync: $pushed messages pushed in $(printf '%.3f' "$mbsync_seconds") s"

export SSL_CERT_FILE=$TOLM_TEST_IMAP_CA
tolm_out=$("$program" "$TOLM_TEST_IMAP_TLS_NAME" "$TOLM_TEST_IMAP_PORT" "$TOLM_TEST_IMAP_USER2" "$TOLM_TEST_IMAP_PASSWORD2" \
  "$near/bench/cur" benchrestore)
echo "$tolm_out" | grep -v '^TOLM_SECONDS='
tolm_seconds=$(echo "$tolm_out" | sed -n 's/^TOLM_SECONDS=//p')
restored=$(doveadm -c "$TOLM_TEST_IMAP_CONF" mailbox status -u "$TOLM_TEST_IMAP_USER2" messages benchrestore | sed 's/.*=//')
echo "server holds $restored restored messages"

ratio=$(echo "$tolm_seconds / $mbsync_seconds" | bc -l)
printf 'ratio tolm/mbsync: %.2f (target <= 1.0)\n' "$ratio"
