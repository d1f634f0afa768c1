// One APPEND batch of a restore: spreading it over the live sessions, turning
// the answers into counts, and the two rounds that settle refused messages.
#include "jobs/restore/batch_append.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "core/error/log.h"

namespace tolm::restore {
namespace {

constexpr std::string_view kTarget = "tolm_core::restore";
constexpr std::size_t kLongestKeyword = 200;
constexpr std::array<std::string_view, 4> kSystemFlags = {"\\Seen", "\\Answered", "\\Flagged", "\\Draft"};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool is_atom(std::string_view flag) {
  if (flag.empty() || flag.size() > kLongestKeyword) return false;
  return std::ranges::all_of(flag, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7e) return false;
    return std::string_view("(){%*\"\\]").find(c) == std::string_view::npos;
  });
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// One message of the batch with what its APPEND carries.
struct Request {
  const Pending* pending = nullptr;
  const index::RestoreCandidate* candidate = nullptr;
  std::vector<std::string> flags;
};

struct Refused {
  const Request* request = nullptr;
  imap::SourceError error;
};

imap::AppendMessage to_append(const Request& request, std::span<const std::string> flags) {
  return imap::AppendMessage{request.pending->bytes, flags, request.candidate->internal_date};
}

// Appends the requests over the sessions: with fewer than two, all on the
// primary; otherwise all sessions at once, each either taking one message
// after the other from the requests not yet taken (`one_at_a_time`, its first
// one `stagger` × its index late) or appending a consecutive slice of
// ceil(n / L), slice i on session i (pipelined by the IMAP layer). With
// `meanwhile`, every session runs on a thread of its own and the calling
// thread runs `meanwhile` until they are done. Answers come back in request
// order, one per request.
std::vector<imap::AppendResult> append_spread(std::span<const SessionRef> sessions,
                                              const imap::RemoteFolder& destination,
                                              std::span<const imap::AppendMessage> messages,
                                              const BatchOptions& options, const std::function<void()>& meanwhile) {
  const std::size_t count = messages.size();
  const std::size_t live = std::max<std::size_t>(sessions.size(), 1);
  std::vector<std::optional<imap::AppendResult>> answers(count);
  // Keeps the answers lined up with the requests: a session that died
  // answers fewer messages than it was given, and the rest of what it was
  // given stays unanswered rather than taking another session's answers.
  auto put = [&answers](std::size_t begin, std::size_t end, std::vector<imap::AppendResult> got) {
    for (std::size_t i = begin; i < end && i - begin < got.size(); ++i) answers[i] = std::move(got[i - begin]);
  };
  std::atomic<std::size_t> next_message = 0;
  std::atomic<bool> session_lost = false;
  std::mutex waiting;
  std::condition_variable_any woken;
  auto take_in_turn = [&](std::size_t i) {
    if (i > 0 && options.stagger.count() > 0) {
      std::unique_lock lock(waiting);
      woken.wait_for(lock, options.stop, i * options.stagger, [] { return false; });
    }
    while (!session_lost) {
      const std::size_t at = next_message++;
      if (at >= count) return;
      auto got = sessions[i].target->append_many(destination, messages.subspan(at, 1));
      // After a lost session the batch ends: what it was given and what no
      // session took yet stays unanswered, in flight for the next pass.
      if (got.empty() || (!got.front() && retry::session_loss(got.front().error()))) session_lost = true;
      put(at, at + 1, std::move(got));
    }
  };
  const std::size_t slice = live < 2 ? count : (count + live - 1) / live;
  auto run_slice = [&](std::size_t i) {
    const std::size_t begin = std::min(count, i * slice);
    const std::size_t end = std::min(count, begin + slice);
    if (begin == end) return;
    put(begin, end, sessions[i].target->append_many(destination, messages.subspan(begin, end - begin)));
  };
  const bool in_turn = live >= 2 && options.one_at_a_time;
  auto run = [&](std::size_t i) { in_turn ? take_in_turn(i) : run_slice(i); };
  if (meanwhile) {
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < live; ++i) workers.emplace_back(run, i);
    meanwhile();
  } else if (live < 2) {
    run(0);
  } else {
    std::vector<std::jthread> workers;
    for (std::size_t i = 1; i < live; ++i) workers.emplace_back(run, i);
    run(0);
  }  // the workers join here
  std::vector<imap::AppendResult> out;
  out.reserve(count);
  for (auto& answer : answers) {
    out.push_back(answer ? std::move(*answer) : imap::AppendResult(std::unexpected(unanswered_error())));
  }
  return out;
}

class Batch {
 public:
  Batch(std::span<const SessionRef> sessions, const imap::RemoteFolder& destination, Presence& presence,
        const BatchOptions& options, BatchLedger& ledger)
      : sessions_(sessions), destination_(destination), presence_(presence), options_(options), ledger_(ledger) {}

  BatchOutcome send(std::vector<Request>& requests) {
    std::vector<imap::AppendMessage> messages;
    std::uint64_t bytes = 0;
    for (const Request& request : requests) {
      messages.push_back(to_append(request, request.flags));
      bytes += request.pending->bytes.size();
    }
    const auto started = std::chrono::steady_clock::now();
    // The ledger's kept-back work runs while the server stores this batch;
    // it only touches the restore's own state, never the sessions.
    bool kept_work_done = true;
    std::function<void()> meanwhile;
    if (ledger_.has_work_while_sending()) meanwhile = [&] { kept_work_done = ledger_.work_while_sending(); };
    auto answers = append_spread(sessions_, destination_, messages, options_, meanwhile);
    log::event(log::Level::Debug, kTarget, "batch appended",
               {{"sessions", sessions_.size()}, {"count", requests.size()}, {"bytes", bytes},
                {"ms", elapsed_ms(started)}});

    std::vector<Refused> refused;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const Request& request = requests[i];
      auto& answer = answers[i];
      if (answer) {
        ledger_.appended(*request.pending, false, uid_in_destination(*answer));
      } else if (auto why = retry::session_loss(answer.error())) {
        lose(*why, request);
      } else {
        log::event(log::Level::Debug, kTarget, "append refused: checking the destination before retrying",
                   {{"message_id", id_of(request)}, {"answer", answer.error().answer()}});
        refused.push_back(Refused{&request, std::move(answer.error())});
      }
    }
    // What the server answered is counted above; a failed write of the
    // previous batch's rows ends the restore before anything else is sent.
    if (!kept_work_done) {
      outcome_.end = BatchOutcome::End::Ended;
      return outcome_;
    }
    // When the session was lost as well, refused messages are left for the
    // next pass after the reconnection, which takes them up like any
    // candidate not yet settled.
    if (!outcome_.lost && !refused.empty()) settle(std::move(refused));
    if (outcome_.end == BatchOutcome::End::Cancelled || outcome_.end == BatchOutcome::End::Ended) return outcome_;
    // What was appended before a loss must be known to the index too.
    if (!ledger_.batch_written()) {
      outcome_.end = BatchOutcome::End::Ended;
      return outcome_;
    }
    if (outcome_.lost) outcome_.end = BatchOutcome::End::Lost;
    return outcome_;
  }

 private:
  static std::int64_t id_of(const Request& request) { return request.candidate->message.id; }

  // The APPENDUID answer is only worth keeping when it speaks of the folder
  // the presence describes.
  std::optional<std::uint32_t> uid_in_destination(const std::optional<imap::AppendedUid>& appended) const {
    if (!appended || !presence_.uidvalidity || appended->uid_validity != *presence_.uidvalidity) return std::nullopt;
    return appended->uid;
  }

  // A server's reason (quota, throttling, a refused login) outranks a plain
  // connection loss: the messages after a session-ending answer get no
  // answer at all, and their loss is only its consequence.
  void lose(retry::Interruption why, const Request& request) {
    if (!outcome_.lost || *outcome_.lost == retry::Interruption::Connection) outcome_.lost = why;
    outcome_.in_flight.push_back(id_of(request));
  }

  bool stopped() {
    if (!options_.stop.stop_requested()) return false;
    outcome_.end = BatchOutcome::End::Cancelled;
    return true;
  }

  void settle(std::vector<Refused> waiting) {
    for (int round = 0; round < 2 && !waiting.empty() && !outcome_.lost; ++round) {
      if (!options_.sleeper.sleep(options_.refusal_pause, options_.stop) || stopped()) {
        outcome_.end = BatchOutcome::End::Cancelled;
        return;
      }
      auto refreshed = refresh_destination(sessions_[0], destination_, presence_);
      if (!refreshed) {
        if (auto why = retry::session_loss(refreshed.error())) {
          for (const Refused& message : waiting) lose(*why, *message.request);
          return;
        }
        log::event(log::Level::Debug, kTarget, "destination not readable after a refusal",
                   {{"answer", refreshed.error().answer()}});
      }
      waiting = not_found(std::move(waiting));
      if (round == 0) {
        waiting = append_each_again(std::move(waiting));
        if (outcome_.end != BatchOutcome::End::Done) return;
      } else {
        fail_all(waiting);
        return;
      }
    }
  }

  // Counts the messages the destination holds after all; returns the others.
  std::vector<Refused> not_found(std::vector<Refused> waiting) {
    std::vector<Refused> missing;
    for (Refused& message : waiting) {
      const Request& request = *message.request;
      const auto found = presence_.find(request.pending->message_id, request.pending->bytes.size(),
                                        whole_seconds(request.candidate->internal_date));
      if (!found) {
        missing.push_back(std::move(message));
        continue;
      }
      log::event(log::Level::Info, kTarget, "append was refused but the message is in the destination",
                 {{"message_id", id_of(request)}, {"answer", message.error.answer()}});
      ledger_.refused_but_stored();
      ledger_.appended(*request.pending, false, *found);
    }
    return missing;
  }

  // Round 0: each message alone, with fewer flags on each refusal. Returns
  // the messages refused with every flag set.
  std::vector<Refused> append_each_again(std::vector<Refused> waiting) {
    std::vector<Refused> still;
    for (Refused& message : waiting) {
      if (outcome_.lost) {
        // The primary session is gone: what is not yet tried stays in flight.
        outcome_.in_flight.push_back(id_of(*message.request));
        continue;
      }
      if (stopped()) return {};
      if (auto last = append_again(*message.request)) {
        message.error = std::move(*last);
        still.push_back(std::move(message));
      }
    }
    if (outcome_.lost) {
      for (const Refused& message : still) outcome_.in_flight.push_back(id_of(*message.request));
      still.clear();
    }
    return still;
  }

  // Tries the flag sets in turn; none when the message is settled (accepted
  // or in flight), else the last refusal.
  std::optional<imap::SourceError> append_again(const Request& request) {
    const std::vector<std::string>& all = request.flags;
    std::vector<std::string> system;
    std::ranges::copy_if(all, std::back_inserter(system), [](const std::string& f) { return f.starts_with('\\'); });
    std::vector<std::vector<std::string>> sets = {all};
    if (!system.empty() && system.size() < all.size()) sets.push_back(system);
    if (!all.empty()) sets.emplace_back();

    std::optional<imap::SourceError> last;
    for (std::size_t i = 0; i < sets.size(); ++i) {
      if (i > 0 && stopped()) return std::nullopt;
      const imap::AppendMessage message = to_append(request, sets[i]);
      auto answers = sessions_[0].target->append_many(destination_, std::span(&message, 1));
      imap::AppendResult answer =
          answers.empty() ? imap::AppendResult(std::unexpected(unanswered_error())) : std::move(answers.front());
      if (answer) {
        ledger_.accepted_on_retry();
        ledger_.appended(*request.pending, i > 0, uid_in_destination(*answer));
        return std::nullopt;
      }
      if (auto why = retry::session_loss(answer.error())) {
        lose(*why, request);
        return std::nullopt;
      }
      last = std::move(answer.error());
    }
    return last;
  }

  // Round 1: what is neither stored nor accepted fails with its last refusal.
  void fail_all(const std::vector<Refused>& waiting) {
    for (const Refused& message : waiting) {
      const Request& request = *message.request;
      // The size only: a message's content never goes into the log.
      log::event(log::Level::Warn, kTarget, "append refused, message not in the destination",
                 {{"message_id", id_of(request)},
                  {"bytes", request.pending->bytes.size()},
                  {"reason", ledger_.reason_name(message.error)},
                  {"answer", message.error.answer()}});
      if (!ledger_.failed(*request.pending, message.error)) {
        outcome_.end = BatchOutcome::End::Ended;
        return;
      }
    }
  }

  std::span<const SessionRef> sessions_;
  const imap::RemoteFolder& destination_;
  Presence& presence_;
  const BatchOptions& options_;
  BatchLedger& ledger_;
  BatchOutcome outcome_;
};

}  // namespace

std::vector<std::string> restorable_flags(std::span<const std::string> flags) {
  std::vector<std::string> kept;
  auto already = [&kept](std::string_view flag) {
    return std::ranges::any_of(kept, [flag](const std::string& k) { return equal_ignoring_case(k, flag); });
  };
  for (const std::string& flag : flags) {
    if (flag.empty()) continue;
    std::string form;
    if (flag.front() == '\\') {
      const auto system = std::ranges::find_if(kSystemFlags, [&flag](std::string_view s) {
        return equal_ignoring_case(s, flag);
      });
      if (system == kSystemFlags.end()) continue;
      form = std::string(*system);
    } else {
      if (!is_atom(flag)) continue;
      form = flag;
    }
    if (!already(form)) kept.push_back(std::move(form));
  }
  return kept;
}

imap::SourceError unanswered_error() { return imap::unanswered(); }

BatchOutcome send_batch(std::span<const SessionRef> sessions, const imap::RemoteFolder& destination,
                        Presence& presence, std::span<const index::RestoreCandidate> candidates,
                        std::span<const Pending> batch, const BatchOptions& options, BatchLedger& ledger) {
  std::vector<Request> requests;
  requests.reserve(batch.size());
  for (const Pending& pending : batch) {
    const index::RestoreCandidate& candidate = candidates[pending.index];
    requests.push_back(Request{&pending, &candidate, restorable_flags(candidate.flags)});
  }
  return Batch(sessions, destination, presence, options, ledger).send(requests);
}

}  // namespace tolm::restore
