#!/usr/bin/env bash
# Mirroring a 1 GB archive (16 month files of 64 MiB) to a local-folder
# destination with the engine's upload (bench/upload_bench.cpp), plain and
# age-encrypted, against `cp -r` and `cp -r` + `age -r …` of the same files,
# in one run. The engine's run includes hashing every file (first upload, so
# nothing is in the hash cache), the per-file fsync and rename of the folder
# destination, README, index copy and manifest. Each step runs three times
# and the best time counts; the files are read once before, so every side
# starts from a warm page cache. Prints the times and the ratios
# (targets: plain <= 1.3 against cp, encrypted <= 1.2 against cp + age).
# The baselines are also shown followed by `sync`, since the destination
# flushes every file to disk and cp does not.
#
#   bench/upload_bench.sh [FILES] [MIB_PER_FILE]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
files=${1:-16}
mib=${2:-64}
runs=3

command -v age >/dev/null && command -v age-keygen >/dev/null || { echo "upload_bench: install age (scripts/deps)" >&2; exit 1; }
TOLM_SQLITE_DIR=${TOLM_SQLITE_DIR:-$(scripts/deps | tail -n 1)}
export TOLM_SQLITE_DIR
cmake --preset release >/dev/null
cmake --build --preset release --target upload_bench -j "${TOLM_BENCH_JOBS:-4}" >/dev/null
ours=build/release/bench/upload_bench

work=$(mktemp -d "${TMPDIR:-/tmp}/tolm-upload-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
archive="$work/archive/store/accounts/bench/folders/inbox"
for i in $(seq 1 "$files"); do
  year=$((2000 + (i - 1) / 12)); month=$(printf %02d $(((i - 1) % 12 + 1)))
  mkdir -p "$archive/$year"
  head -c "$((mib * 1048576))" /dev/urandom > "$archive/$year/$year-$month.mbox"
done
cat "$archive"/*/*.mbox > /dev/null
age-keygen -o "$work/device" 2>/dev/null
age-keygen -o "$work/recovery" 2>/dev/null
device=$(age-keygen -y "$work/device")
recovery=$(age-keygen -y "$work/recovery")

now() { date +%s.%N; }
# best COMMAND...: the fastest wall-clock time of $runs runs; `fresh` runs
# before each one to give every run an empty destination and a new index.
best() {
  local best="" start end elapsed
  for _ in $(seq 1 "$runs"); do
    fresh
    sync
    start=$(now); "$@" >/dev/null; end=$(now)
    elapsed=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$elapsed < $best" | bc -l)" = 1 ]; then best=$elapsed; fi
  done
  echo "$best"
}
fresh() {
  rm -rf "$work/dest" "$work/archive/store/index.sqlite"* "$work/archive/store/tolm.lock" "$work/archive/store/upload-tmp"
  mkdir -p "$work/dest"
}
cp_only() { cp -r "$work/archive/store/accounts" "$work/dest/"; }
cp_sync() { cp_only; sync; }
cp_age() {
  cp_only
  find "$work/dest/accounts" -name '*.mbox' | while read -r f; do age -r "$device" -r "$recovery" -o "$f.age" "$f"; done
}
cp_age_sync() { cp_age; sync; }
engine_plain() { "$ours" "$work/archive" "$work/dest" plain; }
engine_encrypted() { "$ours" "$work/archive" "$work/dest" encrypted "$device" "$recovery"; }

t_plain=$(best engine_plain)
# The last engine run's destination is checked: every file there, intact.
for f in "$archive"/*/*.mbox; do
  cmp -s "$f" "$work/dest/accounts/bench/folders/inbox/${f#"$archive"/}" || { echo "upload_bench: plain copy differs: $f" >&2; exit 1; }
done
t_encrypted=$(best engine_encrypted)
one=$(ls "$archive"/*/*.mbox | head -n 1)
age -d -i "$work/recovery" "$work/dest/accounts/bench/folders/inbox/${one#"$archive"/}.age" | cmp -s - "$one" \
  || { echo "upload_bench: encrypted copy does not decrypt to the file" >&2; exit 1; }
t_cp=$(best cp_only)
t_cp_sync=$(best cp_sync)
t_cp_age=$(best cp_age)
t_cp_age_sync=$(best cp_age_sync)

total=$((files * mib))
awk -v m="$total" -v p="$t_plain" -v e="$t_encrypted" -v c="$t_cp" -v cs="$t_cp_sync" -v a="$t_cp_age" -v as="$t_cp_age_sync" 'BEGIN {
  printf "archive: %d MiB in %d files\n", m, '"$files"'
  printf "engine plain upload:      %6.2f s (%6.1f MiB/s)\n", p, m / p
  printf "engine encrypted upload:  %6.2f s (%6.1f MiB/s)\n", e, m / e
  printf "cp -r:                    %6.2f s   (+ sync: %6.2f s)\n", c, cs
  printf "cp -r + age -r:           %6.2f s   (+ sync: %6.2f s)\n", a, as
  printf "ratio plain / cp:         %6.2f (target <= 1.3; against cp + sync: %.2f)\n", p / c, p / cs
  printf "ratio encrypted / cp+age: %6.2f (target <= 1.2; against cp + age + sync: %.2f)\n", e / a, e / as
}'
