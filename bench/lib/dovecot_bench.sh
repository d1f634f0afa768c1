# Shared by the benchmarks that race mbsync against the test IMAP servers
# (Dovecot, and Courier-IMAP for the backup benchmark).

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

# What start_bench_dovecot and the other starters began is stopped, in the
# reverse order, when the script ends; then $state goes.
bench_stops=()
bench_cleanup() {
  local i
  for ((i = ${#bench_stops[@]} - 1; i >= 0; i--)); do ${bench_stops[$i]} >/dev/null 2>&1 || true; done
  rm -rf "$state"
}

# start_bench_dovecot NAME: a private Dovecot for this run under a fresh
# folder $state (removed, with the server stopped, when the script ends); its
# TOLM_TEST_IMAP_* settings are exported.
start_bench_dovecot() {
  state=$(mktemp -d "/tmp/tolm-$1-bench.XXXXXX")
  chmod 755 "$state"
  mkdir -p "$state/dovecot"
  trap bench_cleanup EXIT
  bench_stops+=("tests/peers/dovecot/stop $state/dovecot")
  tests/peers/dovecot/start "$state/dovecot" > "$state/env"
  set -a; . "$state/env"; set +a
}

# start_bench_courier: Courier-IMAP of the test peers beside it (after
# start_bench_dovecot); its TOLM_TEST_COURIER_* settings are exported.
start_bench_courier() {
  mkdir -p "$state/courier"
  bench_stops+=("tests/peers/courier/stop $state/courier")
  tests/peers/courier/start "$state/courier" > "$state/courier.env"
  set -a; . "$state/courier.env"; set +a
}

# start_bench_keyring: a Secret Service of the test peers for the keyring
# items the engine writes (after start_bench_dovecot); exports
# DBUS_SESSION_BUS_ADDRESS.
start_bench_keyring() {
  mkdir -p "$state/keyring"
  bench_stops+=("tests/peers/secret-service/stop $state/keyring")
  tests/peers/secret-service/start "$state/keyring" > "$state/keyring.env"
  DBUS_SESSION_BUS_ADDRESS=$(sed -n 's/^TOLM_TEST_DBUS_ADDRESS=//p' "$state/keyring.env")
  export DBUS_SESSION_BUS_ADDRESS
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
# write_mbsyncrc FILE NEAR_DIR FAR_FOLDER DIRECTION CREATE [PORT USER PASSWORD CA DELIMITER]
#   an mbsync configuration for the benchmark user (TOLM_TEST_IMAP_* from the
#   peers' env unless given), one channel "bench" between FAR_FOLDER on the
#   server and the Maildir folder "bench" under NEAR_DIR; DIRECTION Pull or
#   Push, CREATE Near or Far; DELIMITER the server's folder separator when it
#   is not "/". No fsync, as the comparison is about the protocol work.
write_mbsyncrc() {
  local file=$1 near=$2 far_folder=$3 direction=$4 create=$5
  local port=${6:-$TOLM_TEST_IMAP_PORT} user=${7:-$TOLM_TEST_IMAP_USER} password=${8:-$TOLM_TEST_IMAP_PASSWORD}
  local ca=${9:-$TOLM_TEST_IMAP_CA} delimiter=${10:-}
  cat > "$file" <<RC
FSync no

IMAPAccount bench
Host $TOLM_TEST_IMAP_TLS_NAME
Port $port
User $user
Pass $password
SSLType IMAPS
CertificateFile $ca

IMAPStore remote
Account bench
${delimiter:+PathDelimiter $delimiter}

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
