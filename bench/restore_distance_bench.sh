#!/usr/bin/env bash
# Restore at a distance: the same archived folder restored into a server
# through the delay relay (bench/lib/delay_relay.py, DELAY_MS each way; 0
# connects directly), as whole processes that take turns round by round (the
# order turns too), each side into a fresh folder that is checked and then
# removed, so the account stays the same size from side to side.
#
# Servers (TOLM_BENCH_SERVER): courier (no LITERAL+, no MULTIAPPEND),
# dovecot-plain (the Dovecot peer announcing neither), dovecot (LITERAL+).
# The corpus is the small one (bench/small_corpus.py, about 5 KB a message).
#
# Sides (TOLM_BENCH_SIDES, all by default where they apply):
#   default  Tolm's restore with the session count it chooses
#   one      Tolm over one session (connections 1)
#   four     Tolm over four sessions to the end (restore_bench "=4", untimed)
#   loop4    a plain loop of APPENDs over four connections (bench/lib/append_loop.py)
#   before   TOLM_BENCH_BEFORE, another build's restore_bench, with its own choice
#   before4  the same with connections 4
# After every side, bench/lib/check_folder.py checks that the folder holds
# every message exactly once (count and Message-ID set); a miss ends the run.
# The medians of the rounds come last, with default / the faster of one and
# four, four / loop4 and default / before.
#
# usage: bench/restore_distance_bench.sh [COUNT=500] [ROUNDS=5] [DELAY_MS=40]
set -euo pipefail
. "$(dirname "$0")/lib/dovecot_bench.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-500}
rounds=${2:-5}
delay=${3:-40}
server=${TOLM_BENCH_SERVER:-courier}
cd "$here"
program=$(build_bench restore_bench)
before=${TOLM_BENCH_BEFORE:-}

start_bench_dovecot distance
# The program as built now: a later build does not change the rounds still to come.
cp "$program" "$state/restore_bench"
program=$state/restore_bench
case $server in
  courier)
    start_bench_courier
    port=$TOLM_TEST_COURIER_PORT user=$TOLM_TEST_COURIER_USER2 password=$TOLM_TEST_COURIER_PASSWORD2
    ca=$TOLM_TEST_COURIER_CA host=localhost prefix=INBOX.
    remove() { rm -rf "$TOLM_TEST_COURIER_MAIL_ROOT/$user/Maildir/.$1"; } ;;
  dovecot-plain | dovecot)
    if [ "$server" = dovecot ]; then port=$TOLM_TEST_IMAP_PORT conf=$TOLM_TEST_IMAP_CONF
    else port=$TOLM_TEST_IMAP_PLAIN_CAPS_PORT conf=$TOLM_TEST_IMAP_PLAIN_CAPS_CONF; fi
    user=$TOLM_TEST_IMAP_USER2 password=$TOLM_TEST_IMAP_PASSWORD2
    ca=$TOLM_TEST_IMAP_CA host=$TOLM_TEST_IMAP_TLS_NAME prefix=
    remove() { doveadm -c "$conf" mailbox delete -u "$user" "$1" >/dev/null; } ;;
  *) echo "restore_distance_bench: TOLM_BENCH_SERVER is courier, dovecot-plain or dovecot" >&2; exit 2 ;;
esac
export SSL_CERT_FILE=$ca

relay_port=$port
if [ "$delay" != 0 ]; then
  python3 bench/lib/delay_relay.py 0 "$host" "$port" "$delay" > "$state/relay.out" &
  relay_pid=$!
  bench_stops+=("kill $relay_pid")
  for _ in $(seq 100); do grep -q '^port ' "$state/relay.out" && break; sleep 0.1; done
  relay_port=$(sed -n 's/^port //p' "$state/relay.out")
fi

near=$state/near/cur
mkdir -p "$near"
python3 bench/small_corpus.py "$near" 0 "$count"
"$program" archive "$near" "$state/archive"

seconds_since() { echo "$(date +%s.%N) - $1" | bc -l; }
# run_side SIDE FOLDER: one whole process into the new folder; prints its seconds.
run_side() {
  local side=$1 folder=$2 start out
  rm -rf "$state/data"; cp -a "$state/archive" "$state/data"
  start=$(date +%s.%N)
  case $side in
    default) out=$("$program" restore "$host" "$relay_port" "$user" "$password" "$state/data" "$folder") ;;
    one) out=$("$program" restore "$host" "$relay_port" "$user" "$password" "$state/data" "$folder" 1) ;;
    four) out=$("$program" restore "$host" "$relay_port" "$user" "$password" "$state/data" "$folder" =4) ;;
    before) out=$("$before" restore "$host" "$relay_port" "$user" "$password" "$state/data" "$folder") ;;
    before4) out=$("$before" restore "$host" "$relay_port" "$user" "$password" "$state/data" "$folder" 4) ;;
    loop4) out=$(python3 bench/lib/append_loop.py "$host" "$relay_port" "$user" "$password" "$ca" "$near" "$prefix$folder" 4 2>&1) ;;
  esac
  seconds_since "$start"
  echo "$side: $(echo "$out" | grep -v '^TOLM_SECONDS=' | tr '\n' ' ')" >&2
}

if [ -n "${TOLM_BENCH_SIDES:-}" ]; then
  read -r -a sides <<< "$TOLM_BENCH_SIDES"
else
  sides=(default one four)
  if [ "$server" != dovecot ]; then sides+=(loop4); fi
  if [ -n "$before" ]; then sides+=(before before4); fi
fi

echo "restore_distance_bench: $server, $count messages, $delay ms each way, $rounds rounds, load: $(uptime | sed 's/.*load average: //')"
declare -A times=()
for round in $(seq 1 "$rounds"); do
  shift_by=$(((round - 1) % ${#sides[@]}))
  order=("${sides[@]:$shift_by}" "${sides[@]:0:$shift_by}")
  line="round $round:"
  for side in "${order[@]}"; do
    folder=dist$side$round
    took=$(run_side "$side" "$folder")
    python3 bench/lib/check_folder.py localhost "$port" "$user" "$password" "$ca" "$near" "$prefix$folder" >&2
    remove "$prefix$folder"
    times[$side]="${times[$side]:-} $took"
    line+=$(printf ' %s %.2f s' "$side" "$took")
  done
  echo "$line"
done

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A med=()
summary="median of $rounds rounds:"
for side in "${sides[@]}"; do
  med[$side]=$(echo "${times[$side]}" | median)
  summary+=$(printf ' %s %.2f s' "$side" "${med[$side]}")
done
echo "$summary"
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
if [ -n "${med[default]:-}" ] && [ -n "${med[one]:-}" ] && [ -n "${med[four]:-}" ]; then
  faster=$(printf '%s\n%s\n' "${med[one]}" "${med[four]}" | sort -g | head -n 1)
  echo "default / faster of one and four: $(ratio "${med[default]}" "$faster") (target <= 1.15)"
fi
if [ -n "${med[four]:-}" ] && [ -n "${med[loop4]:-}" ]; then
  echo "four / loop4: $(ratio "${med[four]}" "${med[loop4]}") (target <= 1.3 at 40 ms)"
fi
if [ -n "${med[default]:-}" ] && [ -n "${med[before]:-}" ]; then
  echo "default / before: $(ratio "${med[default]}" "${med[before]}")"
fi
if [ -n "${med[before]:-}" ] && [ -n "${med[before4]:-}" ]; then
  echo "before / before4: $(ratio "${med[before]}" "${med[before4]}")"
fi
echo "load at the end: $(uptime | sed 's/.*load average: //')"
