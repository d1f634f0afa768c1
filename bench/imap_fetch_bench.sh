#!/usr/bin/env bash
# Full fetch of 10,000 messages (mixed sizes, about 200 MB) from a local
# Dovecot over TLS: Tolm's IMAP session against mbsync (isync) pulling the
# same folder into a Maildir, in one run. Prints both times and the ratio
# (Tolm / mbsync; the target is 1.0 or less).
#
# usage: bench/imap_fetch_bench.sh [COUNT]
set -euo pipefail
. "$(dirname "$0")/lib/dovecot_bench.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-10000}
cd "$here"

program=$(build_bench imap_fetch_bench)

start_bench_dovecot imap

# The mailbox, generated straight into Maildir files (CRLF line ends, so the
# server serves them unchanged); sizes mixed: mostly 2-40 KB, some 100-500 KB.
maildir=$TOLM_TEST_IMAP_MAIL_ROOT/$TOLM_TEST_IMAP_USER/Maildir
mkdir -p "$maildir/.bench/cur" "$maildir/.bench/new" "$maildir/.bench/tmp" "$maildir/cur" "$maildir/new" "$maildir/tmp"
generate_plain_maildir "$maildir/.bench/cur" "$count"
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
