// The backup run over an in-memory server: what is stored, how batches are
// cut, how errors are booked, and what survives a lost connection, a cancel
// or a local-storage failure at every step.
#include "jobs/sync/sync_engine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>

#include "core/error/log.h"
#include "fake_source.h"
#include "raw_index.h"
#include "sync_fixture.h"

namespace tolm::sync::test {
namespace {

using namespace std::chrono_literals;
using index::RunStatus;

// Captures the sync events with their fields as "name=value" text.
class Events : public log::Receiver {
 public:
  // Registers this object as the log receiver for its whole lifetime. The destructor sets the
  // receiver to null and does not put back an earlier one, so two of these objects alive at once
  // would not nest.
  Events() { log::set_receiver(this); }
  ~Events() override { log::set_receiver(nullptr); }
  bool enabled(log::Level, std::string_view) const noexcept override { return true; }
  // Turns one event into a single line: the message, then " name=value" for each field in the
  // order the event carries them. A skipped folder, for example, becomes "folder skipped this run
  // folder_id=3 why=command failed", so the tests that compare text depend on the field order as
  // well as the wording.
  void receive(log::Level, std::string_view target, std::string_view message,
               std::span<const log::Field> fields) noexcept override {
    if (target != "tolm_core::sync") return;
    std::string text(message);
    for (const auto& field : fields) {
      text += " " + std::string(field.name) + "=";
      std::visit(
          [&](const auto& value) {
            // Text fields are copied as they are and every other alternative goes through
            // std::to_string, so numbers appear in plain decimal. A new field type that
            // std::to_string cannot take would stop this from compiling.
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string_view>) {
              text += std::string(value);
            } else {
              text += std::to_string(value);
            }
          },
          field.value);
    }
    // The text is complete before the lock is taken, so the lock covers nothing but the push onto
    // the shared list.
    std::lock_guard lock(mutex_);
    lines.push_back(std::move(text));
  }
  // Matches from the start of a line. A test may stop before the trailing fields, but it cannot
  // leave out a field in the middle, and it must spell out every field that comes before the one
  // it cares about.
  bool has(std::string_view start) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines) {
      if (line.starts_with(start)) return true;
    }
    return false;
  }
  std::vector<std::string> lines;

 private:
  // Mutable because has() is const and still has to take the lock that receive() takes to append.
  mutable std::mutex mutex_;
};

class SyncRun : public testing::Test {
 protected:
  // Starting point of the fixture's tests: one account in the index and one empty INBOX on a
  // server that offers CONDSTORE. Tests that need QRESYNC or the Gmail behaviour switch on that
  // capability before their run.
  SyncRun() {
    account = data.add_account("Alice Example");
    server.caps.condstore = true;
    server.add_folder("INBOX");
  }

  // Builds an engine whose timing is fixed. The sleeper does not wait: it notes the requested
  // pause when the caller passed a vector, and answers at once. The engine keeps the raw pointer
  // to that vector, so the vector must outlive the engine returned here.
  SyncEngine engine(std::vector<std::chrono::nanoseconds>* pauses = nullptr) {
    SyncEngine engine(*data.idx, *data.store);
    engine.options().sleeper = retry::Sleeper([pauses](std::chrono::nanoseconds d, std::stop_token stop) {
      if (pauses) pauses->push_back(d);
      // The answer tells the engine whether to go on after the pause: true to reconnect, false
      // once a stop was requested.
      return !stop.stop_requested();
    });
    // With the random part at zero, the pauses are exact values such as 2500ms, 5s and 10s, which
    // the lost-connection tests compare one by one.
    engine.options().jitter = [] { return 0.0; };
    // A zero limit and a zero budget leave no room for the metadata work that follows a run, so it
    // cannot disturb the counts these tests check. The backfill test raises both values itself.
    engine.options().metadata_backfill_limit = 0;
    engine.options().attachment_budget = 0ms;
    return engine;
  }

  // Each call uses a new engine and a new server session over the same index, store and fake
  // server. Whatever one run remembers for the next must therefore have gone through the data
  // directory. The capabilities are read through a callback, so a change to server.caps between
  // two runs takes effect in the second.
  SyncResult run(std::stop_token stop = {}, std::vector<std::chrono::nanoseconds>* pauses = nullptr) {
    auto e = engine(pauses);
    server.new_session();
    return e.run_account(account, server, [this] { return server.caps; }, stop);
  }

  // The UIDs the fake server holds at this moment, used as the expected side of comparisons. A
  // test that expunges or delivers mail must call it after that change.
  std::set<std::uint32_t> server_uids(const std::string& folder) {
    std::set<std::uint32_t> uids;
    for (const auto& [uid, message] : server.folders.at(folder).messages) uids.insert(uid);
    return uids;
  }

  // The UIDs the index holds as live under the UIDVALIDITY stored in the folder's row. The folder
  // must have one stored already: for a folder that is registered but not backed up, like Junk,
  // value() throws.
  std::set<std::uint32_t> live(const std::string& folder) {
    const auto id = data.folder_id(account, folder);
    const auto row = data.idx->folder(id).value();
    return data.idx->live_uids(id, row.uidvalidity.value()).value();
  }

  // Besides returning the status text, this checks that the latest backup run in the index is the
  // one the caller means. A run that was never recorded, or that another run followed, fails here
  // even when the status text would match.
  std::string run_status(std::int64_t run_id) {
    auto last = data.idx->last_run(account, index::RunKind::Backup).value();
    EXPECT_TRUE(last.has_value());
    EXPECT_EQ(last->id, run_id);
    return last ? last->status : "";
  }

  DataDir data;
  std::int64_t account = 0;
  FakeSource server;
  // Declared last, so it is destroyed first: the log receiver is removed before the server and the
  // data directory are torn down.
  Events events;
};

TEST_F(SyncRun, FirstRunStoresEveryMessageOnceAndSecondRunFetchesNothing) {
  server.add_folder("Sent", imap::SpecialUse::Sent);
  server.add_folder("Parent", imap::SpecialUse::None, false);
  server.add_folder("Junk", imap::SpecialUse::Junk);
  for (int n = 1; n <= 5; ++n) server.deliver("INBOX", sample_message(n), {"\\Seen"});
  server.deliver("Sent", sample_message(3));  // same content as INBOX UID 3
  server.deliver("Junk", sample_message(99));

  auto outcome = run();
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  EXPECT_EQ(outcome->status, RunStatus::Ok);
  EXPECT_EQ(outcome->counters.folders, 2u);
  // Five messages from INBOX plus one from Sent make six downloads. The Sent message has the same
  // content as INBOX UID 3, so it counts as known: 6 fetched = 5 new + 1 known, and the index ends
  // with five messages but six locations.
  EXPECT_EQ(outcome->counters.fetched, 6u);
  EXPECT_EQ(outcome->counters.new_messages, 5u);
  EXPECT_EQ(outcome->counters.known, 1u);
  EXPECT_EQ(run_status(outcome->run_id), "ok");
  EXPECT_EQ(live("INBOX"), server_uids("INBOX"));
  EXPECT_EQ(live("Sent"), server_uids("Sent"));
  EXPECT_EQ(data.idx->message_count(account).value(), 5u);
  // The number of messages still waiting for download is kept as text under a key of the account.
  // A run that completes leaves "0" there, while an interrupted one leaves what remains.
  EXPECT_EQ(data.idx->meta(pending_download_key(account)).value(), "0");

  // Junk is registered but not backed up; the non-selectable parent not at all.
  const auto junk = data.idx->folder(data.folder_id(account, "Junk")).value();
  EXPECT_FALSE(junk.included);
  EXPECT_FALSE(junk.uidvalidity.has_value());
  EXPECT_FALSE(data.idx->folder_by_name(account, "Parent").value().has_value());

  const auto account_row = data.idx->account(account).value();
  EXPECT_EQ(account_row.slug, "alice-example");
  expect_consistent(*data.idx, *data.store, account, data.folder_id(account, "INBOX"), server_uids("INBOX"));

  server.calls.clear();
  auto second = run();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->status, RunStatus::Ok);
  EXPECT_EQ(second->counters.fetched, 0u);
  for (const auto& call : server.calls) EXPECT_FALSE(call.starts_with("fetch")) << call;
  // The first run has by now created accounts/alice-example in the store. A slug worked out afresh
  // would have to avoid that folder, so the unchanged value shows that the account keeps the slug
  // already recorded for it.
  EXPECT_EQ(data.idx->account(account).value().slug, "alice-example");
}

// What a restore elsewhere needs to rebuild the folder names: each
// folder's delimiter as listed ("" for none) and the personal namespace's
// prefix, which a refused NAMESPACE leaves as recorded.
TEST_F(SyncRun, RecordsEachFoldersDelimiterAndThePersonalNamespacePrefix) {
  // The prefix and then the delimiter, as a server announces them that keeps all personal folders
  // below INBOX. Only the prefix belongs to the account; the delimiter is recorded for each folder
  // from the folder's own listing.
  server.personal = imap::Namespace{"INBOX.", "."};
  server.folders.at("INBOX").remote.delimiter = ".";
  server.add_folder("INBOX.Projects.2023").remote.delimiter = ".";
  server.add_folder("Flat").remote.delimiter = std::nullopt;
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(data.idx->account(account).value().personal_prefix, "INBOX.");
  for (const auto& [name, delimiter] : std::vector<std::pair<std::string, std::string>>{
           {"INBOX", "."}, {"INBOX.Projects.2023", "."}, {"Flat", ""}}) {
    EXPECT_EQ(data.idx->folder(data.folder_id(account, name)).value().delimiter, delimiter) << name;
  }

  server.personal = std::unexpected(command_failed());
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(data.idx->account(account).value().personal_prefix, "INBOX.");
}

// The slug is the account name in lower case with a hyphen for the space, and a number from 2 up
// when the plain form is taken. The repeated call for the second account must give "-2" again, not
// "-3": an account's own slug does not count as taken. An unknown account id gives an error.
TEST_F(SyncRun, AccountSlugIsUniqueAmongAccounts) {
  const auto other = data.add_account("Alice Example");
  EXPECT_EQ(account_slug(*data.idx, *data.store, account).value(), "alice-example");
  EXPECT_EQ(account_slug(*data.idx, *data.store, other).value(), "alice-example-2");
  EXPECT_EQ(account_slug(*data.idx, *data.store, other).value(), "alice-example-2");
  EXPECT_FALSE(account_slug(*data.idx, *data.store, 999).has_value());
}

// An account removed earlier left its archive folder in the store, and
// another one left objects recorded on a destination: a new account with
// the same name must not write (and upload) under either slug.
TEST_F(SyncRun, AccountSlugAvoidsSlugsLeftInTheStoreOrOnADestination) {
  ASSERT_TRUE(std::filesystem::create_directories(data.root / "store" / "accounts" / "alice-example" / "folders"));
  const auto sink = data.idx->add_sink({"local", "usb", "{}", std::nullopt, false, std::nullopt}).value();
  index::NewRemoteObject object{sink, "accounts/alice-example-2/folders/inbox/2024/2024-01.mbox",
                                "accounts/alice-example-2/folders/inbox/2024/2024-01.mbox", {}, 1, std::nullopt,
                                std::nullopt};
  ASSERT_TRUE(data.idx->record_remote_object(object, index::Time{}));
  // The plain slug is taken by the folder left in the store and "-2" by the object recorded on the
  // destination, so the first free one is "-3". Neither belongs to an account in the index, so
  // looking at the accounts alone would have returned "alice-example".
  EXPECT_EQ(account_slug(*data.idx, *data.store, account).value(), "alice-example-3");
}

TEST_F(SyncRun, BatchesAreCutByUidChunkAndBytes) {
  for (int n = 1; n <= 450; ++n) server.deliver("INBOX", sample_message(n, 1024));
  auto e = engine();
  // 32 KiB holds exactly 32 messages of 1,024 bytes, so a full batch has 32 UIDs and a batch may
  // reach the limit itself, not just stay below it.
  e.options().batch_bytes = 32 * 1024;
  auto outcome = e.run_account(account, server, [this] { return server.caps; });
  ASSERT_TRUE(outcome.has_value());
  std::vector<std::string> sizes;
  std::vector<std::size_t> batches;
  for (const auto& call : server.calls) {
    if (call.starts_with("sizes")) sizes.push_back(call);
    // The fake logs a read answer as "fetch 1,2" and a command sent early as "ahead fetch 1,2", so
    // this prefix counts each batch once. The number of UIDs is the number of commas plus one.
    if (call.starts_with("fetch ")) batches.push_back(std::count(call.begin(), call.end(), ',') + 1);
  }
  EXPECT_EQ(sizes, (std::vector<std::string>{"sizes 200", "sizes 200", "sizes 50"}));
  // A batch does not reach across a chunk. The 450 messages fall into chunks of 200, 200 and 50:
  // each 200 gives six batches of 32 and a rest of 8, and the 50 gives 32 and 18, sixteen batches
  // in all.
  const std::vector<std::size_t> expected = {32, 32, 32, 32, 32, 32, 8, 32, 32, 32, 32, 32, 32, 8, 32, 18};
  EXPECT_EQ(batches, expected);
  EXPECT_EQ(live("INBOX").size(), 450u);
}

// The server always has the next command at hand: the next chunk's size
// request goes out as soon as a chunk's sizes are read, and the next
// batch's fetch before the answer to the current one is read.
TEST_F(SyncRun, NextChunksSizesAndNextBatchsFetchAreSentBeforeABatchIsRead) {
  for (int n = 1; n <= 10; ++n) server.deliver("INBOX", sample_message(n, 1024));
  auto e = engine();
  // Ten messages in chunks of four give UIDs 1 to 4, 5 to 8 and 9 to 10. A third message would
  // bring a batch to 3,072 bytes, over the limit set next, so each batch holds two.
  e.options().uid_chunk = 4;
  e.options().batch_bytes = 2560;  // two messages of 1,024 bytes to a batch
  auto outcome = e.run_account(account, server, [this] { return server.caps; });
  ASSERT_TRUE(outcome.has_value());
  std::vector<std::string> asked;
  for (const auto& call : server.calls) {
    if (call.starts_with("sizes") || call.starts_with("fetch ") || call.starts_with("ahead sizes") ||
        call.starts_with("ahead fetch")) {
      asked.push_back(call);
    }
  }
  // An "ahead" entry is a command being sent and the plain entry is its answer being read. "ahead
  // fetch 3,4" comes before "fetch 1,2", and the sizes of UIDs 5 to 8 are read before "fetch 3,4",
  // because without them the batch 5,6 could not be asked for in time. The last batch has nothing
  // to send ahead of it.
  EXPECT_EQ(asked, (std::vector<std::string>{"sizes 4", "ahead sizes 5,6,7,8", "ahead fetch 1,2",
                                             "ahead fetch 3,4", "fetch 1,2",
                                             "sizes 4", "ahead sizes 9,10", "ahead fetch 5,6", "fetch 3,4",
                                             "ahead fetch 7,8", "fetch 5,6",
                                             "sizes 2", "ahead fetch 9,10", "fetch 7,8",
                                             "fetch 9,10"}));
  EXPECT_EQ(live("INBOX").size(), 10u);
}

// The flag step's listing and flag listing go out together, before either
// answer is read: the full listing on a first run, the changes since the
// stored modification sequence on the next.
TEST_F(SyncRun, FlagStepSendsTheListingAndTheFlagListingTogether) {
  for (int n = 1; n <= 3; ++n) server.deliver("INBOX", sample_message(n));
  // Returns the calls from the last EXAMINE of INBOX to the end, which is the flag step, since the
  // new-mail step examines the folder earlier. base() of a reverse iterator points one past the
  // element found, hence the minus one to include the EXAMINE itself. The call list must contain
  // such an EXAMINE.
  auto flag_step = [&] {
    auto examined = std::find(server.calls.rbegin(), server.calls.rend(), "examine INBOX");
    return std::vector<std::string>(examined.base() - 1, server.calls.end());
  };
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(flag_step(), (std::vector<std::string>{"examine INBOX", "ahead all_uids", "ahead flags", "all_uids",
                                                   "flags"}));
  const auto stored = data.idx->folder(data.folder_id(account, "INBOX")).value().highest_modseq;
  ASSERT_TRUE(stored.has_value());
  server.calls.clear();
  ASSERT_TRUE(run().has_value());
  // Both the command sent ahead and the answer read later must name this stored value. If they
  // differed, the engine would be reading the answer to another question than the one it sent.
  const std::string since = std::to_string(*stored);
  EXPECT_EQ(flag_step(), (std::vector<std::string>{"examine INBOX", "ahead all_uids", "ahead flags " + since,
                                                   "all_uids", "flags since " + since}));
}

// What a run asks of a folder when its EXAMINE says how far it changed:
// with UIDNEXT one above the last UID backed up, no listing of new UIDs;
// with QRESYNC and the HIGHESTMODSEQ the index holds, no flag and deletion
// step either. A flag change alone, a deletion alone and new mail alone are
// each read in the run after them.
TEST_F(SyncRun, AFolderTheServerReportsUnchangedIsAskedNothingMore) {
  server.caps.qresync = true;
  for (int n = 1; n <= 3; ++n) server.deliver("INBOX", sample_message(n));
  ASSERT_TRUE(run().has_value());
  const std::int64_t inbox = data.folder_id(account, "INBOX");
  // Runs one backup and returns its counters together with what the server was asked. The folder
  // listing is left out because it belongs to the run and not to a folder, so an unchanged INBOX
  // shows up as a single EXAMINE.
  auto next_run = [&] {
    server.calls.clear();
    auto outcome = run();
    EXPECT_TRUE(outcome.has_value());
    std::vector<std::string> asked;
    for (const auto& call : server.calls) {
      if (call != "list") asked.push_back(call);
    }
    return std::pair{outcome ? outcome->counters : SyncCounters{}, asked};
  };
  // Goes from the UID to the message and from there to its location row, because flags belong to a
  // location: the same message may lie in several folders with different flags. An empty result
  // means either no flags or no live location, so it proves something only when compared with a
  // flag that is expected. The 1 is the UIDVALIDITY of the fake's folder.
  auto flags_of = [&](std::int64_t folder_id, std::uint32_t uid) {
    const auto live_here = data.idx->live_locations(folder_id, 1).value();
    const auto found = std::find_if(live_here.begin(), live_here.end(), [&](auto& l) { return l.first == uid; });
    if (found == live_here.end()) return std::vector<std::string>{};
    const auto rows = data.idx->locations(found->second).value();
    for (const auto& location : rows) {
      if (location.folder_id == folder_id && location.uid == uid) return location.flags;
    }
    return std::vector<std::string>{};
  };
  // Must be read before the run it is compared with, because a run that reads changes then stores
  // a newer value.
  auto modseq = [&] { return std::to_string(*data.idx->folder(inbox).value().highest_modseq); };

  auto [quiet, quiet_asked] = next_run();
  EXPECT_EQ(quiet_asked, (std::vector<std::string>{"examine INBOX"}));
  EXPECT_EQ(quiet.fetched, 0u);
  EXPECT_TRUE(events.has("folder unchanged since its last changes were read folder_id=" + std::to_string(inbox)));

  FakeFolder& folder = server.folders.at("INBOX");
  folder.messages.at(2).flags = {"\\Flagged"};
  // A flag change as a server with CONDSTORE books it: the folder's counter goes up and the
  // message takes the new value. No UID is added, so UIDNEXT stays where it was and the new-mail
  // step has nothing to list.
  folder.messages.at(2).modseq = ++folder.highest_modseq;
  std::string since = modseq();
  auto [flagged, flagged_asked] = next_run();
  // The first EXAMINE is the new-mail step, which stops there because UIDNEXT did not move. The
  // second belongs to the flag step, which sees a higher HIGHESTMODSEQ and asks for the changes
  // since the value the index held before this run.
  EXPECT_EQ(flagged_asked, (std::vector<std::string>{"examine INBOX", "examine INBOX", "changes_since INBOX " + since}));
  EXPECT_EQ(flagged.fetched, 0u);
  EXPECT_EQ(flags_of(inbox, 2), std::vector<std::string>{"\\Flagged"});

  server.expunge("INBOX", 1);
  since = modseq();
  auto [expunged, expunged_asked] = next_run();
  EXPECT_EQ(expunged_asked, (std::vector<std::string>{"examine INBOX", "examine INBOX", "changes_since INBOX " + since}));
  EXPECT_EQ(expunged.gone, 1u);
  EXPECT_EQ(live("INBOX"), (std::set<std::uint32_t>{2, 3}));

  server.deliver("INBOX", sample_message(4));
  auto [arrived, arrived_asked] = next_run();
  ASSERT_FALSE(arrived_asked.empty());
  // New mail moved UIDNEXT past the last UID backed up, which is 3, so the entry right after the
  // first EXAMINE must be the listing of the UIDs above 3.
  EXPECT_EQ(arrived_asked[1], "uids_after 3");
  EXPECT_EQ(arrived.new_messages, 1u);
  EXPECT_EQ(live("INBOX"), (std::set<std::uint32_t>{2, 3, 4}));

  // Without QRESYNC the flag step still lists the folder; only the listing
  // of new UIDs is left out.
  server.caps.qresync = false;
  // The last UID backed up is now 4, so a listing of new UIDs would appear as "uids_after 4". Only
  // that call is absent; the complete listing is still needed, since without QRESYNC it is how
  // deletions are noticed.
  auto [plain, plain_asked] = next_run();
  EXPECT_EQ(std::count(plain_asked.begin(), plain_asked.end(), "uids_after 4"), 0);
  EXPECT_EQ(std::count(plain_asked.begin(), plain_asked.end(), "all_uids"), 1);
  EXPECT_EQ(plain.fetched, 0u);
}

// An empty folder (a server's Drafts or Trash) has no flag to read: its
// first flag step stores the server's HIGHESTMODSEQ, so that with QRESYNC
// the next runs ask it nothing after the EXAMINE, until mail arrives there;
// without QRESYNC it is still listed each run.
TEST_F(SyncRun, AnEmptyFolderIsAskedNothingMoreOnceItsModseqIsStored) {
  server.caps.qresync = true;
  server.add_folder("Drafts", imap::SpecialUse::Drafts);
  server.deliver("INBOX", sample_message(1));
  ASSERT_TRUE(run().has_value());
  const std::int64_t drafts = data.folder_id(account, "Drafts");
  EXPECT_EQ(data.idx->folder(drafts).value().highest_modseq, std::optional<std::uint64_t>(1));
  // Most logged calls do not name their folder, so this assigns each one to the folder examined
  // last: collecting starts at "examine Drafts" and ends at the EXAMINE of another folder. INBOX
  // is backed up in the same runs and would otherwise mix its calls in.
  auto asked_of_drafts = [&] {
    server.calls.clear();
    auto outcome = run();
    EXPECT_TRUE(outcome.has_value());
    std::vector<std::string> asked;
    bool in_drafts = false;
    for (const auto& call : server.calls) {
      if (call.starts_with("examine ")) in_drafts = call == "examine Drafts";
      if (in_drafts && call != "list") asked.push_back(call);
    }
    return std::pair{outcome ? outcome->counters : SyncCounters{}, asked};
  };
  auto [quiet, quiet_asked] = asked_of_drafts();
  EXPECT_EQ(quiet_asked, (std::vector<std::string>{"examine Drafts"}));
  EXPECT_TRUE(events.has("folder unchanged since its last changes were read folder_id=" + std::to_string(drafts)));

  server.deliver("Drafts", sample_message(2), {"\\Draft"});
  auto [arrived, arrived_asked] = asked_of_drafts();
  EXPECT_EQ(arrived.new_messages, 1u);
  EXPECT_EQ(live("Drafts"), (std::set<std::uint32_t>{1}));
  // The changes are asked for since 1, the value stored while the folder was empty. The delivery
  // raised the server's HIGHESTMODSEQ, but storing the new message did not move the index's value
  // ahead of the flag step.
  EXPECT_EQ(std::count(arrived_asked.begin(), arrived_asked.end(), "changes_since Drafts 1"), 1);

  server.caps.qresync = false;
  server.expunge("Drafts", 1);
  auto [plain, plain_asked] = asked_of_drafts();
  EXPECT_EQ(std::count(plain_asked.begin(), plain_asked.end(), "all_uids"), 1);
  // The folder is empty now, so the deletion can only be seen by comparing the full listing, which
  // returns nothing, with the one UID the index holds as live.
  EXPECT_EQ(plain.gone, 1u);
  auto [plain_empty, plain_empty_asked] = asked_of_drafts();
  EXPECT_EQ(std::count(plain_empty_asked.begin(), plain_empty_asked.end(), "all_uids"), 1);
}

// Each message is a batch of its own, so a batch is stored while the one
// before it may still be committing: content repeated across those batches
// is appended once and the later copies become locations.
TEST_F(SyncRun, ContentRepeatedInConsecutiveBatchesIsAppendedOnce) {
  // The integer division gives each content to two neighbouring messages: n = 1 and 2 both give
  // 101, and n = 39 and 40 both give 120. That makes 20 different contents in 40 messages, each
  // repeated in the very next batch.
  for (int n = 1; n <= 40; ++n) server.deliver("INBOX", sample_message(100 + (n + 1) / 2));
  auto e = engine();
  e.options().uid_chunk = 1;
  server.new_session();
  auto outcome = e.run_account(account, server, [this] { return server.caps; });
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  EXPECT_EQ(outcome->status, RunStatus::Ok);
  EXPECT_EQ(outcome->counters.fetched, 40u);
  EXPECT_EQ(outcome->counters.new_messages, 20u);
  EXPECT_EQ(outcome->counters.known, 20u);
  EXPECT_EQ(data.idx->message_count(account).value(), 20u);
  EXPECT_EQ(live("INBOX"), server_uids("INBOX"));
  // The archive holds exactly the records the index knows: no second copy
  // past the last indexed record.
  auto ends = data.idx->mbox_ends();
  ASSERT_TRUE(ends.has_value());
  ASSERT_FALSE(ends->empty());
  for (const auto& [path, end] : *ends) {
    // mbox_ends gives, for each archive file, where its last indexed record ends. A second copy
    // appended but left out of the index would make the file longer than that, which the message
    // count alone would not show.
    EXPECT_EQ(data.store->mbox_len(path).value(), std::optional<std::uint64_t>(end)) << path;
  }
  expect_consistent(*data.idx, *data.store, account, data.folder_id(account, "INBOX"), server_uids("INBOX"));
}

TEST_F(SyncRun, MessageLargerThanTheBatchLimitTravelsAlone) {
  server.deliver("INBOX", sample_message(1));
  server.deliver("INBOX", sample_message(2, 5000));
  server.deliver("INBOX", sample_message(3));
  auto e = engine();
  // The limit closes a batch; it does not refuse a message. UID 2 with its 5,000 bytes goes over
  // it by itself, so it is fetched alone, and UIDs 1 and 3 cannot join it, which leaves three
  // batches of one.
  e.options().batch_bytes = 1000;
  ASSERT_TRUE(e.run_account(account, server, [this] { return server.caps; }).has_value());
  std::vector<std::string> fetches;
  for (const auto& call : server.calls) {
    if (call.starts_with("fetch ")) fetches.push_back(call);
  }
  EXPECT_EQ(fetches, (std::vector<std::string>{"fetch 1", "fetch 2", "fetch 3"}));
}

TEST_F(SyncRun, MissingMessageIsRetriedEachRunAndQuarantinedAtTheFifth) {
  server.deliver("INBOX", sample_message(1));
  const auto hidden = server.deliver("INBOX", sample_message(2));
  server.deliver("INBOX", sample_message(3));
  auto real = server.folders.at("INBOX").messages.at(hidden);
  // The server lists the UID but never returns it in a FETCH.
  server.fault = [&](std::string_view op) -> std::optional<imap::SourceError> {
    // The hook returns no error; it changes the folder instead. The message is taken out just for
    // the FETCH and put back at the next call of another kind, so listings and size requests still
    // show it. The copy in `real` is taken beforehand because the erase destroys the original.
    if (op == "fetch") {
      server.folders.at("INBOX").messages.erase(hidden);
    } else {
      server.folders.at("INBOX").messages[hidden] = real;
    }
    return std::nullopt;
  };
  for (int attempt = 1; attempt <= 5; ++attempt) {
    auto outcome = run();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->status, RunStatus::Partial) << attempt;
    EXPECT_EQ(outcome->counters.errors, 1u) << attempt;
    // The attempts are counted in the index, across runs. Runs one to four book an error and try
    // again, and the fifth books its error and also puts the message in quarantine.
    EXPECT_EQ(outcome->counters.quarantined, attempt == 5 ? 1u : 0u) << attempt;
  }
  const auto folder = data.folder_id(account, "INBOX");
  const auto state = data.idx->error_state({account, folder, 1u, hidden}, "fetch").value();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->attempts, 5);
  EXPECT_TRUE(state->quarantined);
  // The folder's last UID is 3 although UID 2 was never stored. A failed message does not hold the
  // folder back: the error record is what brings it up again, so losing that record would mean
  // losing the retry.
  EXPECT_EQ(data.idx->folder(folder).value().last_uid, 3u);

  server.calls.clear();
  auto after = run();
  ASSERT_TRUE(after.has_value());
  // A message in quarantine is neither asked for nor counted as an error, so the run is Ok again
  // even though the server still lists a UID the index does not have.
  EXPECT_EQ(after->status, RunStatus::Ok);
  for (const auto& call : server.calls) EXPECT_FALSE(call.starts_with("fetch")) << call;
}

// Whether a "fetch 1,2,3" or "ahead fetch 1,2,3" call asks for `uid`.
bool fetch_asks_for(const std::string& call, std::uint32_t uid) {
  if (!call.starts_with("fetch ") && !call.starts_with("ahead fetch ")) return false;
  // The list follows the last space in both forms of the call. Commas are put around the list and
  // around the UID so that only whole numbers match: looking for 2 in "fetch 1,12" compares ",2,"
  // with ",1,12," and finds nothing.
  const std::string list = "," + call.substr(call.rfind(' ') + 1) + ",";
  return list.find("," + std::to_string(uid) + ",") != std::string::npos;
}

// A message the server sizes beyond what a session takes (a literal the
// protocol layer refuses, dropping the connection) is never asked for: it is
// recorded as too large with its size, quarantined at once, and neither
// this run nor a later one loses the connection on it or retries it. One
// that an earlier run booked as a failed download (the size unknown then)
// is turned into the same record on its retry.
class SyncTooLarge : public SyncRun, public testing::WithParamInterface<bool> {};

TEST_P(SyncTooLarge, MessageOverTheSizeLimitIsRecordedTooLargeAndNeverFetched) {
  const bool booked_before = GetParam();
  server.deliver("INBOX", sample_message(1));
  const auto huge = server.deliver("INBOX", sample_message(2));
  server.deliver("INBOX", sample_message(3));
  const std::uint32_t announced = static_cast<std::uint32_t>(imap::kMaxMessageBytes) + 300;
  if (booked_before) {
    server.fault = [&](std::string_view op) -> std::optional<imap::SourceError> {
      // At this stage the size looks normal, so the engine does ask for the message and loses the
      // connection whenever it is part of a fetch. This run ends with the failed-download record
      // that the later run has to turn into "too_large".
      if (op == "fetch" && fetch_asks_for(server.calls.back(), huge)) return connection_lost();
      return std::nullopt;
    };
    ASSERT_TRUE(run().has_value());
    server.fault = nullptr;
    ASSERT_EQ(data.idx->errored_uids(data.folder_id(account, "INBOX"), 1, "fetch").value(),
              std::set<std::uint32_t>{huge});
  }
  // Only the size the server reports is changed; the stored content stays small. The engine can
  // therefore learn of the excess from the sizes answer alone, before any fetch.
  server.folders.at("INBOX").messages.at(huge).announced_size = announced;
  server.calls.clear();

  auto first = run();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->status, RunStatus::Partial);
  EXPECT_EQ(first->counters.reconnects, 0u);
  EXPECT_EQ(first->counters.errors, 1u);
  EXPECT_EQ(first->counters.quarantined, 1u);
  for (const auto& call : server.calls) EXPECT_FALSE(fetch_asks_for(call, huge)) << call;
  const auto folder = data.folder_id(account, "INBOX");
  EXPECT_EQ(live("INBOX"), (std::set<std::uint32_t>{1, 3}));
  const auto state = data.idx->error_state({account, folder, 1u, huge}, "too_large").value();
  ASSERT_TRUE(state.has_value());
  // One attempt is enough for quarantine here, unlike a failed download, which gets five. The size
  // is known for certain, so trying again would change nothing.
  EXPECT_EQ(state->attempts, 1);
  EXPECT_TRUE(state->quarantined);
  // The earlier failed-download record must be gone. Left beside the new one, it would have the
  // message fetched again by the next run.
  EXPECT_FALSE(data.idx->error_state({account, folder, 1u, huge}, "fetch").value().has_value());
  // The detail column holds text that begins with the size; the cast reads the leading number and
  // ignores whatever follows it.
  EXPECT_EQ(raw_index::number(data.idx->path(), "SELECT CAST(detail AS INTEGER) FROM errors WHERE kind = 'too_large'"),
            announced);
  EXPECT_TRUE(events.has("message too large to back up folder_id=" + std::to_string(folder) +
                         " uid=" + std::to_string(huge) + " bytes=" + std::to_string(announced)));

  server.calls.clear();
  auto second = run();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->status, RunStatus::Ok);
  EXPECT_EQ(second->counters.errors, 0u);
  for (const auto& call : server.calls) EXPECT_FALSE(call.starts_with("sizes") || call.starts_with("fetch")) << call;
}

INSTANTIATE_TEST_SUITE_P(NewOrBookedBefore, SyncTooLarge, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "BookedAsFailedDownloadBefore" : "New";
                         });

TEST_F(SyncRun, InternalDateOutsideTheYearRangeIsAFailureNotAnAppend) {
  server.deliver("INBOX", sample_message(1));
  const auto bad = server.deliver("INBOX", sample_message(2));
  using namespace std::chrono;
  // 1 January of year 1, 00:30 at +0100 is still year 0 in UTC.
  server.folders.at("INBOX").messages.at(bad).internal_date =
      sys_days{year{1} / 1 / 1} + minutes(30) - hours(1);
  auto outcome = run();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->counters.errors, 1u);
  EXPECT_EQ(outcome->counters.new_messages, 1u);
  EXPECT_EQ(data.idx->message_count(account).value(), 1u);
  EXPECT_TRUE(events.has("message failed, retried next run"));
  // The one file belongs to the good message. The date picks the archive file, so the message with
  // the date out of range has to be turned down before a file is opened for it.
  EXPECT_EQ(data.store->mbox_files().value().size(), 1u);
}

TEST_F(SyncRun, GmailWithoutAllMailFailsWithOneAccountError) {
  server.caps.gmail = true;
  server.deliver("INBOX", sample_message(1));
  auto outcome = run();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->status, RunStatus::Failed);
  // INBOX holds a message, yet nothing is fetched: without the All Mail folder the engine does not
  // fall back to the folders it can see.
  EXPECT_EQ(outcome->counters.fetched, 0u);
  // The target names the account alone and leaves folder, UIDVALIDITY and UID empty, which makes
  // it one record for the account and not one for each folder.
  const auto state = data.idx->error_state({account, std::nullopt, std::nullopt, std::nullopt}, "no_all_mail").value();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->attempts, 1);
}

TEST_F(SyncRun, GmailBacksUpAllMailAndTrashOnly) {
  server.caps.gmail = true;
  server.add_folder("[Gmail]/All Mail", imap::SpecialUse::All);
  server.add_folder("[Gmail]/Trash", imap::SpecialUse::Trash);
  server.add_folder("[Gmail]/Spam", imap::SpecialUse::Junk);
  server.add_folder("Work");
  const auto uid = server.deliver("[Gmail]/All Mail", sample_message(1));
  server.folders.at("[Gmail]/All Mail").messages.at(uid).labels = std::vector<std::string>{"Work"};
  // The same content as the message in All Mail. Backing up Work as well would only fetch it
  // twice; that it belongs to Work is kept by the label set above.
  server.deliver("Work", sample_message(1));
  server.deliver("[Gmail]/Trash", sample_message(2));
  auto outcome = run();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->status, RunStatus::Ok);
  EXPECT_EQ(outcome->counters.folders, 2u);
  EXPECT_FALSE(data.idx->folder_by_name(account, "Work").value().has_value());
  EXPECT_FALSE(data.idx->folder_by_name(account, "INBOX").value().has_value());
  EXPECT_FALSE(data.idx->folder(data.folder_id(account, "[Gmail]/Spam")).value().included);
  auto listed = data.idx->stored_messages(account);
  ASSERT_TRUE(listed.has_value());
  const std::vector<index::StoredMessage> stored = std::move(*listed);
  ASSERT_EQ(stored.size(), 2u);
  const auto locations = data.idx->locations(stored[0].id).value();
  ASSERT_EQ(locations.size(), 1u);
  // Labels are stored on the location as the text of a JSON array, so one label "Work" reads
  // ["Work"].
  EXPECT_EQ(locations[0].gmail_labels, std::optional<std::string>("[\"Work\"]"));
}

TEST_F(SyncRun, RefusedFolderIsSkippedAndTheRunIsPartial) {
  server.add_folder("Broken");
  server.deliver("INBOX", sample_message(1));
  server.deliver("Broken", sample_message(2));
  server.fault = [&](std::string_view op) -> std::optional<imap::SourceError> {
    // The hook is told only the kind of operation. The fake logs a call before it asks the hook,
    // so the last entry in the log says which folder the EXAMINE is for.
    if (op == "examine" && server.calls.back() == "examine Broken") return command_failed();
    return std::nullopt;
  };
  auto outcome = run();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->status, RunStatus::Partial);
  EXPECT_EQ(outcome->counters.folders, 1u);
  EXPECT_EQ(outcome->counters.folders_failed, 1u);
  const auto broken = data.folder_id(account, "Broken");
  EXPECT_TRUE(data.idx->error_state({account, broken, std::nullopt, std::nullopt}, "folder").value().has_value());
  EXPECT_TRUE(events.has("folder skipped this run folder_id=" + std::to_string(broken) + " why=command failed"));

  server.fault = nullptr;
  auto again = run();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->status, RunStatus::Ok);
  // A folder that completes clears its own error record, so the record always tells of a problem
  // that still stood at the last attempt.
  EXPECT_FALSE(data.idx->error_state({account, broken, std::nullopt, std::nullopt}, "folder").value().has_value());
}

TEST_F(SyncRun, AbandonedRunsAreClosedBeforeTheNewRunOpens) {
  const auto now = std::chrono::system_clock::now();
  ASSERT_TRUE(data.idx->start_run(account, index::RunKind::Backup, now).has_value());
  ASSERT_TRUE(data.idx->start_run(account, index::RunKind::Backup, now).has_value());
  auto outcome = run();
  ASSERT_TRUE(outcome.has_value());
  // Both runs were opened above and never closed, as a process that died would leave them. The
  // count of 2 shows that they were closed together and that the run now starting was not among
  // them.
  EXPECT_TRUE(events.has("closed runs abandoned by a dead process closed=2"));
  EXPECT_EQ(run_status(outcome->run_id), "ok");
}

TEST_F(SyncRun, MessagesStoredWithoutMetadataAreBackfilledAfterTheRun) {
  // A message archived by an older build: in the store and the index, but
  // without its metadata.
  server.deliver("INBOX", sample_message(1));
  // This first run also gives the account its slug and the folder its row, which the hand-made
  // record below relies on.
  ASSERT_TRUE(run().has_value());
  const auto folder = data.folder_id(account, "INBOX");
  const std::string raw = sample_message(2);
  store::NewMessage record;
  record.uid = 50;
  record.uidvalidity = 1;
  record.raw = raw;
  record.folder = "INBOX";
  record.internal_date = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5};
  const auto digest = store::sha256(raw);
  auto appended = data.store->append_hashed("alice-example", "inbox", record, digest).value();
  // The archive is synced before the index commit, so the index does not point at bytes that might
  // not be on disk yet. The offset and length committed below come from this append.
  ASSERT_TRUE(data.store->sync().has_value());
  index::Batch batch;
  batch.folder_id = folder;
  batch.uidvalidity = 1;
  index::NewMessage old;
  old.sha256 = digest;
  old.internal_date = record.internal_date;
  old.size = raw.size();
  old.mbox_path = appended.path;
  old.mbox_offset = appended.offset;
  old.mbox_length = appended.length;
  old.uid = 50;
  batch.new_messages.push_back(old);
  ASSERT_TRUE(data.idx->commit_batch(batch).has_value());

  auto e = engine();
  e.options().metadata_backfill_limit = 2000;
  e.options().attachment_budget = 120s;
  server.new_session();
  auto outcome = e.run_account(account, server, [this] { return server.caps; });
  ASSERT_TRUE(outcome.has_value());
  // Only the hand-made message lacked its metadata. The one from the server got it during its own
  // run, so it is not counted here.
  EXPECT_EQ(outcome->counters.backfilled, 1u);
  EXPECT_TRUE(events.has("backup run finished run_id=" + std::to_string(outcome->run_id) + " status=Ok"));
  const auto stored = data.idx->stored_message(data.idx->message_by_sha(account, digest).value().value()).value();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(data.idx->messages_missing_metadata(account, 0, 10).value().size(), 0u);
}

// --- Lost connections ---------------------------------------------------------

TEST_F(SyncRun, ConnectionThatKeepsDroppingIsGivenUpAfterFivePauses) {
  for (int n = 1; n <= 3; ++n) server.deliver("INBOX", sample_message(n));
  server.fault = [](std::string_view op) -> std::optional<imap::SourceError> {
    if (op == "list") return connection_lost();
    return std::nullopt;
  };
  std::vector<std::chrono::nanoseconds> pauses;
  auto outcome = run({}, &pauses);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->status, RunStatus::Failed);
  EXPECT_EQ(outcome->counters.reconnects, 5u);
  // The pause doubles with each loss in a row, from 2.5 seconds up to 40. After five of them the
  // sixth loss ends the run. No batch was stored in between, which would have started the count
  // again.
  EXPECT_EQ(pauses, (std::vector<std::chrono::nanoseconds>{2500ms, 5s, 10s, 20s, 40s}));
  const auto state = data.idx->error_state({account, std::nullopt, std::nullopt, std::nullopt}, "interrupted").value();
  ASSERT_TRUE(state.has_value());
  // Counts interrupted runs and not lost connections: six losses in one run make one attempt, the
  // same number the event reports as interrupted_runs.
  EXPECT_EQ(state->attempts, 1);
  EXPECT_TRUE(events.has("session given up: run stopped, committed batches kept run_id=" +
                         std::to_string(outcome->run_id) + " why=connection lost reconnects=5 interrupted_runs=1"));
  EXPECT_EQ(run_status(outcome->run_id), "failed");
  EXPECT_EQ(data.idx->meta(pending_download_key(account)).value(), "0");
}

TEST_F(SyncRun, DropAfterEveryCommittedBatchIsGivenUpAtTheTwentyFirstLoss) {
  for (int n = 1; n <= 40; ++n) server.deliver("INBOX", sample_message(n));
  int fetches = 0;
  server.fault = [&](std::string_view op) -> std::optional<imap::SourceError> {
    // Every second fetch is lost, so one message is stored between two losses. The 21st loss comes
    // at fetch 42, after 21 stored messages and 20 reconnections. That leaves 40 - 21 = 19
    // messages waiting, and the run is Partial because part of the mail was saved.
    if (op == "fetch" && ++fetches % 2 == 0) return connection_lost();
    return std::nullopt;
  };
  std::vector<std::chrono::nanoseconds> pauses;
  auto e = engine(&pauses);
  e.options().uid_chunk = 1;  // one message per batch
  auto outcome = e.run_account(account, server, [this] { return server.caps; });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->status, RunStatus::Partial);
  EXPECT_EQ(outcome->counters.reconnects, 20u);
  ASSERT_EQ(pauses.size(), 20u);
  for (const auto& pause : pauses) EXPECT_EQ(pause, 2500ms);  // progress before each loss: attempt 0 every time
  EXPECT_EQ(outcome->counters.fetched, 21u);
  EXPECT_EQ(outcome->pending, 19u);
  EXPECT_EQ(data.idx->meta(pending_download_key(account)).value(), "19");
  expect_consistent(*data.idx, *data.store, account, data.folder_id(account, "INBOX"), server_uids("INBOX"));

  server.fault = nullptr;
  auto rerun = run();
  ASSERT_TRUE(rerun.has_value());
  EXPECT_EQ(rerun->status, RunStatus::Ok);
  EXPECT_EQ(live("INBOX"), server_uids("INBOX"));
  EXPECT_EQ(data.idx->message_count(account).value(), 40u);
  EXPECT_FALSE(
      data.idx->error_state({account, std::nullopt, std::nullopt, std::nullopt}, "interrupted").value().has_value());
}

TEST_F(SyncRun, ThrottlingWaitsOnTheLongScale) {
  server.deliver("INBOX", sample_message(1));
  int lists = 0;
  server.fault = [&](std::string_view op) -> std::optional<imap::SourceError> {
    if (op == "list" && ++lists <= 2) return throttled();
    return std::nullopt;
  };
  std::vector<std::chrono::nanoseconds> pauses;
  auto outcome = run({}, &pauses);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->status, RunStatus::Ok);
  // Being slowed down by the server starts at 30 seconds and doubles, against 2.5 seconds for a
  // lost connection. Each of the two waits still ends in a reconnection, so both are counted as
  // such.
  EXPECT_EQ(pauses, (std::vector<std::chrono::nanoseconds>{30s, 60s}));
  EXPECT_EQ(outcome->counters.reconnects, 2u);
}

TEST_F(SyncRun, QuotaGivesUpAtOnceAndTheNextCompletedRunClearsIt) {
  server.deliver("INBOX", sample_message(1));
  server.fault = [](std::string_view op) -> std::optional<imap::SourceError> {
    if (op == "uids_after") return quota();
    return std::nullopt;
  };
  std::vector<std::chrono::nanoseconds> pauses;
  auto outcome = run({}, &pauses);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(pauses.empty());
  EXPECT_EQ(outcome->counters.reconnects, 0u);
  EXPECT_EQ(outcome->status, RunStatus::Failed);
  const index::ErrorTarget account_target{account, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_TRUE(data.idx->error_state(account_target, "quota").value().has_value());
  // Booked by hand so that the account carries two kinds of error, "quota" from the run above and
  // "interrupted". The next completed run must clear both.
  ASSERT_TRUE(data.idx->record_error(std::nullopt, account_target, "interrupted", "connection lost",
                                     std::chrono::system_clock::now()));

  server.fault = nullptr;
  auto again = run();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->status, RunStatus::Ok);
  EXPECT_FALSE(data.idx->error_state(account_target, "quota").value().has_value());
  EXPECT_FALSE(data.idx->error_state(account_target, "interrupted").value().has_value());
}

TEST_F(SyncRun, LoginRejectedOnReconnectionGivesUpAtOnce) {
  server.deliver("INBOX", sample_message(1));
  server.fault = [](std::string_view op) -> std::optional<imap::SourceError> {
    // The loss at the EXAMINE leads to one pause and one attempt to reconnect. The rejected login
    // ends the run there, since repeating it with the same password would not help, so no second
    // pause is recorded.
    if (op == "examine") return connection_lost();
    if (op == "reconnect") return login_rejected();
    return std::nullopt;
  };
  std::vector<std::chrono::nanoseconds> pauses;
  auto outcome = run({}, &pauses);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(pauses.size(), 1u);
  EXPECT_EQ(outcome->status, RunStatus::Failed);
  EXPECT_TRUE(events.has("reconnection failed why=login rejected on reconnection"));
  EXPECT_TRUE(events.has("session given up: run stopped, committed batches kept run_id=" +
                         std::to_string(outcome->run_id) + " why=login rejected on reconnection"));
}

// The phase written before each pause tells a slow-down the server asked
// for from a lost connection, and a run given up because no new connection
// could be opened says the server was unreachable, not that it kept
// dropping.
TEST_F(SyncRun, PausePhasesAndTheGivenUpReasonTellThrottlingLossAndUnreachableApart) {
  const struct {
    const char* name;
    std::function<std::optional<imap::SourceError>(std::string_view)> fault;
    std::vector<std::string> phases;
    std::string why;  // "" when the run completes
  } cases[] = {
      {"throttled twice", [n = 0](std::string_view op) mutable -> std::optional<imap::SourceError> {
         if (op == "list" && ++n <= 2) return throttled();
         return std::nullopt;
       },
       {"waiting", "waiting"}, ""},
      {"dropped, then back", [n = 0](std::string_view op) mutable -> std::optional<imap::SourceError> {
         if (op == "list" && ++n <= 2) return connection_lost();
         return std::nullopt;
       },
       {"reconnecting", "reconnecting"}, ""},
      {"dropped, then refused", [](std::string_view op) -> std::optional<imap::SourceError> {
         // Here the new connection fails as well, so no session comes back after the first loss.
         // That is why the reason reads "server unreachable", where a server that accepts each
         // reconnection and drops again gives "connection lost".
         if (op == "list" || op == "reconnect") return connection_lost();
         return std::nullopt;
       },
       {"reconnecting", "reconnecting", "reconnecting", "reconnecting", "reconnecting"}, "server unreachable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataDir fresh;
    const std::int64_t id = fresh.add_account("Phases");
    FakeSource source;
    source.caps.condstore = true;
    source.add_folder("INBOX");
    source.deliver("INBOX", sample_message(1));
    // The hook is copied, and its counter n with it, so each case starts counting from zero and
    // the table itself stays unchanged.
    source.fault = c.fault;
    std::vector<std::string> phases;
    SyncEngine e(*fresh.idx, *fresh.store);
    // Reads the phase at the moment the engine would pause, through a separate read-only
    // connection. That connection sees only what has been committed, so the phase must be written
    // out before the pause begins and not merely be set in the engine.
    e.options().sleeper = retry::Sleeper([&](std::chrono::nanoseconds, std::stop_token) {
      sqlite3* db = nullptr;
      EXPECT_EQ(sqlite3_open_v2((fresh.root / "store" / "index.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
                SQLITE_OK);
      sqlite3_stmt* row = nullptr;
      sqlite3_prepare_v2(db, "SELECT phase FROM progress", -1, &row, nullptr);
      // The text is copied into the vector here because the pointer from SQLite is no longer valid
      // once the statement is finalized.
      if (sqlite3_step(row) == SQLITE_ROW) phases.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)));
      sqlite3_finalize(row);
      sqlite3_close(db);
      return true;
    });
    e.options().jitter = [] { return 0.0; };
    e.options().metadata_backfill_limit = 0;
    e.options().attachment_budget = 0ms;
    source.new_session();
    auto outcome = e.run_account(id, source, [&] { return source.caps; });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(phases, c.phases);
    const auto interrupted =
        fresh.idx->error_state({id, std::nullopt, std::nullopt, std::nullopt}, "interrupted").value();
    if (c.why.empty()) {
      EXPECT_EQ(outcome->status, RunStatus::Ok);
      EXPECT_FALSE(interrupted.has_value());
    } else {
      EXPECT_EQ(outcome->status, RunStatus::Failed);
      ASSERT_TRUE(interrupted.has_value());
      EXPECT_TRUE(events.has("session given up: run stopped, committed batches kept run_id=" +
                             std::to_string(outcome->run_id) + " why=" + c.why));
    }
  }
}

TEST_F(SyncRun, MessageThatBreaksTheConnectionTwiceIsRecordedAsFailed) {
  for (int n = 1; n <= 20; ++n) server.deliver("INBOX", sample_message(n));
  server.fault = [&](std::string_view op) -> std::optional<imap::SourceError> {
    const std::string& call = server.calls.back();
    // Fires for a list with 7 between commas and for UID 7 fetched alone. "fetch 17" matches
    // neither, so the other messages come through once they are fetched one at a time.
    if (op == "fetch" && (call.find(",7,") != std::string::npos || call == "fetch 7")) return connection_lost();
    return std::nullopt;
  };
  auto outcome = run();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->status, RunStatus::Partial);
  EXPECT_EQ(outcome->counters.errors, 1u);
  // Lost in the batch of 20; lost at UID 7 fetched alone; lost at 7 again.
  EXPECT_EQ(outcome->counters.reconnects, 3u);
  std::vector<std::string> fetches;
  for (const auto& call : server.calls) {
    if (call.starts_with("fetch")) fetches.push_back(call);
  }
  // The batch of 20, then one by one up to 7 (lost), again up to 7 (lost
  // again, now recorded as failed), then the others one by one.
  ASSERT_EQ(fetches.size(), 1u + 7u + 7u + 19u) << testing::PrintToString(fetches);
  // Position 0 is the batch of 20. Positions 1 to 7 are the first round alone, UIDs 1 to 7, and
  // positions 8 to 14 the second round, which begins again at UID 1. From position 15 on come the
  // 19 messages without UID 7.
  EXPECT_EQ(fetches[1], "fetch 1");
  EXPECT_EQ(fetches[7], "fetch 7");
  EXPECT_EQ(fetches[14], "fetch 7");
  EXPECT_EQ(fetches[15], "fetch 1");
  EXPECT_TRUE(events.has("message loses the connection: recorded as failed"));
  const auto folder = data.folder_id(account, "INBOX");
  auto uids = server_uids("INBOX");
  uids.erase(7);
  EXPECT_EQ(live("INBOX"), uids);
  // UID 7 is kept as a failed download and not as quarantined or forgotten, so the next run tries
  // it again.
  EXPECT_EQ(data.idx->errored_uids(folder, 1, "fetch").value(), std::set<std::uint32_t>{7});
}

// A drop at every single call of a run: the run reconnects and completes,
// stores everything once, and the index matches the server exactly. With no
// reconnection allowed ("restart" instead), what was committed is intact and
// last_uid never passes a UID the index lacks; a fresh run then completes.
class SyncDrops : public testing::TestWithParam<bool> {};

TEST_P(SyncDrops, DropAtEveryStepKeepsCommittedBatchesAndRerunMatchesTheServer) {
  const bool restart = GetParam();
  // INBOX gets contents 1 to 5 and Archive 4 to 6. Contents 4 and 5 lie in both folders, so a
  // complete backup has eight locations but only six messages, the number checked after each
  // rerun.
  auto prepare = [](FakeSource& server) {
    server.caps.condstore = true;
    server.add_folder("INBOX");
    server.add_folder("Archive", imap::SpecialUse::Archive);
    for (int n = 1; n <= 5; ++n) server.deliver("INBOX", sample_message(n));
    for (int n = 4; n <= 6; ++n) server.deliver("Archive", sample_message(n));
  };
  std::size_t total_calls = 0;
  {
    DataDir data;
    const auto account = data.add_account("a");
    FakeSource server;
    prepare(server);
    server.fault = [&](std::string_view) -> std::optional<imap::SourceError> {
      // A first pass without faults counts the answered calls, and that count is the range of the
      // loop below. When the engine's sequence of calls changes, the drops still cover each step
      // without a number to adjust here.
      ++total_calls;  // the calls that get an answer (not the hints of what comes next)
      return std::nullopt;
    };
    SyncEngine engine(*data.idx, *data.store);
    engine.options().uid_chunk = 2;
    ASSERT_TRUE(engine.run_account(account, server, [&] { return server.caps; }).has_value());
  }
  ASSERT_GT(total_calls, 10u);

  {
    for (std::size_t drop_at = 0; drop_at < total_calls; ++drop_at) {
      SCOPED_TRACE("drop at call " + std::to_string(drop_at) + (restart ? " with restart" : " with reconnection"));
      DataDir data;
      const auto account = data.add_account("a");
      FakeSource server;
      prepare(server);
      std::size_t calls = 0;
      server.fault = [&](std::string_view op) -> std::optional<imap::SourceError> {
        // Reconnections are left out of the count, so the positions agree with those of a run
        // without faults. The counter passes drop_at once, so each round has exactly one drop.
        if (op != "reconnect" && calls++ == drop_at) return connection_lost();
        return std::nullopt;
      };
      {
        SyncEngine engine(*data.idx, *data.store);
        engine.options().uid_chunk = 2;
        engine.options().sleeper = retry::Sleeper([](auto, std::stop_token) { return true; });
        // With no loss in a row allowed, the first drop ends the run, as if the process had
        // stopped there with the batches committed so far.
        if (restart) engine.options().retry.max_consecutive = 0;
        auto outcome = engine.run_account(account, server, [&] { return server.caps; });
        ASSERT_TRUE(outcome.has_value());
        for (const auto& name : {"INBOX", "Archive"}) {
          auto id = data.idx->folder_by_name(account, name).value();
          // After a drop in the first calls the folder may not be registered yet, so there is
          // nothing to compare. The rerun below makes no such allowance.
          if (!id) continue;
          std::set<std::uint32_t> uids;
          for (const auto& [uid, m] : server.folders.at(name).messages) uids.insert(uid);
          // Checked before the rerun, so it is the state the interrupted run left behind that has
          // to hold, not the repaired one.
          expect_consistent(*data.idx, *data.store, account, *id, uids);
        }
      }
      // Restart: a new engine after closing and reopening the data directory.
      data.close();
      data.open();
      server.fault = nullptr;
      SyncEngine engine(*data.idx, *data.store);
      // The chunk size is left at its default here, while the first engine used 2. The rerun
      // therefore cuts its batches differently and cannot depend on where the earlier ones ended.
      engine.options().sleeper = retry::Sleeper([](auto, std::stop_token) { return true; });
      auto rerun = engine.run_account(account, server, [&] { return server.caps; });
      ASSERT_TRUE(rerun.has_value());
      EXPECT_EQ(rerun->status, RunStatus::Ok);
      EXPECT_EQ(data.idx->message_count(account).value(), 6u);
      for (const auto& name : {"INBOX", "Archive"}) {
        const auto id = data.idx->folder_by_name(account, name).value().value();
        std::set<std::uint32_t> uids;
        for (const auto& [uid, m] : server.folders.at(name).messages) uids.insert(uid);
        EXPECT_EQ(data.idx->live_uids(id, 1).value(), uids) << name;
        expect_consistent(*data.idx, *data.store, account, id, uids);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ReconnectOrRestart, SyncDrops, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Restart" : "Reconnect";
                         });

// --- Cancellation --------------------------------------------------------------

TEST(SyncCancel, CancelAtEveryCallOrPauseLeavesTheRunStoppedWithCommittedBatchesKept) {
  std::size_t total_calls = 0;
  auto prepare = [](FakeSource& server) {
    server.add_folder("INBOX");
    for (int n = 1; n <= 6; ++n) server.deliver("INBOX", sample_message(n));
  };
  {
    DataDir data;
    const auto account = data.add_account("a");
    FakeSource server;
    prepare(server);
    server.fault = [&](std::string_view) -> std::optional<imap::SourceError> {
      ++total_calls;  // the calls that get an answer (not the hints of what comes next)
      return std::nullopt;
    };
    SyncEngine engine(*data.idx, *data.store);
    engine.options().uid_chunk = 2;
    ASSERT_TRUE(engine.run_account(account, server, [&] { return server.caps; }).has_value());
  }
  for (std::size_t cancel_at = 0; cancel_at < total_calls; ++cancel_at) {
    // Each position is tried twice: once with the stop arriving while the call is answered, and
    // once with the call losing the connection and the stop arriving in the pause that follows.
    for (bool in_pause : {false, true}) {
      SCOPED_TRACE("cancel at call " + std::to_string(cancel_at) + (in_pause ? " during the pause" : ""));
      DataDir data;
      const auto account = data.add_account("a");
      FakeSource server;
      prepare(server);
      std::stop_source stop;
      std::size_t calls = 0;
      std::size_t calls_at_cancel = 0;  // what the server was asked up to the cancel
      server.fault = [&](std::string_view) -> std::optional<imap::SourceError> {
        if (calls++ != cancel_at) return std::nullopt;
        if (in_pause) return connection_lost();  // the cancel comes during the pause
        stop.request_stop();                      // the cancel arrives while this call runs
        // The call in progress is already in the log when the hook runs, so this number includes
        // it. Any entry added later means that the engine went on talking to the server after the
        // stop.
        calls_at_cancel = server.calls.size();
        return std::nullopt;
      };
      SyncEngine engine(*data.idx, *data.store);
      engine.options().uid_chunk = 2;
      std::size_t pauses = 0;
      engine.options().sleeper = retry::Sleeper([&](auto, std::stop_token token) {
        ++pauses;
        stop.request_stop();
        calls_at_cancel = server.calls.size();
        // The stop was requested just above, so this returns false, which tells the engine that
        // the pause was cut short and it must not reconnect.
        return !token.stop_requested();
      });
      auto outcome = engine.run_account(account, server, [&] { return server.caps; }, stop.get_token());
      ASSERT_TRUE(outcome.has_value());
      EXPECT_EQ(outcome->status, RunStatus::Stopped);
      EXPECT_EQ(pauses, in_pause ? 1u : 0u);
      auto last = data.idx->last_run(account, index::RunKind::Backup).value();
      EXPECT_EQ(last->status, "stopped");
      std::set<std::uint32_t> uids;
      for (const auto& [uid, m] : server.folders.at("INBOX").messages) uids.insert(uid);
      // A stop during the first calls can come before INBOX is registered, and then there is no
      // folder to check.
      if (auto id = data.idx->folder_by_name(account, "INBOX").value()) {
        expect_consistent(*data.idx, *data.store, account, *id, uids);
      }
      // Nothing reaches the server after the cancel, not even a command
      // sent ahead.
      EXPECT_EQ(server.calls.size(), calls_at_cancel);
    }
  }
}

// --- Renumbering and local failures ----------------------------------------------

TEST_F(SyncRun, UidValidityChangeRescansWithoutSecondCopies) {
  for (int n = 1; n <= 4; ++n) server.deliver("INBOX", sample_message(n));
  ASSERT_TRUE(run().has_value());
  const auto files_before = data.store->mbox_files().value();
  const auto length_before = data.store->mbox_len(files_before.at(0)).value();

  server.expunge("INBOX", 1);
  // Gives the folder a new UIDVALIDITY and numbers the three remaining messages from 1 again. UID
  // 1 now stands for another message than before, so the old UIDs cannot be used to tell what is
  // already stored.
  server.recreate("INBOX", 77);
  auto outcome = run();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->status, RunStatus::Ok);
  EXPECT_EQ(outcome->counters.fetched, 3u);
  EXPECT_EQ(outcome->counters.known, 3u);
  EXPECT_EQ(outcome->counters.new_messages, 0u);
  EXPECT_TRUE(events.has("UIDVALIDITY changed: full re-scan, deduplicated by hash"));
  // All three downloads matched stored content by hash, so the archive file did not grow. The
  // message expunged before the renumbering is still counted below: four messages, three of them
  // live.
  EXPECT_EQ(data.store->mbox_len(files_before.at(0)).value(), length_before);
  const auto folder = data.idx->folder(data.folder_id(account, "INBOX")).value();
  EXPECT_EQ(folder.uidvalidity, 77u);
  EXPECT_EQ(data.idx->live_uids(folder.id, 77).value(), (std::set<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(data.idx->message_count(account).value(), 4u);
}

TEST_F(SyncRun, NewMailNeverAdvancesTheStoredModificationSequence) {
  for (int n = 1; n <= 3; ++n) server.deliver("INBOX", sample_message(n));
  ASSERT_TRUE(run().has_value());
  const auto folder_id = data.folder_id(account, "INBOX");
  const auto stored = data.idx->folder(folder_id).value().highest_modseq;
  ASSERT_TRUE(stored.has_value());

  // A flag change, then new mail; the flag step of this run fails.
  auto& inbox = server.folders.at("INBOX");
  inbox.messages.at(2).flags = {"\\Flagged"};
  inbox.messages.at(2).modseq = ++inbox.highest_modseq;
  server.deliver("INBOX", sample_message(4));
  bool new_mail_done = false;
  server.fault = [&](std::string_view op) -> std::optional<imap::SourceError> {
    // The new-mail step examines the folder first and then lists the new UIDs, so an EXAMINE that
    // follows the listing is the one of the flag step. Only that one is refused, and the new
    // message is stored before it.
    if (op == "uids_after") new_mail_done = true;
    if (new_mail_done && op == "examine") return command_failed();
    return std::nullopt;
  };
  auto skipped = run();
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(skipped->counters.new_messages, 1u);
  // The delivery raised the server's value above that of the flag change. Had the index taken the
  // higher value along with the new message, the next run would ask for changes after it and UID 2
  // would never get its flag.
  EXPECT_EQ(data.idx->folder(folder_id).value().highest_modseq, stored);

  server.fault = nullptr;
  ASSERT_TRUE(run().has_value());
  const auto locations = data.idx->live_locations(folder_id, 1).value();
  const auto message = std::find_if(locations.begin(), locations.end(), [](auto& l) { return l.first == 2; });
  ASSERT_NE(message, locations.end());
  const auto rows = data.idx->locations(message->second).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].flags, std::vector<std::string>{"\\Flagged"});
}

// Every batch adds a full-text segment; the run's end merges the ones the
// commits left, so a search after a long run reads few of them.
TEST_F(SyncRun, RunEndsWithTheFullTextSegmentsOfItsBatchesMerged) {
  for (int n = 1; n <= 30; ++n) server.deliver("INBOX", sample_message(n));
  auto e = engine();
  e.options().uid_chunk = 1;  // one message per batch
  auto outcome = e.run_account(account, server, [this] { return server.caps; });
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  EXPECT_EQ(outcome->counters.new_messages, 30u);
  const auto file = data.root / "store" / "index.sqlite";
  EXPECT_LE(raw_index::number(file, raw_index::kFullTextSegments), 2);  // 15 without the merge
  EXPECT_EQ(raw_index::number(file, "SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'message'"), 30);
  // The search is limited to the subject column, so the number must be found there and in one
  // message only. It shows that the merged segments still answer for single words and columns.
  EXPECT_EQ(raw_index::number(file, "SELECT count(*) FROM messages_fts WHERE messages_fts MATCH 'subject : 17'"), 1);
}

// Batches overlap (the next ones are fetched, parsed and appended while one
// commits), but a batch counts only once its own commit and every commit
// before it succeeded: an index commit that fails stops the run, and no
// later batch reaches the index or the folder's last UID, even when it was
// already appended to the archive.
TEST_F(SyncRun, FailedIndexCommitLeavesEveryLaterBatchUncounted) {
  for (int n = 1; n <= 20; ++n) server.deliver("INBOX", sample_message(n));
  // Runs SQL through a connection of its own while the fixture keeps the index open. The busy
  // timeout of five seconds lets it wait for a lock instead of failing at once.
  auto exec = [&](const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data.root / "store" / "index.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
  };
  // The index refuses the location of UID 5, so the batch that carries it
  // cannot commit.
  exec(
      "CREATE TRIGGER refuse_uid_5 BEFORE INSERT ON message_locations WHEN NEW.uid = 5 "
      "BEGIN SELECT RAISE(ABORT, 'commit refused for the test'); END;");
  auto e = engine();
  // With one message to a batch, UID 5 is the fifth batch. The four before it commit on their own,
  // and those after it may already be under way when the fifth is refused.
  e.options().uid_chunk = 1;
  server.new_session();
  auto failed = e.run_account(account, server, [this] { return server.caps; });
  // A failure of the local index comes back as an error, while trouble with the server comes back
  // as an outcome with a status. The run must still be closed as "failed" in the index.
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), SyncError::Kind::Index);
  EXPECT_EQ(data.idx->last_run(account, index::RunKind::Backup).value()->status, "failed");
  const auto folder_id = data.folder_id(account, "INBOX");
  // The last UID stops just below the refused one. If a later batch had moved it to 6 or beyond,
  // the next run would start above UID 5 and never fetch it.
  EXPECT_EQ(data.idx->folder(folder_id).value().last_uid, 4u);
  EXPECT_EQ(live("INBOX"), (std::set<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(data.idx->message_count(account).value(), 4u);
  expect_consistent(*data.idx, *data.store, account, folder_id, server_uids("INBOX"));

  // Without the refusal the next run saves the rest, each message once.
  exec("DROP TRIGGER refuse_uid_5;");
  auto outcome = run();
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message();
  EXPECT_EQ(outcome->status, RunStatus::Ok);
  EXPECT_EQ(live("INBOX"), server_uids("INBOX"));
  // Some of these messages may already have been appended to the archive by the failed run. They
  // must still end up as one message each, and the consistency check below compares the index with
  // the archive again.
  EXPECT_EQ(data.idx->message_count(account).value(), 20u);
  EXPECT_EQ(data.idx->meta(pending_download_key(account)).value(), "0");
  expect_consistent(*data.idx, *data.store, account, folder_id, server_uids("INBOX"));
}

TEST_F(SyncRun, LocalStorageFailureClosesTheRunFailedAndIsReturned) {
  server.deliver("INBOX", sample_message(1));
  // Creates the account's folder in the store, so that the year folder blocked below lies on the
  // path the next append will use.
  ASSERT_TRUE(run().has_value());
  const auto uid = server.deliver("INBOX", sample_message(2));
  using namespace std::chrono;
  // The internal date decides the year folder, here 2025, which no earlier message has created.
  server.folders.at("INBOX").messages.at(uid).internal_date = sys_days{year{2025} / 1 / 2};
  // The year folder of the new message is a file: its append cannot open a file there.
  const auto year_dir = data.root / "store/accounts/alice-example/folders/inbox/2025";
  { std::ofstream(year_dir) << "x"; }
  auto outcome = run();
  ASSERT_FALSE(outcome.has_value());
  // The kind tells where the failure arose: Store for the archive, as here, and Index when a
  // commit is refused.
  EXPECT_EQ(outcome.error().kind(), SyncError::Kind::Store);
  EXPECT_FALSE(outcome.error().message().empty());
  EXPECT_TRUE(events.has("backup run failed on local storage"));
  auto last = data.idx->last_run(account, index::RunKind::Backup).value();
  EXPECT_EQ(last->status, "failed");
}

}  // namespace
}  // namespace tolm::sync::test
