#!/usr/bin/env bash
# Restore of 5,000 archived messages (mixed sizes) into a local Dovecot over
# TLS: Tolm's restore (archive read, presence scan, pipelined APPEND batches)
# against mbsync (isync) pushing the same messages from a Maildir, in one run.
# Each side writes into a fresh folder of its own account. Prints both times
# and the ratio (Tolm / mbsync; the target is 1.0 or less).
#
# Both sides wait mostly on the server's disk, which other work on the
# machine slows down by a different amount from one minute to the next: with
# ROUNDS above 1 the two take turns, each round into fresh folders, and the
# ratio of the best times is printed as well.
#
# usage: bench/restore_bench.sh [COUNT] [ROUNDS]
set -euo pipefail
. "$(dirname "$0")/lib/dovecot_bench.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-5000}
rounds=${2:-1}
cd "$here"

program=$(build_bench restore_bench)

start_bench_dovecot restore

# The messages, as a local Maildir (CRLF line ends); sizes mostly 2-30 KB,
# some 100-500 KB. mbsync pushes these files; Tolm archives them first.
near=$state/near
mkdir -p "$near/bench/cur" "$near/bench/new" "$near/bench/tmp"
generate_plain_maildir "$near/bench/cur" "$count"
du -sh "$near/bench"
export SSL_CERT_FILE=$TOLM_TEST_IMAP_CA

# run_mbsync FOLDER: pushes the Maildir into a new server folder; prints the seconds.
run_mbsync() {
  write_mbsyncrc "$state/mbsyncrc" "$near" "$1" Push Far
  find "$near" -name '.mbsyncstate*' -delete
  local start end pushed
  start=$(date +%s.%N)
  mbsync -q -c "$state/mbsyncrc" bench
  end=$(date +%s.%N)
  pushed=$(doveadm -c "$TOLM_TEST_IMAP_CONF" mailbox status -u "$TOLM_TEST_IMAP_USER" messages "$1" | sed 's/.*=//')
  echo "mbsync: $pushed messages pushed in $(printf '%.3f' "$(echo "$end - $start" | bc -l)") s" >&2
  echo "$end - $start" | bc -l
}

# run_tolm FOLDER: restores the archived Maildir into a new server folder of
# the second user; prints the seconds.
run_tolm() {
  local out restored
  out=$("$program" "$TOLM_TEST_IMAP_TLS_NAME" "$TOLM_TEST_IMAP_PORT" "$TOLM_TEST_IMAP_USER2" \
    "$TOLM_TEST_IMAP_PASSWORD2" "$near/bench/cur" "$1")
  echo "$out" | grep -v '^TOLM_SECONDS=' >&2
  restored=$(doveadm -c "$TOLM_TEST_IMAP_CONF" mailbox status -u "$TOLM_TEST_IMAP_USER2" messages "$1" | sed 's/.*=//')
  echo "server holds $restored restored messages" >&2
  echo "$out" | sed -n 's/^TOLM_SECONDS=//p'
}

best_mbsync=
best_tolm=
for round in $(seq 1 "$rounds"); do
  suffix=$([ "$rounds" -gt 1 ] && echo "$round" || true)
  mbsync_seconds=$(run_mbsync "benchpush$suffix")
  tolm_seconds=$(run_tolm "benchrestore$suffix")
  printf 'round %d ratio tolm/mbsync: %.2f\n' "$round" "$(echo "$tolm_seconds / $mbsync_seconds" | bc -l)"
  if [ -z "$best_mbsync" ] || [ "$(echo "$mbsync_seconds < $best_mbsync" | bc -l)" = 1 ]; then best_mbsync=$mbsync_seconds; fi
  if [ -z "$best_tolm" ] || [ "$(echo "$tolm_seconds < $best_tolm" | bc -l)" = 1 ]; then best_tolm=$tolm_seconds; fi
done

if [ "$rounds" -gt 1 ]; then
  printf 'best of %d: mbsync %.3f s, tolm %.3f s\n' "$rounds" "$best_mbsync" "$best_tolm"
fi
ratio=$(echo "$best_tolm / $best_mbsync" | bc -l)
printf 'ratio tolm/mbsync: %.2f (target <= 1.0)\n' "$ratio"
