#!/usr/bin/env bash
# Full fetch of COUNT messages (mixed sizes, about 20 KB on average) from a
# local Dovecot over TLS: Tolm's IMAP session against mbsync (isync) pulling
# the same folder into a Maildir. Both sides do the same work (each writes
# every message to a file of its own, neither syncs: mbsync with FSync off)
# and are timed the same way, as whole processes (/usr/bin/time). ROUNDS
# rounds (default 3) alternate which side goes first; every round is printed,
# then the best of each side and their ratio (target: 1.0 or less).
# TOLM_BENCH_CPUS pins both clients, TOLM_BENCH_SERVER_CPUS pins Dovecot.
#
# usage: bench/imap_fetch_bench.sh [COUNT [ROUNDS]]
set -euo pipefail
. "$(dirname "$0")/lib/dovecot_bench.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-10000}
rounds=${2:-3}
cd "$here"

program=$(build_bench imap_fetch_bench)

if [ -n "${TOLM_BENCH_SERVER_CPUS:-}" ]; then taskset -pc "$TOLM_BENCH_SERVER_CPUS" $$ >/dev/null; fi
start_bench_dovecot imap
if [ -n "${TOLM_BENCH_SERVER_CPUS:-}" ]; then taskset -pc "$(cat /sys/devices/system/cpu/online)" $$ >/dev/null; fi
client=()
if [ -n "${TOLM_BENCH_CPUS:-}" ]; then client=(taskset -c "$TOLM_BENCH_CPUS"); fi

# The mailbox, generated straight into Maildir files (CRLF line ends, so the
# server serves them unchanged); sizes mixed: mostly 2-40 KB, some 100-500 KB.
maildir=$TOLM_TEST_IMAP_MAIL_ROOT/$TOLM_TEST_IMAP_USER/Maildir
mkdir -p "$maildir/.bench/cur" "$maildir/.bench/new" "$maildir/.bench/tmp" "$maildir/cur" "$maildir/new" "$maildir/tmp"
generate_plain_maildir "$maildir/.bench/cur" "$count"
chown -R 65534:65534 "$maildir"
du -sh "$maildir/.bench"
# Index once so that neither side pays Dovecot's first scan.
doveadm -c "$TOLM_TEST_IMAP_CONF" index -u "$TOLM_TEST_IMAP_USER" bench

near=$state/near
write_mbsyncrc "$state/mbsyncrc" "$near" bench Pull Near
export SSL_CERT_FILE=$TOLM_TEST_IMAP_CA
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }
field() { echo "$1" | cut -d' ' -f"$2"; }

# Each prints "wall user system rss_kb" of one run as a whole process, after
# writing out (untimed) what the run before left to the kernel.
mbsync_run() {
  rm -rf "$near"
  mkdir -p "$near"
  sync
  /usr/bin/time -f '%e %U %S %M' -o "$state/time" "${client[@]}" mbsync -q -c "$state/mbsyncrc" bench
  cat "$state/time"
}
tolm_run() {
  rm -rf "$state/tolm-out"
  sync
  /usr/bin/time -f '%e %U %S %M' -o "$state/time" "${client[@]}" "$program" "$TOLM_TEST_IMAP_TLS_NAME" \
    "$TOLM_TEST_IMAP_PORT" "$TOLM_TEST_IMAP_USER" "$TOLM_TEST_IMAP_PASSWORD" bench "$state/tolm-out" >"$state/out"
  cat "$state/time"
}

echo "machine: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg); clients on CPUs ${TOLM_BENCH_CPUS:-any}, Dovecot on CPUs ${TOLM_BENCH_SERVER_CPUS:-any}"
best_mbsync=""
best_tolm=""
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) = 1 ]; then
    m=$(mbsync_run)
    t=$(tolm_run)
  else
    t=$(tolm_run)
    m=$(mbsync_run)
  fi
  fetched=$(find "$near/bench/cur" "$near/bench/new" -type f | wc -l)
  written=$(find "$state/tolm-out" -type f | wc -l)
  printf 'round %d: mbsync %d messages %.2f s (cpu %.2f s); tolm %d messages %.2f s (cpu %.2f s); ratio %.2f; load %s\n' \
    "$round" "$fetched" "$(field "$m" 1)" "$(echo "$(field "$m" 2) + $(field "$m" 3)" | bc -l)" "$written" \
    "$(field "$t" 1)" "$(echo "$(field "$t" 2) + $(field "$t" 3)" | bc -l)" \
    "$(echo "$(field "$t" 1) / $(field "$m" 1)" | bc -l)" "$(cut -d' ' -f1-3 /proc/loadavg)"
  best_mbsync=$(min "$best_mbsync" "$(field "$m" 1)")
  best_tolm=$(min "$best_tolm" "$(field "$t" 1)")
done
printf 'best of %d: mbsync %.2f s, tolm %.2f s; ratio tolm/mbsync: %.2f (target <= 1.0)\n' "$rounds" "$best_mbsync" \
  "$best_tolm" "$(echo "$best_tolm / $best_mbsync" | bc -l)"
