#!/usr/bin/env bash
# Upload throughput to the local S3 test peer (s3rver behind the signature-
# checking proxy): 1 GiB in 16 archive-sized files of 64 MiB, uploaded by the
# engine's S3 destination (bench/s3_upload.cpp) and by `aws s3 cp --recursive`
# in the same run. Prints both times and their ratio (engine / aws; the target
# is at most 1.0).
#
# Usage: bench/s3_upload_bench.sh [FILES] [MIB_PER_FILE] [CONCURRENCY]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
files=${1:-16}
mib=${2:-64}
concurrency=${3:-6}

TOLM_SQLITE_DIR=$(scripts/deps | tail -n 1)
export TOLM_SQLITE_DIR
cmake --preset release >/dev/null
cmake --build --preset release --target s3_upload -j "${TOLM_BENCH_JOBS:-4}" >/dev/null

work=$(mktemp -d /tmp/tolm-s3-bench.XXXXXX)
cleanup() { tests/peers/s3/stop "$work/peer" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/peer" "$work/files"
tests/peers/s3/start "$work/peer" > "$work/env"
set -a; . "$work/env"; set +a

for i in $(seq -w 1 "$files"); do
  head -c "$((mib * 1048576))" /dev/urandom > "$work/files/archive-$i.mbox"
done

export AWS_ACCESS_KEY_ID=$TOLM_TEST_S3_ACCESS_KEY AWS_SECRET_ACCESS_KEY=$TOLM_TEST_S3_SECRET_KEY
export AWS_DEFAULT_REGION=us-east-1 AWS_CONFIG_FILE=/dev/null AWS_SHARED_CREDENTIALS_FILE=/dev/null
export AWS_REQUEST_CHECKSUM_CALCULATION=when_required AWS_RESPONSE_CHECKSUM_VALIDATION=when_required

now() { date +%s.%N; }
start=$(now)
build/release/bench/s3_upload "$TOLM_TEST_S3_ENDPOINT" "$TOLM_TEST_S3_BUCKET" engine/ "$work/files" "$concurrency"
ours=$(awk -v a="$(now)" -v b="$start" 'BEGIN{print a-b}')

start=$(now)
aws --endpoint-url "$TOLM_TEST_S3_ENDPOINT" s3 cp --recursive --only-show-errors "$work/files" "s3://$TOLM_TEST_S3_BUCKET/aws/"
theirs=$(awk -v a="$(now)" -v b="$start" 'BEGIN{print a-b}')

# Both copies must be complete.
count() { aws --endpoint-url "$TOLM_TEST_S3_ENDPOINT" s3 ls --recursive "s3://$TOLM_TEST_S3_BUCKET/$1" | wc -l; }
[ "$(count engine/)" -eq "$files" ] && [ "$(count aws/)" -eq "$files" ] || { echo "bench: an upload is incomplete" >&2; exit 1; }

total_mib=$((files * mib))
awk -v m="$total_mib" -v o="$ours" -v t="$theirs" -v c="$concurrency" 'BEGIN {
  printf "engine s3 upload: %d MiB in %.2f s (%.1f MiB/s, %d files at a time)\n", m, o, m / o, c
  printf "aws s3 cp --recursive: %d MiB in %.2f s (%.1f MiB/s)\n", m, t, m / t
  printf "ratio engine/aws: %.2f (target <= 1.0)\n", o / t
}'
