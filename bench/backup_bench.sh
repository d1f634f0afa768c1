#!/usr/bin/env bash
# Backup run benchmark against a local IMAP server over TLS:
#  1. a first full backup of a mailbox of four folders of different sizes
#     (bench/small_corpus.py --folders) into a fresh data directory, against
#     mbsync (isync) pulling the same folders into a fresh Maildir. Tolm makes
#     every batch durable before it is indexed, as mbsync does with its
#     default FSync setting, so that is the first ratio (target <= 1.2);
#     mbsync with FSync off (its copy not safe from a power cut) is also
#     timed, to compare the protocol and local work alone (target <= 1.5 on
#     the small-message corpus);
#  2. incremental runs after NEW messages arrived in the largest folder,
#     each beside mbsync pulling the same messages into the Maildir it keeps
#     (target: < 2 s, and <= 1.2 times mbsync, the median of the rounds).
# Both sides are timed the same way, as whole processes (wall, user and
# system CPU, peak RSS from /usr/bin/time): Tolm's process starts its engine
# on the data directory, adds the account on a first run (connection test,
# folder listing, keyring item) and runs the backup job through the engine's
# exported interface, as mbsync reads its configuration, signs in and pulls.
# The order of the sides alternates round by round. Every round is printed,
# then the best of each side and their ratios, and Tolm's CPU per message.
#
# CORPUS is "small" (bench/small_corpus.py: everyday mail, about 5.5 KB on
# average, text, HTML, quoted-printable and base64, small attachments, a few
# large ones), "realistic" (bench/realistic_corpus.py: the same shapes with
# the vocabulary of a real mailbox, 150,000 words in nine languages with
# Zipf frequencies, numbers, codes and links) or "mixed" (larger generated
# messages, about 24 KB on average).
# TOLM_BENCH_SERVER is "dovecot" (default: CONDSTORE, QRESYNC, LITERAL+),
# "dovecot-plain" (the same Dovecot advertising none of those three) or
# "courier" (Courier-IMAP: none of them, nor MULTIAPPEND).
# TOLM_BENCH_CPUS (a taskset list, e.g. "2,3") pins both clients to those
# CPUs, TOLM_BENCH_SERVER_CPUS pins the server; on a shared machine pin both.
# TOLM_BENCH_FSYNC=0 leaves out mbsync with FSync on (on a busy disk it takes
# minutes).
# TOLM_BENCH_BESIDE=PROGRAM (the backup_bench program of another build) runs
# that build's full backup in every round too, the order of the two builds
# alternating, and prints the round ratios of this build's CPU and wall to
# its and their medians.
#
# usage: bench/backup_bench.sh [COUNT [NEW [ROUNDS [CORPUS]]]]
set -euo pipefail
. "$(dirname "$0")/lib/dovecot_bench.sh"
here=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-10000}
new=${2:-100}
rounds=${3:-3}
corpus=${4:-small}
server=${TOLM_BENCH_SERVER:-dovecot}
case $corpus in small | realistic | mixed) ;; *) echo "backup_bench: CORPUS is small, realistic or mixed" >&2; exit 2 ;; esac
case $server in dovecot | dovecot-plain | courier) ;;
  *) echo "backup_bench: TOLM_BENCH_SERVER is dovecot, dovecot-plain or courier" >&2; exit 2 ;;
esac
cd "$here"

program=$(build_bench backup_bench)

# The servers (started below) inherit the affinity of the shell that starts them.
if [ -n "${TOLM_BENCH_SERVER_CPUS:-}" ]; then taskset -pc "$TOLM_BENCH_SERVER_CPUS" $$ >/dev/null; fi
start_bench_dovecot backup
if [ "$server" = courier ]; then start_bench_courier; fi
if [ -n "${TOLM_BENCH_SERVER_CPUS:-}" ]; then taskset -pc "$(cat /sys/devices/system/cpu/online)" $$ >/dev/null; fi
start_bench_keyring
client=()
if [ -n "${TOLM_BENCH_CPUS:-}" ]; then client=(taskset -c "$TOLM_BENCH_CPUS"); fi

# The account on the chosen server, and the Maildir its folders "bench",
# "bench-lists", … live in. Courier keeps messages with LF line ends (it sends them with CRLF) and
# names its folders "INBOX.<name>".
imap_user=$TOLM_TEST_IMAP_USER imap_password=$TOLM_TEST_IMAP_PASSWORD imap_ca=$TOLM_TEST_IMAP_CA
line_ends=crlf delimiter=
case $server in
  dovecot) imap_port=$TOLM_TEST_IMAP_PORT; maildir=$TOLM_TEST_IMAP_MAIL_ROOT/$imap_user/Maildir ;;
  dovecot-plain)
    imap_port=$TOLM_TEST_IMAP_PLAIN_CAPS_PORT
    maildir=$(dirname "$TOLM_TEST_IMAP_PLAIN_CAPS_CONF")/mail/$imap_user/Maildir ;;
  courier)
    imap_port=$TOLM_TEST_COURIER_PORT imap_user=$TOLM_TEST_COURIER_USER imap_password=$TOLM_TEST_COURIER_PASSWORD
    imap_ca=$TOLM_TEST_COURIER_CA line_ends=lf delimiter=.
    maildir=$TOLM_TEST_COURIER_MAIL_ROOT/$imap_user/Maildir ;;
esac
# "NAME FIRST COUNT" of each folder.
split=$(python3 bench/small_corpus.py --folders "$count")
folders=$(echo "$split" | cut -d' ' -f1)
mkdir -p "$maildir/cur" "$maildir/new" "$maildir/tmp"
for folder in $folders; do
  mkdir -p "$maildir/.$folder/cur" "$maildir/.$folder/new" "$maildir/.$folder/tmp"
  touch "$maildir/.$folder/maildirfolder"
done
# index_folders: the server has looked at every folder once.
index_folders() {
  local folder
  for folder in $folders; do
    case $server in
      dovecot) doveadm -c "$TOLM_TEST_IMAP_CONF" index -u "$imap_user" "$folder" ;;
      dovecot-plain) doveadm -c "$TOLM_TEST_IMAP_PLAIN_CAPS_CONF" index -u "$imap_user" "$folder" ;;
    esac
  done
}
# mail_ready: the server has looked at the folders once, so that neither
# side pays its first scan.
mail_ready() {
  chown -R 65534:65534 "$maildir"
  index_folders
  if [ "$server" = courier ]; then mkdir -p "$near"; mbsync -q -c "$state/mbsyncrc-nofsync" bench; rm -rf "$near"; fi
}

# Messages generated into Maildir files of the folder: the small corpus by
# bench/small_corpus.py, the realistic one by bench/realistic_corpus.py, or
# the mixed one below (plain text, HTML alternatives, and mixed messages with
# base64 attachments; a few large ones). They are made with CRLF line ends
# (served unchanged) and moved into the folder, turned to LF for Courier.
generate() { # folder first count
  local made=$state/generated
  rm -rf "$made"
  mkdir -p "$made"
  generate_crlf "$made" "$2" "$3"
  python3 - "$made" "$1" "$line_ends" <<'PY'
import os, sys
made, folder, line_ends = sys.argv[1:4]
for name in os.listdir(made):
    path = os.path.join(made, name)
    if line_ends == "crlf":
        os.rename(path, os.path.join(folder, name))
        continue
    # Courier's own names: the size of the file as stored.
    with open(path, "rb") as f:
        data = f.read().replace(b"\r\n", b"\n")
    stat = os.stat(path)
    target = os.path.join(folder, f"{name.split(',S=')[0]},S={len(data)}:2,S")
    with open(target, "wb") as f:
        f.write(data)
    os.utime(target, (stat.st_mtime, stat.st_mtime))
    os.remove(path)
PY
}
generate_crlf() { # folder first count
if [ "$corpus" = small ]; then python3 bench/small_corpus.py "$1" "$2" "$3"; return; fi
if [ "$corpus" = realistic ]; then python3 bench/realistic_corpus.py "$1" "$2" "$3"; return; fi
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
near=$state/near
write_mbsyncrc "$state/mbsyncrc-nofsync" "$near" bench Pull Near "$imap_port" "$imap_user" "$imap_password" "$imap_ca" \
  "$delimiter"
# The channel pulls every folder of the mailbox, each into its own Maildir
# folder of the same name.
sed -i -e 's/^Far :remote:bench$/Far :remote:/' -e 's/^Near :local:bench$/Near :local:\nPatterns bench*/' \
  "$state/mbsyncrc-nofsync"
grep -q '^Patterns bench\*$' "$state/mbsyncrc-nofsync"
sed 's/^FSync no$/FSync yes/' "$state/mbsyncrc-nofsync" > "$state/mbsyncrc"
chmod 600 "$state/mbsyncrc"
grep -q '^FSync yes$' "$state/mbsyncrc"

while read -r folder first n; do
  generate "$maildir/.$folder/cur" "$first" "$n"
  du -sh "$maildir/.$folder"
done <<<"$split"
mail_ready

export SSL_CERT_FILE=$imap_ca
data=$state/data
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

# timed OUT COMMAND...: runs COMMAND (pinned when asked) under /usr/bin/time;
# OUT gets "wall user system max_rss_kb". The command's output is kept in
# $state/out. What the run before left unwritten (mbsync with FSync off
# leaves its 67 MB to the kernel) is written out first, untimed, so that no
# run waits on the device for another's data.
timed() {
  local out=$1
  shift
  sync
  /usr/bin/time -f '%e %U %S %M' -o "$out" "${client[@]}" "$@" >"$state/out"
}

# near_count: the messages mbsync wrote into $near, all folders.
near_count() { find "$near" \( -path '*/cur/*' -o -path '*/new/*' \) -type f | wc -l; }

# mbsync_run CONFIG: one mbsync run into a fresh $near; prints "wall user system rss_kb".
mbsync_run() {
  rm -rf "$near"
  mkdir -p "$near"
  timed "$state/time" mbsync -q -c "$1" bench
  cat "$state/time"
}

# mbsync_fsync: mbsync_run with FSync on, or "0 0 0 0" when left out.
mbsync_fsync() {
  if [ "${TOLM_BENCH_FSYNC:-1}" = 0 ]; then echo "0 0 0 0"; else mbsync_run "$state/mbsyncrc"; fi
}

# tolm_run [PROGRAM [REPORT]]: one Tolm run into $data (kept between runs);
# prints "wall user system rss_kb"; its own report line goes to REPORT
# ($state/tolm).
tolm_run() {
  timed "$state/time" "${1:-$program}" "$TOLM_TEST_IMAP_TLS_NAME" "$imap_port" "$imap_user" "$imap_password" "$data"
  grep '^tolm:' "$state/out" > "${2:-$state/tolm}"
  cat "$state/time"
}
beside=${TOLM_BENCH_BESIDE:-}
# beside_run: the other build's full backup into a fresh $data; prints what tolm_run does.
beside_run() {
  rm -rf "$data"
  tolm_run "$beside" "$state/beside"
}
median() { echo "$1" | tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

field() { echo "$1" | cut -d' ' -f"$2"; }
ratio() { if [ "$(echo "$2 == 0" | bc -l)" = 1 ]; then echo "-"; else printf '%.2f' "$(echo "$1 / $2" | bc -l)"; fi; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "machine: $(nproc) CPUs, load average $(load) at the start; clients on CPUs ${TOLM_BENCH_CPUS:-any}, $server on CPUs ${TOLM_BENCH_SERVER_CPUS:-any}"
best_mbsync=""
best_nofsync=""
best_tolm=""
best_cpu=""
tolm_rss=0
fetched=0
for round in $(seq 1 "$rounds"); do
  # Odd rounds start with mbsync, even rounds with Tolm.
  if [ $((round % 2)) = 1 ]; then
    m=$(mbsync_fsync)
    n=$(mbsync_run "$state/mbsyncrc-nofsync")
    fetched=$(near_count)
    rm -rf "$data"
    t=$(tolm_run)
    if [ -n "$beside" ]; then b=$(beside_run); fi
  else
    if [ -n "$beside" ]; then b=$(beside_run); fi
    rm -rf "$data"
    t=$(tolm_run)
    n=$(mbsync_run "$state/mbsyncrc-nofsync")
    fetched=$(near_count)
    m=$(mbsync_fsync)
  fi
  tolm_cpu=$(echo "$(field "$t" 2) + $(field "$t" 3)" | bc -l)
  if [ "$(field "$m" 1)" = 0 ]; then
    fsync_part="FSync on left out"
  else
    fsync_part=$(printf 'FSync on %.2f s (cpu %.2f s), ratio %s' "$(field "$m" 1)" \
      "$(echo "$(field "$m" 2) + $(field "$m" 3)" | bc -l)" "$(ratio "$(field "$t" 1)" "$(field "$m" 1)")")
  fi
  printf 'round %d: %d messages; mbsync FSync off %.2f s (cpu %.2f s, rss %.1f MB); tolm %.2f s (cpu %.2f s = %.0f us/message, rss %.1f MB); ratio %s; mbsync %s; load %s\n' \
    "$round" "$fetched" "$(field "$n" 1)" "$(echo "$(field "$n" 2) + $(field "$n" 3)" | bc -l)" \
    "$(echo "$(field "$n" 4) / 1024" | bc -l)" \
    "$(field "$t" 1)" "$tolm_cpu" "$(echo "$tolm_cpu * 1000000 / $count" | bc -l)" \
    "$(echo "$(field "$t" 4) / 1024" | bc -l)" "$(ratio "$(field "$t" 1)" "$(field "$n" 1)")" "$fsync_part" "$(load)"
  echo "  $(cat "$state/tolm")"
  if [ -n "$beside" ]; then
    b_cpu=$(echo "$(field "$b" 2) + $(field "$b" 3)" | bc -l)
    cpu_ratios="${cpu_ratios:-} $(ratio "$tolm_cpu" "$b_cpu")"
    wall_ratios="${wall_ratios:-} $(ratio "$(field "$t" 1)" "$(field "$b" 1)")"
    printf '  beside: %.2f s (cpu %.2f s = %.0f us/message, rss %.1f MB), ratio to mbsync %s; this build against it: cpu %s, wall %s\n' \
      "$(field "$b" 1)" "$b_cpu" "$(echo "$b_cpu * 1000000 / $count" | bc -l)" "$(echo "$(field "$b" 4) / 1024" | bc -l)" \
      "$(ratio "$(field "$b" 1)" "$(field "$n" 1)")" "$(ratio "$tolm_cpu" "$b_cpu")" "$(ratio "$(field "$t" 1)" "$(field "$b" 1)")"
  fi
  if [ "$(field "$m" 1)" != 0 ]; then best_mbsync=$(min "$best_mbsync" "$(field "$m" 1)"); fi
  best_nofsync=$(min "$best_nofsync" "$(field "$n" 1)")
  best_tolm=$(min "$best_tolm" "$(field "$t" 1)")
  best_cpu=$(min "$best_cpu" "$tolm_cpu")
  rss=$(echo "$(field "$t" 4) / 1024" | bc -l)
  if [ "$(echo "$rss > $tolm_rss" | bc -l)" = 1 ]; then tolm_rss=$rss; fi
done
printf 'full backup of %d messages (%s corpus), best of %d: mbsync FSync off %.2f s, FSync on %s, tolm %.2f s\n' \
  "$count" "$corpus" "$rounds" "$best_nofsync" "$(if [ -n "$best_mbsync" ]; then printf "%.2f s" "$best_mbsync"; else echo "left out"; fi)" "$best_tolm"
nofsync_target=1.5
if [ "$corpus" = realistic ]; then nofsync_target=1.2; fi
printf 'full backup ratio tolm/mbsync with FSync off: %s (target <= %s); with FSync on: %s (target <= 1.2)\n' \
  "$(ratio "$best_tolm" "$best_nofsync")" "$nofsync_target" \
  "$(if [ -n "$best_mbsync" ]; then ratio "$best_tolm" "$best_mbsync"; else echo -; fi)"
if [ -n "$beside" ]; then
  printf 'this build against the one beside, medians of the rounds: cpu %s (%s), wall %s (%s)\n' \
    "$(median "$cpu_ratios")" "${cpu_ratios# }" "$(median "$wall_ratios")" "${wall_ratios# }"
fi
printf 'tolm CPU (user+system), best round: %.2f s, %.0f us per message (target <= 120 on the small and realistic corpora)\n' \
  "$best_cpu" "$(echo "$best_cpu * 1000000 / $count" | bc -l)"

# NEW messages arrive before each incremental round; then Tolm and mbsync
# (FSync off, its state and Maildir kept from the last full run) each pull
# them, the order alternating round by round.
mbsync_next() {
  timed "$state/time" mbsync -q -c "$state/mbsyncrc-nofsync" bench
  cat "$state/time"
}
inc_all=""
inc_ratios=""
inc_rss=0
for round in $(seq 1 "$rounds"); do
  generate "$maildir/.bench/new" "$((count + (round - 1) * new))" "$new"
  chown -R 65534:65534 "$maildir"
  if [ "$server" != courier ]; then index_folders; fi
  if [ $((round % 2)) = 1 ]; then
    t=$(tolm_run)
    m=$(mbsync_next)
  else
    m=$(mbsync_next)
    t=$(tolm_run)
  fi
  inc_ratio=$(ratio "$(field "$t" 1)" "$(field "$m" 1)")
  echo "incremental round $round: $(cat "$state/tolm") (whole process $(field "$t" 1) s, cpu $(echo "$(field "$t" 2) + $(field "$t" 3)" | bc -l) s); mbsync $(field "$m" 1) s; ratio $inc_ratio; load $(load)"
  inc_all="$inc_all $(printf '%.3f' "$(field "$t" 1)")"
  inc_ratios="$inc_ratios $inc_ratio"
  inc_rss=$(echo "$(field "$t" 4) / 1024" | bc -l)
done
inc_median=$(median "$inc_ratios")
printf 'incremental runs:%s s (target < 2 s); against mbsync:%s, median %s (target <= 1.2)\n' "$inc_all" "$inc_ratios" \
  "$inc_median"
printf 'peak RSS: full %.1f MB, incremental %.1f MB (target < 200 MB; < 64 MB on the small and realistic corpora)\n' "$tolm_rss" \
  "$inc_rss"
echo "load average at the end: $(load)"
