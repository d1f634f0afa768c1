#!/usr/bin/env bash
# Restore of 5,000 archived messages (mixed sizes) into a local Dovecot over
# TLS: Tolm's restore (archive read, presence scan, pipelined APPEND batches)
# against mbsync (isync) pushing the same messages from a Maildir, in one run.
# Each side writes into a fresh folder of its own account. Prints both times
# and the ratio (Tolm / mbsync; the target is 1.0 or less).
#
# usage: bench/restore_bench.sh [COUNT]
set -euo pipefail
. "$(dirname "$0")/lib/dovecot_bench.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-5000}
cd "$here"

program=$(build_bench restore_bench)

start_bench_dovecot restore

# The messages, as a local Maildir (CRLF line ends); sizes mostly 2-30 KB,
# some 100-500 KB. mbsync pushes these files; Tolm archives them first.
near=$state/near
mkdir -p "$near/bench/cur" "$near/bench/new" "$near/bench/tmp"
generate_plain_maildir "$near/bench/cur" "$count"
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
