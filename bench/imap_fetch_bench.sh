#!/usr/bin/env bash
# Full fetch of 10,000 messages (mixed sizes, about 200 MB) from a local
# Dovecot over TLS: Tolm's IMAP session against mbsync (isync) pulling the
# same folder into a Maildir, in one run. Prints both times and the ratio
# (Tolm / mbsync; the target is 1.0 or less).
#
# usage: bench/imap_fetch_bench.sh [COUNT]
set -euo pipefail
. "$(dirname "$0")/lib/mbsync.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-10000}
cd "$here"

export TOLM_SQLITE_DIR=${TOLM_SQLITE_DIR:-$(scripts/deps | tail -n 1)}
cmake --preset release >/dev/null
cmake --build --preset release --target imap_fetch_bench -j "${TOLM_BENCH_JOBS:-4}" >/dev/null
program=$(find build -path '*release*' -name imap_fetch_bench -type f -perm -u+x | head -n 1)

state=$(mktemp -d /tmp/tolm-imap-bench.XXXXXX)
chmod 755 "$state"
mkdir -p "$state/dovecot"
cleanup() { tests/peers/dovecot/stop "$state/dovecot" >/dev/null 2>&1 || true; rm -rf "$state"; }
trap cleanup EXIT
tests/peers/dovecot/start "$state/dovecot" > "$state/env"
set -a; . "$state/env"; set +a

# The mailbox, generated straight into Maildir files (CRLF line ends, so the
# server serves them unchanged); sizes mixed: mostly 2-40 KB, some 100-500 KB.
maildir=$TOLM_TEST_IMAP_MAIL_ROOT/$TOLM_TEST_IMAP_USER/Maildir
mkdir -p "$maildir/.bench/cur" "$maildir/.bench/new" "$maildir/.bench/tmp" "$maildir/cur" "$maildir/new" "$maildir/tmp"
python3 - "$maildir/.bench/cur" "$count" <<'PY'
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
chown -R 65534:65534 "$maildir"
du -sh "$maildir/.bench"
# Index once so that neither side pays Dovecot's first scan.
doveadm -c "$TOLM_TEST_IMAP_CONF" index -u "$TOLM_TEST_IMAP_USER" bench

# mbsync into a fresh Maildir.
near=$state/near
mkdir -p "$near"
write_mbsyncrc "$state/mbsyncrc" "$near" bench Pull Near

start=$(date +%s.%N)
mbsync -q -c "$state/mbsyncrc" bench
end=$(date +%s.%N)
mbsync_seconds=$(echo "$end - $start" | bc -l)
fetched=$(find "$near/bench/cur" "$near/bench/new" -type f | wc -l)
echo "mbsync: $fetched messages in $(printf '%.3f' "$mbsync_seconds") s"

export SSL_CERT_FILE=$TOLM_TEST_IMAP_CA
tolm_out=$("$program" "$TOLM_TEST_IMAP_TLS_NAME" "$TOLM_TEST_IMAP_PORT" "$TOLM_TEST_IMAP_USER" "$TOLM_TEST_IMAP_PASSWORD" bench)
echo "$tolm_out" | grep -v '^TOLM_SECONDS='
tolm_seconds=$(echo "$tolm_out" | sed -n 's/^TOLM_SECONDS=//p')

ratio=$(echo "$tolm_seconds / $mbsync_seconds" | bc -l)
printf 'ratio tolm/mbsync: %.2f (target <= 1.0)\n' "$ratio"
