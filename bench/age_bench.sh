#!/usr/bin/env bash
# Encrypts and decrypts one 512 MB file with our age code and with the
# reference `age` tool, in one run, and prints the times and the ratios
# (ours / age; at most 1.0 means we are as fast or faster). Both sides run as
# whole processes, timed the same way, in three rounds that alternate which
# side goes first; every round is printed and the best time of each side
# counts, so a cold page cache or a busy neighbour does not decide the
# result. Every output is checked against the input, and each side decrypts
# the other's file.
#
#   bench/age_bench.sh [SIZE_MB]      (default 512)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
size_mb=${1:-512}
runs=3

command -v age >/dev/null && command -v age-keygen >/dev/null || { echo "age_bench: install age (scripts/deps)" >&2; exit 1; }
TOLM_SQLITE_DIR=${TOLM_SQLITE_DIR:-$(scripts/deps | tail -n 1)}
export TOLM_SQLITE_DIR
cmake --preset release >/dev/null
cmake --build --preset release --target age_bench -j "${TOLM_BENCH_JOBS:-4}" >/dev/null
ours=build/release/bench/age_bench

work=$(mktemp -d "${TMPDIR:-/tmp}/tolm-age-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
head -c "$((size_mb * 1024 * 1024))" /dev/urandom > "$work/plain"
age-keygen -o "$work/key" 2>/dev/null
recipient=$(age-keygen -y "$work/key")

now() { date +%s.%N; }
# timed OUTPUT COMMAND...: removes OUTPUT, runs COMMAND and prints its
# wall-clock time in seconds.
timed() {
  local output=$1; shift
  local start end
  rm -f "$output"
  sync
  start=$(now); "$@"; end=$(now)
  printf '%.3f' "$(echo "$end - $start" | bc -l)"
}
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

t_ours_enc=""; t_age_enc=""; t_ours_dec=""; t_age_dec=""; t_ours_encfile=""
for round in $(seq 1 "$runs"); do
  ours_enc() { timed "$work/ours.age" "$ours" encrypt "$work/plain" "$work/ours.age" "$recipient"; }
  age_enc() { timed "$work/age.age" age -r "$recipient" -o "$work/age.age" "$work/plain"; }
  ours_dec() { timed "$work/ours.out" "$ours" decrypt "$work/age.age" "$work/ours.out" "$work/key"; }
  age_dec() { timed "$work/age.out" age -d -i "$work/key" -o "$work/age.out" "$work/ours.age"; }
  if [ $((round % 2)) = 1 ]; then
    oe=$(ours_enc); ae=$(age_enc); od=$(ours_dec); ad=$(age_dec)
  else
    ae=$(age_enc); oe=$(ours_enc); ad=$(age_dec); od=$(ours_dec)
  fi
  of=$(timed "$work/ours-file.age" "$ours" encrypt-file "$work/plain" "$work/ours-file.age" "$recipient")
  printf 'round %d: encrypt ours %ss age %ss (%.2f), decrypt ours %ss age %ss (%.2f), encrypt_file %ss\n' "$round" \
    "$oe" "$ae" "$(echo "$oe / $ae" | bc -l)" "$od" "$ad" "$(echo "$od / $ad" | bc -l)" "$of"
  t_ours_enc=$(min "$t_ours_enc" "$oe"); t_age_enc=$(min "$t_age_enc" "$ae")
  t_ours_dec=$(min "$t_ours_dec" "$od"); t_age_dec=$(min "$t_age_dec" "$ad")
  t_ours_encfile=$(min "$t_ours_encfile" "$of")
done

# Each side read the other's file correctly.
cmp -s "$work/plain" "$work/ours.out" || { echo "age_bench: our decryption of age's file differs" >&2; exit 1; }
cmp -s "$work/plain" "$work/age.out" || { echo "age_bench: age's decryption of our file differs" >&2; exit 1; }
age -d -i "$work/key" "$work/ours-file.age" | cmp -s "$work/plain" - || { echo "age_bench: encrypt_file output differs" >&2; exit 1; }

mbps() { echo "scale=0; $size_mb / $1" | bc -l; }
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
echo "age bench: ${size_mb} MiB, best of $runs runs"
printf '  encrypt  ours %6ss (%s MiB/s)   age %6ss (%s MiB/s)   ratio %s\n' \
  "$t_ours_enc" "$(mbps "$t_ours_enc")" "$t_age_enc" "$(mbps "$t_age_enc")" "$(ratio "$t_ours_enc" "$t_age_enc")"
printf '  decrypt  ours %6ss (%s MiB/s)   age %6ss (%s MiB/s)   ratio %s\n' \
  "$t_ours_dec" "$(mbps "$t_ours_dec")" "$t_age_dec" "$(mbps "$t_age_dec")" "$(ratio "$t_ours_dec" "$t_age_dec")"
printf '  encrypt_file (encryption + plaintext and ciphertext SHA-256 + fsync) %ss, ratio to age %s\n' \
  "$t_ours_encfile" "$(ratio "$t_ours_encfile" "$t_age_enc")"
