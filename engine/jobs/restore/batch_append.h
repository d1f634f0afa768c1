// Appending one batch of archived messages into a restore's destination
// folder and settling every message of it: the batch is spread over the live
// sessions, each answer becomes a count, and a refused APPEND is failed only
// after the destination was looked at twice and the message was tried alone
// with fewer flags (servers often store a message and still answer NO, or
// refuse one keyword they do not like). When a session dies under the batch,
// the messages without an answer are handed back as in flight; the next scan
// after the reconnection decides whether the server stored them, so nothing
// is appended twice into one folder.
//
// The counting, the Book and the index writes belong to the restore that
// owns the batch; it reaches them through BatchLedger.
//
// Threads: send_batch runs on the restore's thread; with several live
// sessions, or when the ledger has work to do while the batch is on the
// wire, each session appends its slice on a thread of its own, and
// send_batch waits for all of them before it looks at any answer. Settling
// uses the primary session only, one command at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/index/restore_candidate.h"
#include "jobs/restore/presence.h"
#include "jobs/restore/session_ref.h"
#include "jobs/retry/interruption.h"
#include "jobs/retry/sleeper.h"
#include "sources/imap/imap_error.h"

namespace tolm::restore {

// One message waiting in the current batch.
struct Pending {
  std::string bytes;                      // the archived copy, with CRLF line ends
  std::optional<std::string> message_id;  // taken from those bytes
  std::size_t index = 0;                  // position of its candidate in the plan
  bool line_ends_normalised = false;      // `bytes` had bare LF, now CRLF
};

// The stored flags an APPEND may carry: the four system flags \Seen,
// \Answered, \Flagged and \Draft in their canonical spelling, and keywords
// that are IMAP atoms of 1 to 200 bytes; the first spelling of a flag wins
// over later ones that differ only in ASCII case; order of first appearance.
std::vector<std::string> restorable_flags(std::span<const std::string> flags);

// The error of a message whose batch got no answer for it: the session was
// lost before the server answered ("session lost before the answer").
imap::SourceError unanswered_error();

// What a batch asks of the restore that owns it.
class BatchLedger {
 public:
  virtual ~BatchLedger() = default;
  // The message is in the destination (accepted, found after a refusal, or
  // accepted on retry): count it, book it with the destination UID when
  // known, and add the copy to the destination presence.
  virtual void appended(const Pending& pending, bool flags_reduced, std::optional<std::uint32_t> dest_uid) = 0;
  virtual void refused_but_stored() = 0;
  virtual void accepted_on_retry() = 0;
  // The name of the failure reason of a refusal ("server_rejected", ...).
  virtual std::string reason_name(const imap::SourceError& refusal) const = 0;
  // The message is given up with the reason and answer of its last refusal.
  // False ends the restore; the ledger keeps why.
  virtual bool failed(const Pending& pending, const imap::SourceError& last_refusal) = 0;
  // The end of every batch, also one that lost its session: the Book write
  // and the progress row. False ends the restore; the ledger keeps why.
  // The ledger may keep these writes back for the next batch's
  // work_while_sending (or write them when its folder pass ends).
  virtual bool batch_written() = 0;
  // Work kept back from the previous batch (its index writes), done on the
  // restore's thread while this batch's APPENDs are on the wire from other
  // threads, so that the server is not left idle between two batches.
  // False ends the restore once this batch's answers are counted; the
  // ledger keeps why.
  virtual bool has_work_while_sending() const { return false; }
  virtual bool work_while_sending() { return true; }
};

struct BatchOptions {
  std::chrono::nanoseconds refusal_pause = std::chrono::seconds(2);
  retry::Sleeper sleeper;
  std::stop_token stop;
  // Over several sessions whose server waits for each APPEND's continuation:
  // each session takes the next message not yet taken as soon as its last
  // one is answered (a session held up by one slow APPEND leaves the rest
  // to the others), rather than a fixed slice.
  bool one_at_a_time = false;
  // Then session i sends its first APPEND i × stagger after the first
  // session's, so that the sessions' APPENDs reach the server spread over
  // each one's round, not all at once: a server that stores into a folder
  // under a lock makes every APPEND that meets a locked folder wait (about a
  // second on Courier), and sessions started together meet it every time.
  std::chrono::nanoseconds stagger{0};
};

struct BatchOutcome {
  enum class End {
    Done,       // every message settled
    Lost,       // a session was lost: `lost` and `in_flight` say what remains
    Cancelled,  // the job was stopped (a pause or a command was cut short)
    Ended,      // the ledger ended the restore
  };
  End end = End::Done;
  std::optional<retry::Interruption> lost;
  std::vector<std::int64_t> in_flight;  // index ids of the messages without an answer
};

// Sends the batch (not empty) into `destination` over `sessions` (the live
// ones, the primary first) and settles it. `candidates` is the plan's
// candidate list that each Pending's index points into; `presence` is the
// destination's, renewed while refusals are settled.
BatchOutcome send_batch(std::span<const SessionRef> sessions, const imap::RemoteFolder& destination,
                        Presence& presence, std::span<const index::RestoreCandidate> candidates,
                        std::span<const Pending> batch, const BatchOptions& options, BatchLedger& ledger);

}  // namespace tolm::restore
