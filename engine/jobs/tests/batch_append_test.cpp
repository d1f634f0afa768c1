// One restore APPEND batch: the flags an APPEND may carry, how a batch is
// spread over live sessions, the previous batch's writes done while this
// one is on the wire, refusals settled against a scripted server
// (found after all, accepted with fewer flags, failed after two looks), a
// connection cut in the middle of a batch, and a real Dovecot folder that a
// second look finds complete.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "core/error/log.h"
#include "jobs/restore/batch_append.h"
#include "peer_env.h"
#include "restore_fake_session.h"
#include "scripted_imap_server.h"
#include "sources/imap/imap_source.h"

namespace tolm::restore {
namespace {

using namespace std::chrono;
using imap::test::client;
using imap::test::FakeImapServer;
using imap::test::hang_up;
using imap::test::server;
using imap::test::Step;
using test::FakeSession;

// The name in this folder is spelled out again in the scripted transcripts (APPEND "Restored",
// EXAMINE "Restored"), so renaming it means changing append() and examine_empty() too.
const imap::RemoteFolder kFolder{"Restored", "Restored", "/", imap::SpecialUse::None, true};
// The same instant as kDateText, which append() puts into the expected command, so the two must be
// changed together. Every candidate of a Fixture carries this date.
const sys_seconds kDate = sys_days{2024y / 3 / 5} + 13h + 4min + 5s;
const std::string kDateText = "\"05-Mar-2024 13:04:05 +0000\"";

// The events of the restore, with their fields as text.
class CapturedEvents final : public log::Receiver {
 public:
  // Numbers are turned into text as well, so a test compares a message id with "100" rather than
  // with 100.
  struct Event {
    log::Level level;
    std::string message;
    std::map<std::string, std::string> fields;
  };
  // The receiver is one global pointer to this object. It is cleared again on destruction, so a
  // test keeps a single CapturedEvents alive at a time: a second one would take over the events of
  // the first.
  CapturedEvents() { log::set_receiver(this); }
  ~CapturedEvents() override { log::set_receiver(nullptr); }
  bool enabled(log::Level, std::string_view) const noexcept override { return true; }
  void receive(log::Level level, std::string_view target, std::string_view message,
               std::span<const log::Field> fields) noexcept override {
    // Events of other targets are dropped here, so all() speaks only for what the restore itself
    // logged.
    if (target != "tolm_core::restore") return;
    Event event{level, std::string(message), {}};
    for (const auto& field : fields) {
      std::visit(
          [&](const auto& value) {
            // A string_view is copied into an owned string, since the event is kept after this
            // call has returned. Every other alternative has to be something std::to_string
            // accepts.
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string_view>) {
              event.fields[std::string(field.name)] = std::string(value);
            } else {
              event.fields[std::string(field.name)] = std::to_string(value);
            }
          },
          field.value);
    }
    // The event is built before the lock is taken, so the mutex covers nothing but the push.
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Gives copies in the order they were received. They stay valid after the lock is released, even
  // if more events arrive.
  std::vector<Event> named(std::string_view message) {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    for (const auto& event : events_) {
      if (event.message == message) out.push_back(event);
    }
    return out;
  }
  std::vector<Event> all() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

// The restore's side of a batch, kept as plain records.
class RecordingLedger final : public BatchLedger {
 public:
  // The defaulted comparison lets a test check the whole list at once: index, reduced flags, UID
  // and order.
  struct Appended {
    std::size_t index = 0;
    bool flags_reduced = false;
    std::optional<std::uint32_t> uid;
    friend bool operator==(const Appended&, const Appended&) = default;
  };
  // Presence and candidates are borrowed, not copied. Both must outlive the ledger, and the
  // candidate vector must not grow while the span points into it.
  RecordingLedger(Presence& presence, std::span<const index::RestoreCandidate> candidates)
      : presence_(presence), candidates_(candidates) {}

  // Besides the record, the message is entered in the presence under its id, size and date in
  // whole seconds, the same three values a rerun passes to contains(). The date comes from
  // candidates_[pending.index], so the index counts positions in the plan and not in the batch: a
  // rerun batch of one message can carry index 2.
  void appended(const Pending& pending, bool flags_reduced, std::optional<std::uint32_t> uid) override {
    appended_list.push_back(Appended{pending.index, flags_reduced, uid});
    presence_.add(pending.message_id, pending.bytes.size(), whole_seconds(candidates_[pending.index].internal_date),
                  uid);
  }
  void refused_but_stored() override { ++stored_after_refusal; }
  void accepted_on_retry() override { ++accepted_alone; }
  // Only a refusal with the code TOOBIG becomes "too_large". Another code, no code, or an error
  // that is no refusal at all gives "server_rejected".
  std::string reason_name(const imap::SourceError& refusal) const override {
    return refusal.refusal() && refusal.refusal()->code == "TOOBIG" ? "too_large" : "server_rejected";
  }
  // Keeps the text of the last answer, which differs from the first one when a message is refused
  // twice. Returning true lets the batch go on: a batch with a failed message still ends as Done.
  bool failed(const Pending& pending, const imap::SourceError& last) override {
    failures.emplace_back(pending.index, last.answer());
    return true;
  }
  // Counted rather than just noted, because the tests check that a batch is written once, however
  // many sessions carried it, and not at all when the restore ends early.
  bool batch_written() override {
    ++writes;
    return true;
  }

  std::vector<Appended> appended_list;
  int stored_after_refusal = 0;
  int accepted_alone = 0;
  std::vector<std::pair<std::size_t, std::string>> failures;
  int writes = 0;

 private:
  Presence& presence_;
  std::span<const index::RestoreCandidate> candidates_;
};

// A plan's candidates and the batch made of them.
struct Fixture {
  // Builds one candidate and one Pending for each message, both at position i. The flags go to the
  // candidate and the raw bytes to the Pending, so send_batch needs both lists to see a whole
  // message.
  explicit Fixture(std::vector<std::pair<std::string, std::vector<std::string>>> messages) {
    for (std::size_t i = 0; i < messages.size(); ++i) {
      index::RestoreCandidate candidate;
      // Ids start at 100 while indexes start at 0, so the two can't be mistaken for each other:
      // the second message is 101 in outcome.in_flight and 1 in the ledger.
      candidate.message.id = static_cast<std::int64_t>(100 + i);
      candidate.internal_date = kDate;
      candidate.flags = messages[i].second;
      candidates.push_back(candidate);
      const std::string& raw = messages[i].first;
      batch.push_back(Pending{raw, meta_id(raw), i});
    }
    // The same number as in the scripted [UIDVALIDITY 7] and APPENDUID 7 answers and in the
    // AppendedUid values given to the fake sessions.
    presence.uidvalidity = 7;
  }
  // The 12 is the length of "Message-ID: ". For "Message-ID: <a@x>" at the start of the text, the
  // line end is at 17, and 17 - 0 - 12 leaves the 5 characters of "<a@x>". A message without the
  // header gives nullopt, not an empty id.
  static std::optional<std::string> meta_id(const std::string& raw) {
    const auto at = raw.find("Message-ID: ");
    if (at == std::string::npos) return std::nullopt;
    return raw.substr(at + 12, raw.find("\r\n", at) - at - 12);
  }
  // The sleeper notes each pause and returns true at once, so a test checks the waiting without
  // spending the time. It captures this fixture, which must therefore stay in place for as long as
  // the options are used.
  BatchOptions options() {
    BatchOptions out;
    out.sleeper = retry::Sleeper([this](nanoseconds pause, std::stop_token) {
      pauses.push_back(pause);
      return true;
    });
    return out;
  }
  // The ledger refers to this fixture's presence and candidates, so it must not outlive the
  // fixture, and the messages it counts change f.presence.
  RecordingLedger ledger() { return RecordingLedger(presence, candidates); }

  std::vector<index::RestoreCandidate> candidates;
  std::vector<Pending> batch;
  Presence presence;
  std::vector<nanoseconds> pauses;
};

// Ids and bodies decide the size, which is part of how a stored message is recognised. With
// "<a@x>" and "body" the parts are 19, 12, 2 and 6 bytes, 39 in all.
std::string message(const std::string& id, const std::string& body) {
  return "Message-ID: " + id + "\r\nSubject: s\r\n\r\n" + body + "\r\n";
}

TEST(RestorableFlags, KeepsSystemFlagsCanonicalAndAtomKeywordsOnce) {
  const std::string long_keyword(200, 'k');
  // One entry for each rule: "\\SEEN" and "\\flagged" come back in their canonical case, \Deleted
  // and \Recent are left out, "$WORK" is a repeat of "$Work", and a space, a parenthesis or an
  // empty name is no atom. The last two sit on either side of the length limit: 200 characters are
  // kept, 201 are not.
  const std::vector<std::string> flags = {"\\SEEN",   "\\Deleted", "$Work", "$WORK", "has space", "",
                                          "\\Recent", "x(y",       "\\flagged", std::string(201, 'k'), long_keyword};
  EXPECT_EQ(restorable_flags(flags), (std::vector<std::string>{"\\Seen", "$Work", "\\Flagged", long_keyword}));
}

TEST(BatchSpread, SlicesGoToTheLiveSessionsInOrder) {
  struct Case {
    std::size_t sessions;
    std::size_t messages;
    std::vector<std::size_t> per_session;
  };
  // What doesn't divide evenly goes to the earlier sessions: 5 over 2 gives 3 and 2. With 2
  // messages over 3 sessions the last gets none, and the batch must still end as Done.
  for (const Case& c : {Case{2, 5, {3, 2}}, Case{3, 2, {1, 1, 0}}, Case{1, 4, {4}}}) {
    std::vector<std::pair<std::string, std::vector<std::string>>> messages;
    for (std::size_t i = 0; i < c.messages; ++i) messages.push_back({message("<m" + std::to_string(i) + "@x>", "b"), {}});
    Fixture f(messages);
    // Created at full size and never grown, because the session refs made below refer to its
    // elements.
    std::vector<FakeSession> fakes(c.sessions);
    std::vector<SessionRef> sessions;
    for (auto& fake : fakes) sessions.push_back(session_ref(fake));
    auto ledger = f.ledger();
    const auto outcome = send_batch(sessions, kFolder, f.presence, f.candidates, f.batch, f.options(), ledger);
    EXPECT_EQ(outcome.end, BatchOutcome::End::Done);
    for (std::size_t s = 0; s < c.sessions; ++s) {
      EXPECT_EQ(fakes[s].appended.size(), c.per_session[s]) << c.sessions << " sessions, session " << s;
    }
    ASSERT_EQ(ledger.appended_list.size(), c.messages);
    // The ledger hears of the messages in batch order, whichever session carried them.
    for (std::size_t i = 0; i < c.messages; ++i) EXPECT_EQ(ledger.appended_list[i].index, i);
    // One write for the whole batch, not one for each session.
    EXPECT_EQ(ledger.writes, 1);
  }
}

TEST(BatchSpread, ASessionThatDiesKeepsItsOwnSliceInFlightOnly) {
  Fixture f({{message("<a@x>", "a"), {}},
             {message("<b@x>", "b"), {}},
             {message("<c@x>", "c"), {}},
             {message("<d@x>", "d"), {}},
             {message("<e@x>", "e"), {}}});
  FakeSession first;
  FakeSession second;
  // The first session accepts one message and is then cut off: its two
  // other messages get no answer at all.
  first.append_script.push_back(std::optional<imap::AppendedUid>(imap::AppendedUid{7, 40}));
  // An unanswered message is not a refusal: the server may or may not have stored it, so it has to
  // be reported as in flight instead of being settled or failed.
  first.append_script.push_back(std::unexpected(unanswered_error()));
  const std::vector<SessionRef> sessions = {session_ref(first), session_ref(second)};
  auto ledger = f.ledger();
  const auto outcome = send_batch(sessions, kFolder, f.presence, f.candidates, f.batch, f.options(), ledger);
  EXPECT_EQ(outcome.end, BatchOutcome::End::Lost);
  EXPECT_EQ(outcome.lost, retry::Interruption::Connection);
  // Five messages over two sessions are sliced 3 and 2, so the first session held indexes 0 to 2.
  // Index 0 was answered, which leaves 1 and 2, ids 101 and 102.
  EXPECT_EQ(outcome.in_flight, (std::vector<std::int64_t>{101, 102}));
  // The second session's slice is counted although the first one died. Its UIDs 1 and 2 come from
  // that fake's own counter, and 40 is the scripted answer.
  EXPECT_EQ(ledger.appended_list, (std::vector<RecordingLedger::Appended>{{0, false, 40}, {3, false, 1}, {4, false, 2}}));
  // A lost batch is still written, so the three accepted messages are on record before anything is
  // tried again.
  EXPECT_EQ(ledger.writes, 1);
}

// The write side of a fake session with its APPENDs taken through
// append_many, which a test's target wraps.
class ForwardedTarget : public imap::RestoreTarget {
 public:
  // The session is borrowed and must outlive this target.
  explicit ForwardedTarget(FakeSession& session) : session_(session) {}
  imap::SourceResult<imap::RemoteFolder> create_folder(std::string_view name) override {
    return session_.create_folder(name);
  }
  // A single APPEND goes through append_many as a span of one, so a derived target that overrides
  // append_many sees these too. front() relies on there being one answer for each message.
  imap::AppendResult append(const imap::RemoteFolder& folder, const imap::AppendMessage& message) override {
    return append_many(folder, std::span(&message, 1)).front();
  }
  imap::SourceResult<std::vector<imap::ExistingMessage>> existing_messages(
      std::span<const std::uint32_t> uids) override {
    return session_.existing_messages(uids);
  }
  imap::SourceResult<void> copy_uids(std::span<const std::uint32_t> uids, const imap::RemoteFolder& folder) override {
    return session_.copy_uids(uids, folder);
  }

 protected:
  FakeSession& session_;
};

// The write side of a fake session that counts its accepted APPENDs into a
// shared tally; `hold_first` keeps its first APPEND waiting until the tally
// reaches `until` (or a bounded wait has passed): a session held up by one
// slow APPEND.
class TalliedTarget final : public ForwardedTarget {
 public:
  // Shared by the targets of one test, so it must outlive them all. The mutex guards the count,
  // and `changed` is signalled after each call of append_many.
  struct Tally {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t others = 0;
  };
  TalliedTarget(FakeSession& session, Tally& tally, std::optional<std::size_t> hold_until)
      : ForwardedTarget(session), tally_(tally), hold_until_(hold_until) {}
  // The lock is held during the session's own append_many as well, so the targets sharing a tally
  // append one after the other. Only the wait gives the lock up, and that is what lets the other
  // session go on meanwhile.
  std::vector<imap::AppendResult> append_many(const imap::RemoteFolder& folder,
                                              std::span<const imap::AppendMessage> messages) override {
    std::unique_lock lock(tally_.mutex);
    if (hold_until_) {
      // The five seconds keep a batch that never reaches the count from hanging the test: the held
      // session then goes on, and the checks on who got what show the difference.
      tally_.changed.wait_for(lock, 5s, [this] { return tally_.others >= *hold_until_; });
      // Only the first call is held. Later calls of the same target go straight through.
      hold_until_.reset();
    }
    auto answers = session_.append_many(folder, messages);
    // The held session leaves its own answers out, so the count tells only how far the others have
    // come. Each answer counts, whatever it says.
    if (!held_) tally_.others += answers.size();
    tally_.changed.notify_all();
    return answers;
  }
  // Set by the test before the batch is sent, since append_many reads it while the batch runs.
  bool held_ = false;

 private:
  Tally& tally_;
  std::optional<std::size_t> hold_until_;
};

// Taking messages in turn, a session held up by one slow APPEND leaves the
// rest of the batch to the other (a fixed slice would wait for it), and the
// answers still line up with the messages.
TEST(BatchSpread, InTurnASessionHeldUpLeavesTheRestToTheOthers) {
  Fixture f({{message("<a@x>", "a"), {}},
             {message("<b@x>", "b"), {}},
             {message("<c@x>", "c"), {}},
             {message("<d@x>", "d"), {}}});
  FakeSession first;
  FakeSession second;
  // Makes the UID tell which session stored a message: 50 and above is the second, below that the
  // first.
  second.next_uid = 50;
  TalliedTarget::Tally tally;
  // Three is the batch of four less the one message this session has taken. The wait therefore
  // ends only when the other session has appended all the rest.
  TalliedTarget held(first, tally, 3);
  held.held_ = true;
  TalliedTarget free(second, tally, std::nullopt);
  const std::vector<SessionRef> sessions = {SessionRef{&first, &held}, SessionRef{&second, &free}};
  auto options = f.options();
  // With fixed slices each session would get two messages. The tally would stop at 2, below the 3
  // the held session waits for, and the wait would run its full five seconds.
  options.one_at_a_time = true;
  auto ledger = f.ledger();
  const auto outcome = send_batch(sessions, kFolder, f.presence, f.candidates, f.batch, options, ledger);
  EXPECT_EQ(outcome.end, BatchOutcome::End::Done);
  EXPECT_EQ(first.appended.size(), 1u);
  EXPECT_EQ(second.appended.size(), 3u);
  ASSERT_EQ(ledger.appended_list.size(), 4u);
  // Which of the four messages the held session takes depends on which one asks first. The test
  // therefore checks the UIDs as a set and looks each message up in the session its UID points to.
  std::set<std::uint32_t> uids;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ledger.appended_list[i].index, i);
    uids.insert(ledger.appended_list[i].uid.value_or(0));
    // Each answer is the one its own message got.
    const FakeSession& on = ledger.appended_list[i].uid.value_or(0) >= 50 ? second : first;
    // Comparing the raw bytes shows that the answer was matched to its own message. The right
    // number of answers in the wrong order would fail here.
    const auto stored = std::ranges::find_if(on.appended, [&](const auto& m) { return m.raw == f.batch[i].bytes; });
    EXPECT_NE(stored, on.appended.end()) << "message " << i;
  }
  // Also proves that no UID is missing or reported twice: a missing one would be 0, and a repeat
  // would leave the set too small.
  EXPECT_EQ(uids, (std::set<std::uint32_t>{1, 50, 51, 52}));
}

// Dovecot answers an APPEND over the quota with NO [OVERQUOTA]; the
// messages sent after it on that session get no answer. The batch is lost
// to the quota, which ends the restore at once, not to a lost connection,
// which would be retried.
TEST(BatchSpread, AQuotaAnswerBeforeUnansweredMessagesLosesTheBatchToTheQuota) {
  Fixture f({{message("<a@x>", "a"), {}}, {message("<b@x>", "b"), {}}, {message("<c@x>", "c"), {}}});
  FakeSession session;
  session.append_script.push_back(std::optional<imap::AppendedUid>(imap::AppendedUid{7, 40}));
  // The order of the script matters: the quota answer comes before the unanswered message, and the
  // batch must take its cause from the former.
  session.append_script.push_back(
      std::unexpected(imap::SourceError::from(imap::ImapError::simple(imap::ImapError::Kind::QuotaExceeded))));
  session.append_script.push_back(std::unexpected(unanswered_error()));
  const std::vector<SessionRef> sessions = {session_ref(session)};
  auto ledger = f.ledger();
  const auto outcome = send_batch(sessions, kFolder, f.presence, f.candidates, f.batch, f.options(), ledger);
  EXPECT_EQ(outcome.end, BatchOutcome::End::Lost);
  EXPECT_EQ(outcome.lost, retry::Interruption::Quota);
  // The message that met the quota is in flight together with the one after it. Neither was stored
  // as far as the restore knows, and neither is failed.
  EXPECT_EQ(outcome.in_flight, (std::vector<std::int64_t>{101, 102}));
  EXPECT_EQ(ledger.appended_list, (std::vector<RecordingLedger::Appended>{{0, false, 40}}));
}

// The write side of a fake session that notes when an APPEND is on the wire
// and holds it there until the ledger's kept-back work has started (or a
// bounded wait has passed), so a test sees whether the two overlap.
class GatedTarget final : public ForwardedTarget {
 public:
  explicit GatedTarget(FakeSession& session) : ForwardedTarget(session) {}
  // Sets on_wire, then waits for work_started, the mirror image of work_while_sending(). wait_for
  // releases the mutex while waiting, without which the ledger could never get in to set its flag.
  // Both flags stay set, so a later call doesn't wait again.
  std::vector<imap::AppendResult> append_many(const imap::RemoteFolder& folder,
                                              std::span<const imap::AppendMessage> messages) override {
    std::unique_lock lock(mutex);
    on_wire = true;
    changed.notify_all();
    changed.wait_for(lock, 2s, [this] { return work_started; });
    // Released before the append, so the session's work doesn't keep the ledger from the flags.
    lock.unlock();
    return session_.append_many(folder, messages);
  }

  // Public because KeptWorkLedger locks this mutex and uses both flags. Neither flag may be
  // touched during a batch without it.
  std::mutex mutex;
  std::condition_variable changed;
  bool on_wire = false;
  bool work_started = false;
};

// A ledger that kept the previous batch's writes back for this batch.
class KeptWorkLedger final : public BatchLedger {
 public:
  // Everything about the current batch is passed on to the inner ledger. This class adds only the
  // kept-back work and what it observes while doing it.
  KeptWorkLedger(RecordingLedger& inner, GatedTarget& target, bool work_succeeds)
      : inner_(inner), target_(target), work_succeeds_(work_succeeds) {}
  void appended(const Pending& pending, bool flags_reduced, std::optional<std::uint32_t> uid) override {
    inner_.appended(pending, flags_reduced, uid);
  }
  void refused_but_stored() override { inner_.refused_but_stored(); }
  void accepted_on_retry() override { inner_.accepted_on_retry(); }
  std::string reason_name(const imap::SourceError& refusal) const override { return inner_.reason_name(refusal); }
  bool failed(const Pending& pending, const imap::SourceError& last) override { return inner_.failed(pending, last); }
  bool batch_written() override { return inner_.batch_written(); }
  bool has_work_while_sending() const override { return true; }
  // Meets the gate halfway: it announces itself, then waits for the batch to be on the wire.
  // Either side may come first, since each wait checks a flag and not just a signal. If send_batch
  // did this work before sending, the wait would time out. If it did it after counting answers,
  // appended_list would already have entries.
  bool work_while_sending() override {
    std::unique_lock lock(target_.mutex);
    work_started = true;
    target_.work_started = true;
    target_.changed.notify_all();
    // wait_for returns the state of the condition at the end, so a timeout is recorded as false
    // and the test fails instead of hanging.
    saw_batch_on_wire = target_.changed.wait_for(lock, 2s, [this] { return target_.on_wire; });
    answers_counted_before_work = !inner_.appended_list.empty();
    return work_succeeds_;
  }

  bool work_started = false;
  bool saw_batch_on_wire = false;
  bool answers_counted_before_work = false;

 private:
  RecordingLedger& inner_;
  GatedTarget& target_;
  bool work_succeeds_;
};

TEST(BatchKeptWork, ThePreviousBatchsWritesRunWhileThisBatchIsOnTheWire) {
  // Run with one session and with two, since the work has to overlap the sending in both cases.
  // With two, the three messages are split 2 and 1.
  for (const std::size_t live : {1u, 2u}) {
    Fixture f({{message("<a@x>", "a"), {}}, {message("<b@x>", "b"), {}}, {message("<c@x>", "c"), {}}});
    std::vector<FakeSession> fakes(live);
    // A target holds a mutex and can't be moved, so each one lives on the heap and the vector may
    // grow without disturbing the session refs.
    std::vector<std::unique_ptr<GatedTarget>> gates;
    std::vector<SessionRef> sessions;
    for (auto& fake : fakes) {
      gates.push_back(std::make_unique<GatedTarget>(fake));
      sessions.push_back(SessionRef{&fake, gates.back().get()});
    }
    auto inner = f.ledger();
    // The ledger signals only the first gate. In the round with two sessions the other gate waits
    // out its two seconds and then appends as usual.
    KeptWorkLedger ledger(inner, *gates[0], true);
    const auto outcome = send_batch(sessions, kFolder, f.presence, f.candidates, f.batch, f.options(), ledger);
    EXPECT_EQ(outcome.end, BatchOutcome::End::Done) << live << " sessions";
    EXPECT_TRUE(ledger.saw_batch_on_wire) << live << " sessions";
    // The previous batch's writes come before any answer of this batch is counted, so the two
    // batches reach the ledger in order.
    EXPECT_FALSE(ledger.answers_counted_before_work) << live << " sessions";
    EXPECT_EQ(inner.appended_list.size(), 3u) << live << " sessions";
    EXPECT_EQ(inner.writes, 1) << live << " sessions";
  }
}

TEST(BatchKeptWork, AFailedWriteOfThePreviousBatchEndsTheRestoreAfterCountingTheAnswers) {
  // One message is accepted and one refused, while the kept-back work reports failure. That shows
  // which steps still happen after such a failure and which don't.
  Fixture f({{message("<a@x>", "a"), {}}, {message("<b@x>", "b"), {}}});
  FakeSession session;
  session.append_script.push_back(std::optional<imap::AppendedUid>(imap::AppendedUid{7, 1}));
  session.append_script.push_back(
      std::unexpected(imap::SourceError::from(imap::ImapError::refused(imap::Refusal{false, std::nullopt, {}, std::nullopt}))));
  GatedTarget gate(session);
  const SessionRef sessions[] = {SessionRef{&session, &gate}};
  auto inner = f.ledger();
  KeptWorkLedger ledger(inner, gate, false);
  const auto outcome = send_batch(sessions, kFolder, f.presence, f.candidates, f.batch, f.options(), ledger);
  EXPECT_EQ(outcome.end, BatchOutcome::End::Ended);
  // The accepted message is counted; the refused one is neither settled nor
  // failed, and nothing more goes to the server.
  EXPECT_EQ(inner.appended_list, (std::vector<RecordingLedger::Appended>{{0, false, 1}}));
  EXPECT_TRUE(inner.failures.empty());
  // Settling a refusal starts with a pause, so an empty list shows that it was never begun.
  EXPECT_TRUE(f.pauses.empty());
  // An ended batch isn't written, unlike a lost one.
  EXPECT_EQ(inner.writes, 0);
  // Both messages went out in one call of append_many, and no further command followed.
  EXPECT_EQ(session.seen(), std::vector<std::string>{"APPEND 2"});
}

// --- Transcripts against the scripted server --------------------------------

std::vector<Step> signed_in() {
  // Uses up tags A1 and A2, so a test's own commands start at A3. LITERAL+ is what allows the
  // "{n+}" form in append(), and UIDPLUS is what brings the APPENDUID answers. The user and
  // password match those in connect().
  return {server("* OK ready\r\n"), client("A1 LOGIN \"u\" \"p\"\r\n"), server("A1 OK\r\n"),
          client("A2 CAPABILITY\r\n"), server("* CAPABILITY IMAP4rev1 LITERAL+ UIDPLUS\r\nA2 OK\r\n")};
}

// The plus sign marks a literal that is sent without waiting for the server to ask for it, so
// header line and message form one piece: a message of 39 bytes is announced as {39+}. No flags
// gives "()". The last line end closes the command and isn't part of the message.
std::string append(int tag, const std::string& raw, const std::string& flags) {
  return "A" + std::to_string(tag) + " APPEND \"Restored\" (" + flags + ") " + kDateText + " {" +
         std::to_string(raw.size()) + "+}\r\n" + raw + "\r\n";
}

// Serves both sides of a transcript, since a command and its final answer start with the same tag.
std::string tagged(int tag, const std::string& rest) { return "A" + std::to_string(tag) + " " + rest + "\r\n"; }

// With 0 EXISTS there is nothing to search or fetch, so the next step of a script can follow with
// the very next tag.
std::vector<Step> examine_empty(int tag) {
  return {client(tagged(tag, "EXAMINE \"Restored\"")), server("* 0 EXISTS\r\n* OK [UIDVALIDITY 7] x\r\n" + tagged(tag, "OK"))};
}

// The script of the peer must begin with signed_in(), because the user "u" and password "p" given
// here appear there word for word.
imap::ImapSource connect(const FakeImapServer& peer) {
  auto source =
      imap::ImapSource::connect_with(imap::test::scripted_config(peer.port(), "u", "p"), {500ms, 3000ms}, nullptr);
  EXPECT_TRUE(source.has_value()) << source.error().message();
  return std::move(*source);
}

TEST(BatchRefusal, ARefusedMessageFoundAfterThePauseIsCountedWithoutASecondAppend) {
  const std::string raw = message("<a@x>", "body");
  Fixture f({{raw, {"\\Seen"}}});
  // The course of a refusal: APPEND, NO, then a look into the folder that finds UID 4 with the
  // same id, size and date. The {21} counts "Message-ID: <a@x>" with 17 bytes and two line ends.
  // The script holds no second APPEND, so sending one would not match it.
  FakeImapServer peer(
      signed_in() +
      std::vector<Step>{client(append(3, raw, "\\Seen")), server(tagged(3, "NO refused")),
                        client(tagged(4, "EXAMINE \"Restored\"")),
                        server("* 1 EXISTS\r\n* OK [UIDVALIDITY 7] x\r\n" + tagged(4, "OK")),
                        client(tagged(5, "UID SEARCH UID 1:*")), server("* SEARCH 4\r\n" + tagged(5, "OK")),
                        client(tagged(6, "UID FETCH 4 (UID RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])")),
                        server("* 1 FETCH (UID 4 RFC822.SIZE " + std::to_string(raw.size()) +
                               " INTERNALDATE \"05-Mar-2024 13:04:05 +0000\" BODY[HEADER.FIELDS (MESSAGE-ID)] {21}\r\n"
                               "Message-ID: <a@x>\r\n\r\n)\r\n" +
                               tagged(6, "OK"))});
  imap::ImapSource session = connect(peer);
  CapturedEvents events;
  auto ledger = f.ledger();
  const SessionRef sessions[] = {session_ref(session)};
  const auto outcome = send_batch(sessions, kFolder, f.presence, f.candidates, f.batch, f.options(), ledger);
  EXPECT_EQ(outcome.end, BatchOutcome::End::Done);
  // A message found in the folder and one accepted on another try are counted apart, and here only
  // the first may go up.
  EXPECT_EQ(ledger.stored_after_refusal, 1);
  EXPECT_EQ(ledger.accepted_alone, 0);
  // The UID is the one from the FETCH answer, since a NO carries none.
  EXPECT_EQ(ledger.appended_list, (std::vector<RecordingLedger::Appended>{{0, false, 4}}));
  EXPECT_EQ(f.pauses, std::vector<nanoseconds>{2s});
  ASSERT_EQ(events.named("append was refused but the message is in the destination").size(), 1u);
  // The logged message_id is the candidate's number, 100 for index 0, and not the Message-ID
  // header.
  EXPECT_EQ(events.named("append was refused but the message is in the destination")[0].fields.at("message_id"), "100");
  EXPECT_EQ(peer.finish(), "");
}

TEST(BatchRefusal, AMessageAcceptedWithSystemFlagsAloneCountsAsFlagsDropped) {
  const std::string raw = message("<a@x>", "body");
  Fixture f({{raw, {"\\Seen", "$Odd"}}});
  // Three tries: A3 with both flags in the batch, A5 with both flags after the look found nothing,
  // A6 with \Seen alone. Only the last is accepted, so $Odd is lost and flags_reduced is true.
  FakeImapServer peer(signed_in() + std::vector<Step>{client(append(3, raw, "\\Seen $Odd")), server(tagged(3, "NO no"))} +
                      examine_empty(4) +
                      std::vector<Step>{client(append(5, raw, "\\Seen $Odd")), server(tagged(5, "NO keyword")),
                                        client(append(6, raw, "\\Seen")),
                                        server(tagged(6, "OK [APPENDUID 7 9] done"))});
  imap::ImapSource session = connect(peer);
  auto ledger = f.ledger();
  const SessionRef sessions[] = {session_ref(session)};
  const auto outcome = send_batch(sessions, kFolder, f.presence, f.candidates, f.batch, f.options(), ledger);
  EXPECT_EQ(outcome.end, BatchOutcome::End::Done);
  // One message accepted counts once, though it took two more commands to get there.
  EXPECT_EQ(ledger.accepted_alone, 1);
  EXPECT_EQ(ledger.appended_list, (std::vector<RecordingLedger::Appended>{{0, true, 9}}));
  EXPECT_TRUE(ledger.failures.empty());
  EXPECT_EQ(peer.finish(), "");
}

TEST(BatchRefusal, RefusedThroughBothRoundsFailsWithItsSizeButNeverItsContent) {
  const std::string raw = message("<a@x>", "secret body text");
  Fixture f({{raw, {}}});
  // Two full rounds of APPEND and EXAMINE. The message has no flags to drop, so each round has
  // just one APPEND, and the second look follows the second refusal in case that one was stored
  // after all.
  FakeImapServer peer(signed_in() +
                      std::vector<Step>{client(append(3, raw, "")), server(tagged(3, "NO [TOOBIG] too big"))} +
                      examine_empty(4) +
                      std::vector<Step>{client(append(5, raw, "")), server(tagged(5, "NO [TOOBIG] still too big"))} +
                      examine_empty(6));
  imap::ImapSource session = connect(peer);
  CapturedEvents events;
  auto ledger = f.ledger();
  const SessionRef sessions[] = {session_ref(session)};
  const auto outcome = send_batch(sessions, kFolder, f.presence, f.candidates, f.batch, f.options(), ledger);
  EXPECT_EQ(outcome.end, BatchOutcome::End::Done);
  EXPECT_TRUE(ledger.appended_list.empty());
  // The answer kept is the one from the second round, "still too big", with the code and the text
  // joined.
  EXPECT_EQ(ledger.failures, (std::vector<std::pair<std::size_t, std::string>>{{0, "NO [TOOBIG]: still too big"}}));
  // One pause before each look into the folder.
  EXPECT_EQ(f.pauses, (std::vector<nanoseconds>{2s, 2s}));
  const auto warnings = events.named("append refused, message not in the destination");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, log::Level::Warn);
  // The whole map is compared, so a field added to this event fails the test until it is listed
  // here.
  EXPECT_EQ(warnings[0].fields, (std::map<std::string, std::string>{{"message_id", "100"},
                                                                    {"bytes", std::to_string(raw.size())},
                                                                    {"reason", "too_large"},
                                                                    {"answer", "NO [TOOBIG]: still too big"}}));
  // Goes through every captured event, not only the warning, because the body text must not turn
  // up in any of them.
  for (const auto& event : events.all()) {
    for (const auto& [name, value] : event.fields) EXPECT_EQ(value.find("secret"), std::string::npos) << name;
  }
  EXPECT_EQ(peer.finish(), "");
}

TEST(BatchLoss, AConnectionCutMidBatchLeavesTheRestInFlightAndARerunAppendsOnlyWhatIsMissing) {
  const std::string a = message("<a@x>", "a");
  const std::string b = message("<b@x>", "b");
  const std::string c = message("<c@x>", "c");
  Fixture f({{a, {}}, {b, {}}, {c, {}}});
  {
    // The three APPENDs are expected as one piece, before the first answer: the batch is sent
    // without waiting in between. The server then answers only A3 and hangs up, which leaves A4
    // and A5 open.
    FakeImapServer peer(signed_in() + std::vector<Step>{client(append(3, a, "") + append(4, b, "") + append(5, c, "")),
                                                        server(tagged(3, "OK [APPENDUID 7 1] done")), hang_up()});
    imap::ImapSource session = connect(peer);
    auto ledger = f.ledger();
    const SessionRef sessions[] = {session_ref(session)};
    const auto outcome = send_batch(sessions, kFolder, f.presence, f.candidates, f.batch, f.options(), ledger);
    EXPECT_EQ(outcome.end, BatchOutcome::End::Lost);
    EXPECT_EQ(outcome.lost, retry::Interruption::Connection);
    EXPECT_EQ(outcome.in_flight, (std::vector<std::int64_t>{101, 102}));
    EXPECT_EQ(ledger.appended_list, (std::vector<RecordingLedger::Appended>{{0, false, 1}}));
    EXPECT_EQ(ledger.writes, 1);  // what was appended before the cut is booked
    EXPECT_EQ(peer.finish(), "");
  }
  // After the reconnection the server turns out to have stored b before it
  // went away: the new scan finds a and b, so only c goes out again.
  auto fetched = [](int uid, const std::string& raw, const std::string& id) {
    // The literal is the header line plus the blank line: 12 for "Message-ID: " and 4 for two line
    // ends make 16, so "<a@x>" gives {21}.
    return "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " RFC822.SIZE " +
           std::to_string(raw.size()) + " INTERNALDATE \"05-Mar-2024 13:04:05 +0000\" BODY[HEADER.FIELDS (MESSAGE-ID)] {" +
           std::to_string(16 + id.size()) + "}\r\nMessage-ID: " + id + "\r\n\r\n)\r\n";
  };
  FakeImapServer peer(
      signed_in() +
      std::vector<Step>{client(tagged(3, "EXAMINE \"Restored\"")),
                        server("* 2 EXISTS\r\n* OK [UIDVALIDITY 7] x\r\n" + tagged(3, "OK")),
                        client(tagged(4, "UID SEARCH ALL")), server("* SEARCH 1 2\r\n" + tagged(4, "OK")),
                        client(tagged(5, "UID FETCH 1:2 (UID RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])")),
                        server(fetched(1, a, "<a@x>") + fetched(2, b, "<b@x>") + tagged(5, "OK")),
                        client(append(6, c, "")), server(tagged(6, "OK [APPENDUID 7 3] done"))});
  imap::ImapSource session = connect(peer);
  // Takes the state from the server and not from f.presence, which knows only of the message that
  // was answered before the cut.
  auto scanned = scan_destination(session_ref(session), kFolder);
  ASSERT_TRUE(scanned.has_value()) << scanned.error().message();
  Presence presence = std::move(scanned->second);
  std::vector<Pending> rerun;
  for (const Pending& pending : f.batch) {
    // The same test of id, size and date in whole seconds that the ledger's entries are made for.
    // Here a and b are found and c is left.
    if (!presence.contains(pending.message_id, pending.bytes.size(), whole_seconds(kDate))) rerun.push_back(pending);
  }
  ASSERT_EQ(rerun.size(), 1u);
  // The ledger gets the new presence but the full list of candidates, because c keeps its index 2
  // from the plan although it is now alone in the batch.
  RecordingLedger ledger(presence, f.candidates);
  const SessionRef sessions[] = {session_ref(session)};
  const auto outcome = send_batch(sessions, kFolder, presence, f.candidates, rerun, f.options(), ledger);
  EXPECT_EQ(outcome.end, BatchOutcome::End::Done);
  EXPECT_EQ(ledger.appended_list, (std::vector<RecordingLedger::Appended>{{2, false, 3}}));
  EXPECT_EQ(peer.finish(), "");
}

TEST(BatchCancel, AStopDuringTheRefusalPauseEndsTheBatchWithoutFailingAnything) {
  const std::string raw = message("<a@x>", "body");
  Fixture f({{raw, {}}});
  FakeSession session;
  session.append_script.push_back(
      std::unexpected(imap::SourceError::from(imap::ImapError::refused(imap::Refusal{false, std::nullopt, {}, std::nullopt}))));
  std::stop_source stop;
  // Not f.options(): this sleeper asks for the stop in the middle of the pause and returns false,
  // as a pause that was cut short.
  BatchOptions options;
  options.stop = stop.get_token();
  options.sleeper = retry::Sleeper([&stop](nanoseconds, std::stop_token) {
    stop.request_stop();
    return false;
  });
  auto ledger = f.ledger();
  const SessionRef sessions[] = {session_ref(session)};
  const auto outcome = send_batch(sessions, kFolder, f.presence, f.candidates, f.batch, options, ledger);
  EXPECT_EQ(outcome.end, BatchOutcome::End::Cancelled);
  EXPECT_TRUE(ledger.failures.empty());
  // After the stop there is neither a look into the folder nor a second APPEND. The message stays
  // unsettled, so it is not listed as failed either.
  EXPECT_EQ(session.seen(), std::vector<std::string>{"APPEND 1"});
}

// --- Real server ------------------------------------------------------------

TEST(DovecotBatch, TwoSessionsAppendABatchThatASecondLookFindsWhole) {
  TOLM_REQUIRE_PEER_ENV(host, "TOLM_TEST_IMAP_HOST");
  TOLM_REQUIRE_PEER_ENV(port, "TOLM_TEST_IMAP_PORT");
  TOLM_REQUIRE_PEER_ENV(user, "TOLM_TEST_IMAP_USER");
  TOLM_REQUIRE_PEER_ENV(password, "TOLM_TEST_IMAP_PASSWORD");
  TOLM_REQUIRE_PEER_ENV(ca, "TOLM_TEST_IMAP_CA");
  ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
  imap::ImapConfig config;
  config.host = host;
  config.port = static_cast<std::uint16_t>(std::stoi(port));
  config.username = user;
  config.password = SecretString(password);
  // The sessions are moved in here first, and refs to them are taken only after the loop, since a
  // growing vector moves its elements.
  std::vector<imap::ImapSource> open;
  for (int i = 0; i < 2; ++i) {
    auto session = imap::ImapSource::connect_with(config, {}, nullptr);
    ASSERT_TRUE(session.has_value()) << session.error().message();
    open.push_back(std::move(*session));
  }
  // The process id gives a run its own folder, so messages of an earlier run don't pass for those
  // of this one.
  auto folder = open[0].create_folder("batch-" + std::to_string(::getpid()));
  ASSERT_TRUE(folder.has_value()) << folder.error().message();

  std::vector<std::pair<std::string, std::vector<std::string>>> messages;
  for (int i = 0; i < 5; ++i) {
    messages.push_back({message("<dove" + std::to_string(i) + "@example.org>", "body " + std::to_string(i)),
                        {"\\Seen", "$Label" + std::to_string(i)}});
  }
  // Without an id the message can be recognised only by its size and date, so the second look
  // covers that case too.
  messages.push_back({"Subject: no id\r\n\r\nplain\r\n", {"\\Flagged"}});
  Fixture f(messages);
  auto first_look = scan_destination(session_ref(open[0]), *folder);
  ASSERT_TRUE(first_look.has_value()) << first_look.error().message();
  // Replaces the fixture's made-up presence with the real state of the folder. This has to happen
  // before the batch is sent, because send_batch and the ledger both work on f.presence.
  f.presence = std::move(first_look->second);
  // Six messages over two sessions make slices of three.
  const std::vector<SessionRef> sessions = {session_ref(open[0]), session_ref(open[1])};
  auto ledger = f.ledger();
  const auto outcome = send_batch(sessions, *folder, f.presence, f.candidates, f.batch, f.options(), ledger);
  ASSERT_EQ(outcome.end, BatchOutcome::End::Done);
  ASSERT_EQ(ledger.appended_list.size(), messages.size());
  // No pause means that the server refused nothing, so the UIDs below come straight from the
  // APPEND answers.
  EXPECT_TRUE(f.pauses.empty());

  // A later run looks again: every message is there under the UID its
  // APPEND reported, so it would append nothing.
  auto second_look = scan_destination(session_ref(open[1]), *folder);
  ASSERT_TRUE(second_look.has_value()) << second_look.error().message();
  for (const auto& appended : ledger.appended_list) {
    const Pending& pending = f.batch[appended.index];
    // find() returns an optional within an optional: the outer one tells whether the message is
    // there, the inner one whether its UID is known. The comparison needs both, hence this check
    // that the APPEND reported a UID.
    ASSERT_TRUE(appended.uid.has_value());
    EXPECT_EQ(second_look->second.find(pending.message_id, pending.bytes.size(), whole_seconds(kDate)),
              std::optional<std::optional<std::uint32_t>>(*appended.uid))
        << appended.index;
  }
  // The result of the logout is dropped on purpose, since all checks are done by then.
  for (auto& session : open) (void)session.logout();
}

}  // namespace
}  // namespace tolm::restore
