# Shared by the benchmarks that race mbsync against the test Dovecot.

# build_bench TARGET: builds the release program TARGET (its output shown only
# when the build fails) and prints its path.
build_bench() {
  export TOLM_SQLITE_DIR=${TOLM_SQLITE_DIR:-$(scripts/deps | tail -n 1)}
  local log
  log=$(mktemp)
  if ! { cmake --preset release && cmake --build --preset release --target "$1" -j "${TOLM_BENCH_JOBS:-4}"; } >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
  find build -path '*release*' -name "$1" -type f -perm -u+x | head -n 1
}

# start_bench_dovecot NAME: a private Dovecot for this run under a fresh
# folder $state (removed, with the server stopped, when the script ends); its
# TOLM_TEST_IMAP_* settings are exported.
start_bench_dovecot() {
  state=$(mktemp -d "/tmp/tolm-$1-bench.XXXXXX")
  chmod 755 "$state"
  mkdir -p "$state/dovecot"
  trap 'tests/peers/dovecot/stop "$state/dovecot" >/dev/null 2>&1 || true; rm -rf "$state"' EXIT
  tests/peers/dovecot/start "$state/dovecot" > "$state/env"
  set -a; . "$state/env"; set +a
}

# generate_plain_maildir FOLDER COUNT: COUNT messages as Maildir files (CRLF
# line ends, so the server serves them unchanged); sizes mostly 2-30 KB, some
# 100-500 KB.
generate_plain_maildir() {
python3 - "$1" "$2" <<'PY'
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
}
# write_mbsyncrc FILE NEAR_DIR FAR_FOLDER DIRECTION CREATE
#   an mbsync configuration for the benchmark user (TOLM_TEST_IMAP_* from the
#   peers' env), one channel "bench" between FAR_FOLDER on the server and the
#   Maildir folder "bench" under NEAR_DIR; DIRECTION Pull or Push, CREATE Near
#   or Far. No fsync, as the comparison is about the protocol work.
write_mbsyncrc() {
  local file=$1 near=$2 far_folder=$3 direction=$4 create=$5
  cat > "$file" <<RC
FSync no

IMAPAccount bench
Host $TOLM_TEST_IMAP_TLS_NAME
Port $TOLM_TEST_IMAP_PORT
User $TOLM_TEST_IMAP_USER
Pass $TOLM_TEST_IMAP_PASSWORD
SSLType IMAPS
CertificateFile $TOLM_TEST_IMAP_CA

IMAPStore remote
Account bench

MaildirStore local
Path $near/
Inbox $near/INBOX

Channel bench
Far :remote:$far_folder
Near :local:bench
Sync $direction
Create $create
SyncState *
RC
  chmod 600 "$file"
}
