#!/usr/bin/env bash
# Restore of archived messages into a local IMAP server over TLS.
#
# Dovecot (the default): 5,000 messages of mixed sizes; Tolm's restore
# (archive read, presence scan, pipelined APPEND batches) against mbsync
# (isync) pushing the same messages from a Maildir, in one run. Each side
# writes into a fresh folder of its own account. Prints both times and the
# ratio (Tolm / mbsync; the target is 1.0 or less).
#
# Courier (TOLM_BENCH_SERVER=courier; no LITERAL+, no MULTIAPPEND): the small
# corpus (bench/small_corpus.py, about 5.5 KB a message; COUNT defaults to
# 2,300). Three whole processes take turns, each into a fresh folder: Tolm's
# restore with the session count it chooses for the server, Tolm's restore
# over one session (connections 1), and a plain loop of one APPEND after the
# other on one connection (bench/lib/append_loop.py, Python's imaplib).
# Every round prints the three wall times and the ratios of the chosen count
# to the other two; the medians of the rounds' ratios come last (targets:
# within 1.1 of one session, within 1.2 of the plain loop).
# TOLM_BENCH_SESSIONS=N adds a fourth side, Tolm over N sessions, for
# comparison.
#
# Both sides wait mostly on the server's disk, which other work on the
# machine slows down by a different amount from one minute to the next: with
# ROUNDS above 1 the sides take turns (the order alternates on Courier), each
# round into fresh folders, and the ratio of the best times is printed as
# well.
#
# The archive is made once per run ("restore_bench archive", not timed); each
# Tolm run restores from a fresh copy of it.
#
# usage: bench/restore_bench.sh [COUNT] [ROUNDS]
set -euo pipefail
. "$(dirname "$0")/lib/dovecot_bench.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
server=${TOLM_BENCH_SERVER:-dovecot}
case $server in dovecot) default_count=5000 ;; courier) default_count=2300 ;;
  *) echo "restore_bench: TOLM_BENCH_SERVER is dovecot or courier" >&2; exit 2 ;;
esac
count=${1:-$default_count}
rounds=${2:-1}
cd "$here"

program=$(build_bench restore_bench)

start_bench_dovecot restore
if [ "$server" = courier ]; then start_bench_courier; fi

# The messages, as a local Maildir (CRLF line ends). mbsync and the plain loop
# push these files; Tolm archives them first.
near=$state/near
mkdir -p "$near/bench/cur" "$near/bench/new" "$near/bench/tmp"
if [ "$server" = courier ]; then
  python3 bench/small_corpus.py "$near/bench/cur" 0 "$count"
else
  generate_plain_maildir "$near/bench/cur" "$count"
fi
du -sh "$near/bench"
"$program" archive "$near/bench/cur" "$state/archive"

seconds_since() { echo "$(date +%s.%N) - $1" | bc -l; }

# run_tolm FOLDER [SESSIONS]: restores the archive into a new server folder of
# the second user; prints the seconds of the whole process.
run_tolm() {
  local data=$state/data out start seconds
  rm -rf "$data"; cp -a "$state/archive" "$data"
  start=$(date +%s.%N)
  out=$("$program" restore "$host" "$port" "$user" "$password" "$data" "$1" ${2:+"$2"})
  seconds=$(seconds_since "$start")
  echo "$out" | grep -v '^TOLM_SECONDS=' >&2
  echo "$seconds"
}

if [ "$server" = courier ]; then
  host=localhost port=$TOLM_TEST_COURIER_PORT user=$TOLM_TEST_COURIER_USER2 password=$TOLM_TEST_COURIER_PASSWORD2
  export SSL_CERT_FILE=$TOLM_TEST_COURIER_CA
  held() { find "$TOLM_TEST_COURIER_MAIL_ROOT/$user/Maildir/.$1/cur" "$TOLM_TEST_COURIER_MAIL_ROOT/$user/Maildir/.$1/new" -type f | wc -l; }
  run_loop() {
    local start seconds
    start=$(date +%s.%N)
    python3 bench/lib/append_loop.py "$host" "$port" "$user" "$password" "$SSL_CERT_FILE" "$near/bench/cur" "INBOX.$1"
    seconds=$(seconds_since "$start")
    echo "$seconds"
  }
  median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  sides=(chosen one loop)
  if [ -n "${TOLM_BENCH_SESSIONS:-}" ]; then sides+=(fixed); fi
  to_one=() to_loop=()
  for round in $(seq 1 "$rounds"); do
    declare -A took=()
    # The order turns round by round, so no side always goes first.
    order=("${sides[@]:$(((round - 1) % ${#sides[@]}))}" "${sides[@]:0:$(((round - 1) % ${#sides[@]}))}")
    for side in "${order[@]}"; do
      folder=bench$side$round
      case $side in
        chosen) took[$side]=$(run_tolm "$folder") ;;
        one) took[$side]=$(run_tolm "$folder" 1) ;;
        fixed) took[$side]=$(run_tolm "$folder" "$TOLM_BENCH_SESSIONS") ;;
        loop) took[$side]=$(run_loop "$folder") ;;
      esac
      holds=$(held "$folder")
      echo "$side: server holds $holds messages in INBOX.$folder" >&2
      if [ "$holds" != "$count" ]; then echo "restore_bench: $side left $holds of $count messages" >&2; exit 1; fi
    done
    r_one=$(echo "${took[chosen]} / ${took[one]}" | bc -l)
    r_loop=$(echo "${took[chosen]} / ${took[loop]}" | bc -l)
    to_one+=("$r_one") to_loop+=("$r_loop")
    printf 'round %d: chosen %.3f s, one session %.3f s, plain loop %.3f s%s; chosen/one %.3f, chosen/loop %.3f\n' \
      "$round" "${took[chosen]}" "${took[one]}" "${took[loop]}" \
      "$([ -n "${took[fixed]:-}" ] && printf ', %s sessions %.3f s' "$TOLM_BENCH_SESSIONS" "${took[fixed]}")" \
      "$r_one" "$r_loop"
    unset took
  done
  printf 'median of %d rounds: chosen/one %.3f (target <= 1.1), chosen/loop %.3f (target <= 1.2)\n' "$rounds" \
    "$(printf '%s\n' "${to_one[@]}" | median)" "$(printf '%s\n' "${to_loop[@]}" | median)"
  exit 0
fi

host=$TOLM_TEST_IMAP_TLS_NAME port=$TOLM_TEST_IMAP_PORT user=$TOLM_TEST_IMAP_USER2 password=$TOLM_TEST_IMAP_PASSWORD2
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

best_mbsync=
best_tolm=
for round in $(seq 1 "$rounds"); do
  suffix=$([ "$rounds" -gt 1 ] && echo "$round" || true)
  mbsync_seconds=$(run_mbsync "benchpush$suffix")
  tolm_seconds=$(run_tolm "benchrestore$suffix")
  restored=$(doveadm -c "$TOLM_TEST_IMAP_CONF" mailbox status -u "$user" messages "benchrestore$suffix" | sed 's/.*=//')
  echo "server holds $restored restored messages" >&2
  printf 'round %d ratio tolm/mbsync: %.2f\n' "$round" "$(echo "$tolm_seconds / $mbsync_seconds" | bc -l)"
  if [ -z "$best_mbsync" ] || [ "$(echo "$mbsync_seconds < $best_mbsync" | bc -l)" = 1 ]; then best_mbsync=$mbsync_seconds; fi
  if [ -z "$best_tolm" ] || [ "$(echo "$tolm_seconds < $best_tolm" | bc -l)" = 1 ]; then best_tolm=$tolm_seconds; fi
done

if [ "$rounds" -gt 1 ]; then
  printf 'best of %d: mbsync %.3f s, tolm %.3f s\n' "$rounds" "$best_mbsync" "$best_tolm"
fi
ratio=$(echo "$best_tolm / $best_mbsync" | bc -l)
printf 'ratio tolm/mbsync: %.2f (target <= 1.0)\n' "$ratio"
