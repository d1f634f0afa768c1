# Shared by the benchmarks that race mbsync against the test Dovecot.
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
