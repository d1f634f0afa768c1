#!/usr/bin/env bash
# Backup run benchmark against a local Dovecot over TLS:
#  1. a first full backup of a 10,000-message mailbox (mixed MIME, about
#     200 MB) into a fresh data directory, against mbsync (isync) pulling the
#     same folder into a Maildir, in one run (target: Tolm / mbsync <= 1.2).
#     Tolm makes every batch durable before it is indexed, as mbsync does
#     with its default FSync setting, so that is the ratio held against the
#     target; mbsync with FSync off (its copy not safe from a power cut) is
#     also timed, to compare the protocol and local work alone;
#  2. an incremental run after 100 new messages arrived (target: < 2 s).
# Prints both times, the ratio and Tolm's peak RSS (target: < 200 MB).
# Both steps run ROUNDS times (default 3): the full backups alternate
# between mbsync and Tolm, each into a fresh folder, and the best time of
# each side gives the ratio; each incremental round delivers NEW more
# messages. Every round is printed, as the server's timing varies.
#
# usage: bench/backup_bench.sh [COUNT [NEW [ROUNDS]]]
set -euo pipefail
. "$(dirname "$0")/lib/dovecot_bench.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-10000}
new=${2:-100}
rounds=${3:-3}
cd "$here"

program=$(build_bench backup_bench)

start_bench_dovecot backup

# Messages generated straight into Maildir files (CRLF line ends, served
# unchanged): plain text, HTML alternatives, and mixed messages with base64
# attachments; a few large ones.
maildir=$TOLM_TEST_IMAP_MAIL_ROOT/$TOLM_TEST_IMAP_USER/Maildir
mkdir -p "$maildir/.bench/cur" "$maildir/.bench/new" "$maildir/.bench/tmp" "$maildir/cur" "$maildir/new" "$maildir/tmp"
generate() { # folder first count
python3 - "$1" "$2" "$3" <<'PY'
import base64, os, random, sys
folder, first, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(first + 1)
words = b"lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore".split()
def text(size):
    out, line = [], []
    n = 0
    while n < size:
        w = rng.choice(words)
        line.append(w)
        n += len(w) + 1
        if len(line) == 12:
            out.append(b" ".join(line)); line = []
    out.append(b" ".join(line))
    return b"\r\n".join(out) + b"\r\n"
def b64(size):
    raw = rng.randbytes(size)
    enc = base64.b64encode(raw)
    return b"\r\n".join(enc[i:i + 76] for i in range(0, len(enc), 76)) + b"\r\n"
total = 0
for k in range(count):
    i = first + k
    head = (f"From: Sender {i % 97} <s{i % 97}@example.org>\r\nTo: r@example.org\r\nSubject: bench {i}\r\n"
            f"Message-ID: <{i}@bench.tolm>\r\nDate: Mon, 1 Jan 2024 00:00:00 +0000\r\nMIME-Version: 1.0\r\n").encode()
    kind = rng.random()
    if kind < 0.02:
        size = rng.randint(100_000, 500_000)
        kind = "attach"
    elif kind < 0.17:
        size = rng.randint(20_000, 60_000)
        kind = "attach"
    elif kind < 0.35:
        size = rng.randint(4_000, 30_000)
        kind = "html"
    else:
        size = rng.randint(2_000, 24_000)
        kind = "plain"
    if kind == "plain":
        msg = head + b"Content-Type: text/plain; charset=utf-8\r\n\r\n" + text(size)
    elif kind == "html":
        body = text(size // 2)
        msg = (head + b'Content-Type: multipart/alternative; boundary="alt"\r\n\r\n'
               b"--alt\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body +
               b"--alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>" + body +
               b"</p></body></html>\r\n--alt--\r\n")
    else:
        name = rng.choice([b"report.pdf", b"photo.jpg", b"sheet.xlsx"])
        ctype = {b"report.pdf": b"application/pdf", b"photo.jpg": b"image/jpeg",
                 b"sheet.xlsx": b"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"}[name]
        msg = (head + b'Content-Type: multipart/mixed; boundary="mix"\r\n\r\n'
               b"--mix\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text(1500) +
               b"--mix\r\nContent-Type: " + ctype + b'; name="' + name + b'"\r\n'
               b'Content-Disposition: attachment; filename="' + name + b'"\r\n'
               b"Content-Transfer-Encoding: base64\r\n\r\n" + b64(size * 3 // 4) + b"--mix--\r\n")
    # Named the way Dovecot names the files it stores, sizes included (the
    # messages already have CRLF line ends, so the two sizes are equal);
    # without them the server reads every file again to learn its size
    # whenever a session that has listed folders selects this one.
    path = os.path.join(folder, f"{1600000000 + i}.M{i}P1.bench,S={len(msg)},W={len(msg)}:2,S")
    with open(path, "wb") as f:
        f.write(msg)
    t = 1600000000 + i * 60
    os.utime(path, (t, t))
    total += len(msg)
print(f"generated {count} messages, {total} bytes", file=sys.stderr)
PY
}
generate "$maildir/.bench/cur" 0 "$count"
chown -R 65534:65534 "$maildir"
du -sh "$maildir/.bench"
# Index once so that neither side pays Dovecot's first scan.
doveadm -c "$TOLM_TEST_IMAP_CONF" index -u "$TOLM_TEST_IMAP_USER" bench

near=$state/near
write_mbsyncrc "$state/mbsyncrc-nofsync" "$near" bench Pull Near
sed 's/^FSync no$/FSync yes/' "$state/mbsyncrc-nofsync" > "$state/mbsyncrc"
chmod 600 "$state/mbsyncrc"
grep -q '^FSync yes$' "$state/mbsyncrc"

export SSL_CERT_FILE=$TOLM_TEST_IMAP_CA
data=$state/data
run_tolm() {
  "$program" "$TOLM_TEST_IMAP_TLS_NAME" "$TOLM_TEST_IMAP_PORT" "$TOLM_TEST_IMAP_USER" "$TOLM_TEST_IMAP_PASSWORD" "$data"
}
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

# mbsync_run CONFIG: prints the seconds mbsync takes into a fresh $near.
mbsync_run() {
  rm -rf "$near"
  mkdir -p "$near"
  local start end
  start=$(date +%s.%N)
  mbsync -q -c "$1" bench
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

best_mbsync=""
best_nofsync=""
best_tolm=""
full_rss=0
for round in $(seq 1 "$rounds"); do
  mbsync_seconds=$(mbsync_run "$state/mbsyncrc")
  fetched=$(find "$near/bench/cur" "$near/bench/new" -type f | wc -l)
  nofsync_seconds=$(mbsync_run "$state/mbsyncrc-nofsync")
  rm -rf "$data"
  full_out=$(run_tolm)
  tolm_seconds=$(echo "$full_out" | sed -n 's/^TOLM_SECONDS=//p')
  full_rss=$(echo "$full_out" | sed -n 's/^TOLM_RSS_MB=//p')
  printf 'round %d: mbsync %d messages in %.3f s (FSync off %.3f s); %s; ratio %.2f (FSync off %.2f)\n' "$round" \
    "$fetched" "$mbsync_seconds" "$nofsync_seconds" "$(echo "$full_out" | grep '^tolm:')" \
    "$(echo "$tolm_seconds / $mbsync_seconds" | bc -l)" "$(echo "$tolm_seconds / $nofsync_seconds" | bc -l)"
  best_mbsync=$(min "$best_mbsync" "$mbsync_seconds")
  best_nofsync=$(min "$best_nofsync" "$nofsync_seconds")
  best_tolm=$(min "$best_tolm" "$tolm_seconds")
done
printf 'full backup, best of %d: mbsync %.3f s (FSync off %.3f s), tolm %.3f s\n' "$rounds" "$best_mbsync" \
  "$best_nofsync" "$best_tolm"
printf 'full backup ratio tolm/mbsync: %.2f (target <= 1.2); against mbsync with FSync off: %.2f\n' \
  "$(echo "$best_tolm / $best_mbsync" | bc -l)" "$(echo "$best_tolm / $best_nofsync" | bc -l)"

# NEW messages arrive before each incremental run.
inc_rss=0
inc_all=""
for round in $(seq 1 "$rounds"); do
  generate "$maildir/.bench/new" "$((count + (round - 1) * new))" "$new"
  chown -R 65534:65534 "$maildir"
  doveadm -c "$TOLM_TEST_IMAP_CONF" index -u "$TOLM_TEST_IMAP_USER" bench
  inc_out=$(run_tolm)
  echo "incremental round $round: $(echo "$inc_out" | grep '^tolm:')"
  inc_seconds=$(echo "$inc_out" | sed -n 's/^TOLM_SECONDS=//p')
  inc_rss=$(echo "$inc_out" | sed -n 's/^TOLM_RSS_MB=//p')
  inc_all="$inc_all $(printf '%.3f' "$inc_seconds")"
done
printf 'incremental runs:%s s (target < 2 s)\n' "$inc_all"
printf 'peak RSS: full %.1f MB, incremental %.1f MB (target < 200 MB)\n' "$full_rss" "$inc_rss"
