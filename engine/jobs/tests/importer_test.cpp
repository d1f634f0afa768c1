// Mbox imports into an offline account: what is stored, what is recognised
// as already archived, what is refused, checkpoints and resumption, stops,
// and a folder whose UIDs are used up.
#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>

#include "core/error/log.h"
#include "import_test_support.h"
#include "raw_index.h"
#include "jobs/importer/checkpoint.h"

namespace {

using namespace tolm;
using namespace tolm::importer;
using namespace tolm::importer::testing_support;

// Each test gets a fresh object of this class, so its data directory, index and offline account
// start empty of mail. A test writes mbox files through data, imports them with run(), and then
// compares three views of the result that must agree: the report the importer returns, the rows in
// the index, and the bytes in the archive. Tests that need a limit, a batch size or a stop token
// set it on an importer from data.importer() before handing it over.
class ImportTest : public testing::Test {
 protected:
  DataDir data;
  // Initialised from data, so data has to stay declared above it: members are constructed in
  // declaration order.
  std::int64_t account = data.offline_account();

  // A refused import fails the test but does not end it, and an empty report comes back so that
  // the caller can go on. Tests that expect a refusal therefore call importer.run themselves. The
  // importer is taken by value, so whatever a test sets on it has to be set before this call.
  ImportReport run(Importer importer, const std::vector<mbox::discover::MboxFile>& files) {
    auto report = importer.run(account, files);
    EXPECT_TRUE(report.has_value()) << (report ? "" : report.error().message());
    return report.value_or(ImportReport{});
  }
  ImportReport run(const std::vector<mbox::discover::MboxFile>& files) { return run(data.importer(), files); }

  std::string checkpoint(const mbox::discover::MboxFile& file) {
    return data.idx->meta(checkpoint_key(account, file)).value().value_or("<none>");
  }
};

TEST_F(ImportTest, OfflineAccountHasNoServer) {
  auto row = data.idx->account(account).value();
  EXPECT_EQ(row.provider, "mbox");
  EXPECT_EQ(row.auth_kind, "none");
  EXPECT_EQ(row.host, std::nullopt);
  // The port is a stored 0, not a missing value, whereas the host above is missing altogether.
  EXPECT_EQ(row.port, std::optional<std::uint16_t>(0));
  EXPECT_EQ(row.username, "");
  EXPECT_EQ(row.keyring_ref, "");
  EXPECT_EQ(row.schedule, schedule::Schedule{schedule::Manual{}});
}

// Five calls are refused here, each before a run is recorded. The last_run checks at the end
// depend on that order inside the importer: a run row written first and failed afterwards would
// show up there.
TEST_F(ImportTest, RefusalsComeBeforeAnyRunRow) {
  auto file = data.write("Inbox.mbox", mbox_of({message(1)}));
  auto importer = data.importer();

  // An empty list is an error of its own kind, not a successful run over zero files, even though
  // the account is valid.
  EXPECT_EQ(importer.run(account, {}).error().kind(), ImportError::Kind::NothingToImport);
  EXPECT_EQ(importer.run(account, {}).error().message(), "nothing to import");

  // No account was given this id. The lookup fails in the index, so the index's own message is
  // passed on under the Index kind.
  auto missing = importer.run(account + 100, {file});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ImportError::Kind::Index);
  EXPECT_EQ(missing.error().message(), "not found: account");

  index::NewAccount imap;
  imap.label = "Work";
  imap.provider = "imap";
  imap.auth_kind = "password";
  imap.username = "me";
  imap.keyring_ref = "account-x";
  imap.host = "imap.example.org";
  imap.port = 993;
  const auto server_account = data.idx->add_account(imap, std::chrono::system_clock::now()).value();
  auto not_offline = importer.run(server_account, {file});
  ASSERT_FALSE(not_offline.has_value());
  EXPECT_EQ(not_offline.error().message(),
            "not an offline account: mbox files are imported into an offline account");

  // Beginning the deletion is enough to block imports. The account row is still found at this
  // point, or the message would be the not-found one from above.
  ASSERT_TRUE(data.idx->begin_account_deletion(account, std::chrono::system_clock::now()).has_value());
  auto deleting = importer.run(account, {file});
  ASSERT_FALSE(deleting.has_value());
  EXPECT_EQ(deleting.error().message(), "the account's saved backup is being deleted");

  EXPECT_FALSE(data.idx->last_run(account, index::RunKind::Import).value().has_value());
  EXPECT_FALSE(data.idx->last_run(server_account, index::RunKind::Import).value().has_value());
  EXPECT_EQ(data.messages(account), 0u);
}

TEST_F(ImportTest, PlainFileIsStoredWithFlagsUidsAndCheckpoint) {
  // Text ahead of the first separator belongs to no entry. It is measured in the file's report and
  // does not make the run partial.
  const std::string preamble = "This text is not a message.\n\n";
  auto file = data.write("Inbox.mbox", preamble + mbox_of({message(1, "Status: RO\n"), message(2),
                                                        message(3, "X-Status: AF\n")}));
  auto report = run({file});

  EXPECT_EQ(report.status, index::RunStatus::Ok);
  EXPECT_EQ(report.messages, 3u);
  EXPECT_EQ(report.imported, 3u);
  EXPECT_EQ(report.duplicates, 0u);
  EXPECT_EQ(report.unparseable, 0u);
  EXPECT_EQ(report.undated, 0u);
  EXPECT_EQ(report.bytes_read, file.size);  // the preamble is read too
  EXPECT_FALSE(report.cancelled);
  ASSERT_EQ(report.files.size(), 1u);
  EXPECT_EQ(report.files[0].folder, "Inbox");
  EXPECT_EQ(report.files[0].format, Format::Plain);
  EXPECT_TRUE(report.files[0].complete);
  EXPECT_EQ(report.files[0].preamble, preamble.size());
  EXPECT_EQ(report.files[0].error, std::nullopt);
  EXPECT_EQ(checkpoint(file), "done");

  auto folder = data.folder(account, "Inbox");
  ASSERT_TRUE(folder.has_value());
  // A new folder starts with UIDVALIDITY 1, and last_uid is the highest UID handed out, so three
  // messages leave it at 3.
  EXPECT_EQ(folder->uidvalidity, std::optional<std::uint32_t>(1));
  EXPECT_EQ(folder->last_uid, 3u);
  EXPECT_EQ(folder->special_use, std::nullopt);
  EXPECT_EQ(folder->slug, std::optional<std::string>("inbox"));

  // Each message is stored byte for byte, in the folder's UID order.
  auto stored = data.idx->stored_messages(account).value();
  ASSERT_EQ(stored.size(), 3u);
  // The R of "Status: RO" gives \Seen and its O adds nothing, message 2 has no status header and
  // so no flags, and the A and F of X-Status give \Answered and \Flagged.
  const std::vector<std::vector<std::string>> flags = {{"\\Seen"}, {}, {"\\Answered", "\\Flagged"}};
  const std::vector<std::string> raws = {message(1, "Status: RO\n"), message(2), message(3, "X-Status: AF\n")};
  for (std::size_t i = 0; i < stored.size(); ++i) {
    // The path, offset, length and hash all come from the index row, so getting the message back
    // shows that the row points at exactly its bytes. The Status headers are expected in the
    // result: they are read for flags but remain part of the stored message, unlike the headers
    // Takeout adds.
    EXPECT_EQ(data.store->read({stored[i].mbox_path, stored[i].mbox_offset, stored[i].mbox_length,
                                stored[i].sha256}).value(), raws[i]);
    // The path is made of the account, the folder's slug and the year of the message's own date,
    // not of the day of the import.
    EXPECT_TRUE(stored[i].mbox_path.starts_with("accounts/old-mail/folders/inbox/2024/")) << stored[i].mbox_path;
    auto locations = data.idx->locations(stored[i].id).value();
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[0].uidvalidity, 1u);
    // UIDs start at 1 while i starts at 0, so the second message has UID 2.
    EXPECT_EQ(locations[0].uid, i + 1);
    EXPECT_EQ(locations[0].flags, flags[i]);
  }

  // Metadata and full-text rows come with the commit.
  auto row = data.idx->connection().prepare(
      "SELECT subject, message_id, has_attachments FROM messages WHERE id = ?1");
  row.bind_all(stored[1].id);
  ASSERT_TRUE(row.step());
  EXPECT_EQ(row.text(0), "Message 2");
  EXPECT_EQ(row.text(1), "<2@example.org>");
  EXPECT_EQ(row.int64(2), 0);
  // The word is in the body of each message, so three hits mean that all of them became searchable
  // without a separate indexing step after the run.
  auto search = data.idx->connection().prepare("SELECT rowid FROM messages_fts WHERE messages_fts MATCH 'Body'");
  int found = 0;
  while (search.step()) ++found;
  EXPECT_EQ(found, 3);

  // The history row has to repeat the report. An import downloads nothing, so bytes_down carries
  // the bytes read from the files.
  auto last = data.idx->last_run(account, index::RunKind::Import).value();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->id, report.run_id);
  EXPECT_EQ(last->status, "ok");
  EXPECT_EQ(last->new_messages, 3u);
  EXPECT_EQ(last->bytes_down, report.bytes_read);
}

// Two checks work one after the other: the checkpoint recognises a whole file and saves reading
// it, and the content of each message recognises mail that arrives in a different file and saves
// storing it.
TEST_F(ImportTest, SameFileTwiceIsSkippedAndACopyOnlyCountsDuplicates) {
  const std::string bytes = mbox_of({message(1), message(2), message(3)});
  auto file = data.write("Inbox.mbox", bytes);
  ASSERT_EQ(run({file}).imported, 3u);
  // Taken after the first import and compared at the very end, so it covers all three later runs.
  const auto archive = data.archive_bytes();

  // The checkpoint is "done", so the file is passed over before any of it is read. That is why no
  // format is detected and both counters stay at 0.
  auto again = run({file});
  ASSERT_EQ(again.files.size(), 1u);
  EXPECT_TRUE(again.files[0].already_imported);
  EXPECT_EQ(again.files[0].format, std::nullopt);
  EXPECT_EQ(again.messages, 0u);
  EXPECT_EQ(again.bytes_read, 0u);
  EXPECT_EQ(again.status, index::RunStatus::Ok);

  // The same mail under another name: read again, nothing stored twice.
  // Into the same folder it changes nothing; into another it adds locations.
  auto copy = data.write("copy/Inbox.mbox", bytes);
  // The copy lies in another directory, so its checkpoint key is new and the file is read. It
  // leads to the same folder, where each message already has a location, so there is nothing left
  // to add.
  auto same_folder = run({copy});
  EXPECT_EQ(same_folder.messages, 3u);
  EXPECT_EQ(same_folder.duplicates, 3u);
  EXPECT_EQ(same_folder.imported, 0u);
  EXPECT_EQ(same_folder.locations_added, 0u);
  EXPECT_EQ(same_folder.updated, 0u);

  auto other = data.write("Saved.mbox", bytes);
  auto other_folder = run({other});
  EXPECT_EQ(other_folder.duplicates, 3u);
  EXPECT_EQ(other_folder.locations_added, 3u);
  auto saved = data.folder(account, "Saved");
  ASSERT_TRUE(saved.has_value());
  // The duplicates get UIDs of their own in the second folder, counted from 1 again, because each
  // folder numbers its messages separately.
  EXPECT_EQ(data.idx->live_uids(saved->id, 1).value(), (std::set<std::uint32_t>{1, 2, 3}));

  EXPECT_EQ(data.messages(account), 3u);
  // A location is a row in the index, so three more of them leave the archive unchanged.
  EXPECT_EQ(data.archive_bytes(), archive);
}

// The third entry repeats the first within the same run, so recognition has to cover messages this
// import has just taken in, not just those of earlier runs.
TEST_F(ImportTest, RepeatedMessageInOneFileIsStoredOnce) {
  auto file = data.write("Inbox.mbox", mbox_of({message(1), message(2), message(1)}));
  auto report = run({file});
  EXPECT_EQ(report.imported, 2u);
  EXPECT_EQ(report.duplicates, 1u);
  EXPECT_EQ(report.files[0].duplicates, 1u);
  EXPECT_EQ(data.messages(account), 2u);
  // Compares what lies in the archive with what the index accounts for. A duplicate that was
  // written first and recognised later would leave extra bytes and make the two differ.
  EXPECT_EQ(data.archive_bytes(), data.indexed_record_bytes(account));
}

TEST_F(ImportTest, ChangedFlagsOfAnImportedMessageAreUpdated) {
  // A second Takeout export with another label list: the label header is
  // not part of the stored bytes, so this is the same message, newly starred.
  auto first = data.write("one.mbox", mbox_of({message(1, "X-Gmail-Labels: Inbox\n")}));
  auto second = data.write("two.mbox", mbox_of({message(1, "X-Gmail-Labels: Inbox,Starred\n")}));
  auto report = run({first});
  ASSERT_EQ(report.imported, 1u);
  ASSERT_EQ(report.files[0].format, Format::Takeout);

  auto updated = run({second});
  EXPECT_EQ(updated.duplicates, 1u);
  EXPECT_EQ(updated.updated, 1u);
  // The files have different names, yet no location is added: for this format the labels choose
  // the folder, and both label lists lead to the same one.
  EXPECT_EQ(updated.locations_added, 0u);
  auto stored = data.idx->stored_messages(account).value();
  ASSERT_EQ(stored.size(), 1u);
  auto locations = data.idx->locations(stored[0].id).value();
  ASSERT_EQ(locations.size(), 1u);
  EXPECT_EQ(locations[0].uid, 1u);
  // The location now has the flags of the second export. Starred gives \Flagged, and \Seen is
  // present although neither list contains Opened. The comparison is of vectors, so the order of
  // the flags counts too.
  EXPECT_EQ(locations[0].flags, (std::vector<std::string>{"\\Flagged", "\\Seen"}));
  EXPECT_EQ(data.archive_bytes(), data.indexed_record_bytes(account));
}

// One file fills three folders. Trash and Spam send their messages to folders of the same name,
// while the first message goes to All Mail although it is labelled Inbox and Work.
TEST_F(ImportTest, TakeoutLabelsChooseFoldersAndTheAddedHeadersAreNotStored) {
  const std::string takeout = "X-GM-THRID: 1234567890\nX-Gmail-Labels: Inbox,Important,Opened,Work\n";
  auto file = data.write("All mail Including Spam and Trash.mbox",
                         mbox_of({message(1, takeout), message(2, "X-GM-THRID: 1\nX-Gmail-Labels: Trash\n"),
                               message(3, "X-GM-THRID: 2\nX-Gmail-Labels: Spam,Unread\n")}));
  auto report = run({file});
  EXPECT_EQ(report.imported, 3u);
  EXPECT_EQ(report.files[0].format, Format::Takeout);

  auto all_mail = data.folder(account, "All Mail");
  auto trash = data.folder(account, "Trash");
  auto spam = data.folder(account, "Spam");
  ASSERT_TRUE(all_mail && trash && spam);
  EXPECT_EQ(all_mail->special_use, std::optional<std::string>("all"));
  EXPECT_EQ(trash->special_use, std::optional<std::string>("trash"));
  EXPECT_EQ(spam->special_use, std::optional<std::string>("junk"));

  auto stored = data.idx->stored_messages(account).value();
  ASSERT_EQ(stored.size(), 3u);
  const auto& first = stored[0];
  // The expected bytes are message(1) without the extra headers, so both were cut before storing.
  // This is what lets two exports with different labels be recognised as the same message.
  EXPECT_EQ(data.store->read({first.mbox_path, first.mbox_offset, first.mbox_length, first.sha256}).value(),
            message(1));
  auto locations = data.idx->locations(first.id).value();
  ASSERT_EQ(locations.size(), 1u);
  EXPECT_EQ(locations[0].folder_id, all_mail->id);
  EXPECT_EQ(locations[0].flags, std::vector<std::string>{"\\Seen"});
  ASSERT_TRUE(locations[0].gmail_labels.has_value());
  // Work creates no location of its own here, so the label text kept on the location is where it
  // survives.
  EXPECT_NE(locations[0].gmail_labels->find("Work"), std::string::npos) << *locations[0].gmail_labels;
}

// Without their added headers the two entries are the same bytes, so the second is a duplicate.
// Its label leads to Trash, where the message has no location yet, so one is added instead of the
// first being changed.
TEST_F(ImportTest, SameMessageInTwoTakeoutFoldersIsStoredOnceWithTwoLocations) {
  auto file = data.write("takeout.mbox", mbox_of({message(1, "X-GM-THRID: 1\nX-Gmail-Labels: Inbox\n"),
                                               message(1, "X-GM-THRID: 1\nX-Gmail-Labels: Trash\n")}));
  auto report = run({file});
  EXPECT_EQ(report.imported, 1u);
  EXPECT_EQ(report.duplicates, 1u);
  EXPECT_EQ(report.locations_added, 1u);
  auto stored = data.idx->stored_messages(account).value();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(data.idx->locations(stored[0].id).value().size(), 2u);
  EXPECT_EQ(data.archive_bytes(), data.indexed_record_bytes(account));
}

// Six entries go in, two are stored (the undated one and message 5) and four are refused, each for
// a different reason.
TEST_F(ImportTest, RefusedEntriesAreCountedListedAndMakeThePartialStatus) {
  const std::string undated = "From: a@example.org\nSubject: no date\n\nbody\n";
  // The body alone is 4000 bytes, well over the limit of 1000 set on the importer below.
  const std::string too_large = message(4, "", std::string(4000, 'x'));
  std::string bytes;
  // Neither the headers nor this separator line carries a date, so there is nothing to date the
  // message by.
  bytes += "From someone\n" + undated + "\n";                    // undated: 1970
  bytes += std::string(kFromLine) + "   \n\n";                   // empty
  bytes += std::string(kFromLine) + "just some words\n\n";       // not a message
  bytes += std::string(kFromLine) + too_large + "\n";            // too large
  bytes += std::string(kFromLine) + message(5);
  // The data ends inside the headers: no blank line follows them, not even a line end.
  bytes += std::string(kFromLine) + "From: x@example.org\nSubject: cut";  // truncated last entry
  auto file = data.write("Mixed.mbox", bytes);
  auto importer = data.importer();
  importer.max_message_bytes = 1000;
  auto report = run(importer, {file});

  // Refused entries lower the status to Partial but do not stop the file, which still counts as
  // complete further down.
  EXPECT_EQ(report.status, index::RunStatus::Partial);
  EXPECT_EQ(report.messages, 6u);
  EXPECT_EQ(report.imported, 2u);
  // An undated message is counted here and also among the imported ones. A missing date is not a
  // reason for refusal.
  EXPECT_EQ(report.undated, 1u);
  EXPECT_EQ(report.unparseable, 4u);
  EXPECT_EQ(report.files[0].unparseable, 4u);
  EXPECT_EQ(report.unparseable_by_reason,
            (std::map<Reason, std::uint64_t>{{Reason::Empty, 1}, {Reason::NotAMessage, 1},
                                             {Reason::Truncated, 1}, {Reason::TooLarge, 1}}));
  ASSERT_EQ(report.unparseable_list.size(), 4u);
  EXPECT_EQ(report.unparseable_list[0].reason, Reason::Empty);
  // Offsets count from the start of the file and point at the separator line. The first entry
  // begins with "From someone", so the first kFromLine in the bytes opens the second entry, the
  // empty one.
  EXPECT_EQ(report.unparseable_list[0].offset, bytes.find(kFromLine));
  EXPECT_EQ(report.unparseable_list[3].reason, Reason::Truncated);
  EXPECT_EQ(report.unparseable_list[3].offset, bytes.rfind(kFromLine));
  EXPECT_TRUE(report.files[0].complete);

  auto stored = data.idx->stored_messages(account).value();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_TRUE(stored[0].mbox_path.ends_with("/1970/1970-01.mbox")) << stored[0].mbox_path;
}

TEST_F(ImportTest, DateOutsideYearsOneToNineThousandNineHundredNinetyNineIsRefused) {
  // The position is found in one copy of the message and used on another, which works because
  // message(1) gives the same text each time. The separator "From nobody" has no date, so the
  // header with year 0000 is the one source. Unlike a missing date, an impossible one is refused.
  auto file = data.write("Old.mbox", "From nobody\n" + message(1).replace(message(1).find("2024"), 4, "0000") +
                                         "\n" + mbox_of({message(2)}));
  auto report = run({file});
  EXPECT_EQ(report.unparseable_by_reason, (std::map<Reason, std::uint64_t>{{Reason::BadDate, 1}}));
  EXPECT_EQ(report.imported, 1u);
}

TEST_F(ImportTest, OnlyTheFirstThousandRefusedEntriesAreListed) {
  std::string bytes;
  // A separator followed directly by a blank line is an entry without content, the shortest way to
  // get a refusal.
  for (int i = 0; i < 1005; ++i) bytes += std::string(kFromLine) + "\n";
  auto report = run({data.write("Empty.mbox", bytes)});
  EXPECT_EQ(report.unparseable, 1005u);
  EXPECT_EQ(report.unparseable_by_reason[Reason::Empty], 1005u);
  // The counters go on to 1005 while the list stops at 1000, so a badly damaged file cannot make
  // the report grow without limit.
  EXPECT_EQ(report.unparseable_list.size(), 1000u);
}

// Without a separator there is no entry to tell a format from, so the format stays empty. The file
// was still read to its end, so its checkpoint is "done" like that of any finished file.
TEST_F(ImportTest, FileWithoutEntriesIsCompleteWithoutFormat) {
  auto file = data.write("Nothing.mbox", "no separator here\n");
  auto report = run({file});
  ASSERT_EQ(report.files.size(), 1u);
  EXPECT_EQ(report.messages, 0u);
  EXPECT_TRUE(report.files[0].complete);
  EXPECT_EQ(report.files[0].format, std::nullopt);
  EXPECT_EQ(checkpoint(file), "done");
}

TEST_F(ImportTest, UnreadableFileIsReportedAndTheNextOneImported) {
  // Built by hand instead of through data.write, so nothing exists at this path and the size is
  // just a claim.
  mbox::discover::MboxFile missing{data.dir.path / "input" / "gone.mbox", "Gone", 100};
  auto good = data.write("Inbox.mbox", mbox_of({message(1)}));
  auto report = run({missing, good});
  ASSERT_EQ(report.files.size(), 2u);
  EXPECT_EQ(report.files[0].error, std::optional<std::string>("read error: NotFound"));
  EXPECT_FALSE(report.files[0].complete);
  EXPECT_TRUE(report.files[1].complete);
  EXPECT_EQ(report.imported, 1u);
  EXPECT_EQ(report.status, index::RunStatus::Partial);
  // No checkpoint is left for a file that could not be read, so a later import will try it again
  // rather than skip it.
  EXPECT_EQ(checkpoint(missing), "<none>");
}

TEST_F(ImportTest, ValidCheckpointResumesAtItsOffsetAndAnInvalidOneIsIgnored) {
  // This is the first entry exactly as it lies in the file, so its length is also the offset at
  // which the entry of message 2 begins.
  const std::string first = std::string(kFromLine) + message(1) + "\n";
  auto file = data.write("Inbox.mbox", first + mbox_of({message(2), message(3)}));

  // A valid checkpoint has three fields, the first being the offset and the last the format, with
  // "-" where none is recorded. The run starts behind message 1, which has not been imported, so 2
  // messages are read and the format is detected from the rest.
  ASSERT_TRUE(data.idx->set_meta(checkpoint_key(account, file), fmt::format("{} 0 -", first.size())).has_value());
  auto resumed = run({file});
  EXPECT_EQ(resumed.messages, 2u);
  EXPECT_EQ(resumed.imported, 2u);
  EXPECT_EQ(resumed.bytes_read, file.size - first.size());
  EXPECT_EQ(resumed.files[0].format, Format::Plain);
  EXPECT_EQ(checkpoint(file), "done");

  // The third field is missing, so the whole value is ignored and reading starts at offset 0.
  // Message 1, passed over by the resumed run, is now stored, and the other two are duplicates: 1
  // + 2 = 3.
  ASSERT_TRUE(data.idx->set_meta(checkpoint_key(account, file), fmt::format("{} 0", first.size())).has_value());
  auto restarted = run({file});
  EXPECT_EQ(restarted.messages, 3u);
  EXPECT_EQ(restarted.imported, 1u);
  EXPECT_EQ(restarted.duplicates, 2u);
}

// Requests a stop once the import has committed a given number of batches.
class StopAfterBatches : public log::Receiver {
 public:
  // Receives log messages from here until it is destroyed, so it has to exist before the import
  // starts. It keeps a reference to source, which must outlive it.
  StopAfterBatches(std::stop_source& source, int batches) : source_(source), left_(batches) {
    log::set_receiver(this);
  }
  // Without this the log would keep a pointer to a destroyed object. The receiver is set to none,
  // not to one that may have been there before.
  ~StopAfterBatches() override { log::set_receiver(nullptr); }
  // Accepts every level, so the message about a batch arrives at whatever level the importer logs
  // it.
  bool enabled(log::Level, std::string_view) const noexcept override { return true; }
  void receive(log::Level, std::string_view, std::string_view message, std::span<const log::Field>) noexcept override {
    // The match is on the exact log text, so rewording it in the importer would leave the stop
    // unrequested. Other messages do not reach the decrement. With 4 batches the counter hits 0 at
    // the fourth commit, and later commits take it below 0 without a second request.
    if (message == "import batch committed" && --left_ == 0) source_.request_stop();
  }

 private:
  std::stop_source& source_;
  // Atomic so that the count holds even when messages are logged from more than one thread.
  std::atomic<int> left_;
};

// Every batch adds a full-text segment; the import's end merges the ones
// its commits left, so a search after it reads few of them.
TEST_F(ImportTest, ImportEndsWithTheFullTextSegmentsOfItsBatchesMerged) {
  std::vector<std::string> messages;
  for (int n = 1; n <= 30; ++n) messages.push_back(message(n));
  auto file = data.write("Many.mbox", mbox_of(messages));
  auto importer = data.importer();
  // One message per batch gives at least thirty commits, enough for a missing merge to show in the
  // number of segments.
  importer.batch_messages = 1;
  auto report = run(importer, {file});
  EXPECT_EQ(report.imported, 30u);
  // The words are pasted into the SQL text between single quotes, so they must not contain one.
  const auto matches = [&](const std::string& words) {
    return raw_index::number(data.index_file(),
                             ("SELECT count(*) FROM messages_fts WHERE messages_fts MATCH '" + words + "'").c_str());
  };
  EXPECT_LE(raw_index::number(data.index_file(), raw_index::kFullTextSegments), 2);  // 15 without the merge
  // The merge must lose nothing: a word found in all thirty messages and one found in a single
  // message both keep their counts.
  EXPECT_EQ(matches("body"), 30);
  EXPECT_EQ(matches("sender17"), 1);
}

TEST_F(ImportTest, StopDuringTheSecondFileKeepsWhatWasCommitted) {
  auto one = data.write("One.mbox", mbox_of({message(1), message(2)}));
  auto two = data.write("Two.mbox", mbox_of({message(3), message(4), message(5)}));
  auto three = data.write("Three.mbox", mbox_of({message(6)}));
  // Declared ahead of the stopper, which refers to it, so that it is destroyed after it.
  std::stop_source source;
  auto importer = data.importer();
  importer.batch_messages = 1;
  importer.stop = source.get_token();
  // File one: two batches and its final flush; file two: stop after its first batch.
  StopAfterBatches stopper(source, 4);
  auto report = run(importer, {one, two, three});

  EXPECT_TRUE(report.cancelled);
  EXPECT_EQ(report.status, index::RunStatus::Stopped);
  // The third file was not begun, so it has no entry in the report at all, rather than an
  // incomplete one.
  ASSERT_EQ(report.files.size(), 2u);
  EXPECT_TRUE(report.files[0].complete);
  EXPECT_FALSE(report.files[1].complete);
  EXPECT_EQ(report.files[1].messages, 1u);
  // Two messages from the first file and one from the second had been committed when the stop took
  // effect.
  EXPECT_EQ(report.imported, 3u);
  EXPECT_EQ(data.messages(account), 3u);
  EXPECT_EQ(data.idx->last_run(account, index::RunKind::Import).value()->status, "stopped");

  // Message 3 is the first entry of Two.mbox, so the length of its entry is the offset where
  // message 4 begins and where the next import has to go on.
  const std::string first_entry = std::string(kFromLine) + message(3) + "\n";
  EXPECT_EQ(checkpoint(two), fmt::format("{} 0 plain", first_entry.size()));
  EXPECT_EQ(checkpoint(three), "<none>");

  // The next import continues the second file where it stopped.
  auto rest = run({one, two, three});
  EXPECT_TRUE(rest.files[0].already_imported);
  EXPECT_EQ(rest.files[1].messages, 2u);
  // Messages 4 and 5 come from the second file and 6 from the third. There are no duplicates,
  // because the checkpoint's offset lies exactly behind what had been committed.
  EXPECT_EQ(rest.imported, 3u);
  EXPECT_EQ(rest.duplicates, 0u);
  EXPECT_EQ(data.messages(account), 6u);
}

TEST_F(ImportTest, FolderOutOfUidsRefusesEntriesInsteadOfWrapping) {
  auto first = data.write("Inbox.mbox", mbox_of({message(1)}));
  ASSERT_EQ(run({first}).imported, 1u);
  auto inbox = data.folder(account, "Inbox").value();
  // UIDs are 32-bit numbers with 4294967295 as the largest, so this leaves exactly one. Setting it
  // in the table replaces an import of billions of messages.
  data.raw_sql(fmt::format("UPDATE folders SET last_uid = 4294967294 WHERE id = {}", inbox.id));
  const auto original = data.idx->message_by_sha(account, store::sha256(message(1))).value().value();

  // A Status header is part of the stored bytes, so this variant of message 1 differs from the one
  // already archived. It counts as a new message and needs a UID of its own.
  auto more = data.write("more/Inbox.mbox", mbox_of({message(2), message(3), message(1, "Status: RO\n")}));
  auto report = run({more});
  EXPECT_EQ(report.imported, 1u);
  EXPECT_EQ(report.status, index::RunStatus::Partial);
  ASSERT_EQ(report.files.size(), 1u);
  EXPECT_EQ(report.files[0].error, std::optional<std::string>("no UID left in the folder: entries not imported"));
  EXPECT_FALSE(report.files[0].complete);

  // UID 4294967295 went to message 2; message 3 and the variant of message
  // 1 found no UID, and the location of message 1 at UID 1 is untouched.
  EXPECT_EQ(data.idx->live_uids(inbox.id, 1).value(), (std::set<std::uint32_t>{1, 4294967295u}));
  auto locations = data.idx->locations(original).value();
  ASSERT_EQ(locations.size(), 1u);
  EXPECT_EQ(locations[0].uid, 1u);
  EXPECT_EQ(data.messages(account), 2u);
  // A message that got no UID must not stay behind as a row without a location, and the comparison
  // below shows the same for its bytes in the archive.
  EXPECT_EQ(data.idx->message_by_sha(account, store::sha256(message(3))).value(), std::nullopt);
  EXPECT_EQ(data.archive_bytes(), data.indexed_record_bytes(account));
}

}  // namespace

namespace {

using namespace tolm::importer;
using namespace tolm::importer::testing_support;

// The largest allowed size is inclusive. One entry of exactly that size, one a byte longer and an
// ordinary one share a file, so the test also shows that reading finds the next separator after an
// entry that is too large.
TEST(ImportLimit, EntryOfExactlyTheLargestSizeIsReadAndOneByteMoreIsTooLarge) {
  DataDir data;
  const auto account = data.offline_account();
  const std::string base = message(1, "", "x");
  // The base has a body of one character. A body of 101 adds 100 bytes, which is exactly the
  // limit, and a body of 102 exceeds it by one.
  const std::size_t limit = base.size() + 100;
  const std::string exact = message(1, "", std::string(101, 'x'));
  const std::string over = message(2, "", std::string(102, 'x'));
  ASSERT_EQ(exact.size(), limit);
  // Checks the test's own arithmetic: it holds as long as messages 1 and 2 are equally long apart
  // from their bodies.
  ASSERT_EQ(over.size(), limit + 1);
  auto importer = data.importer();
  importer.max_message_bytes = limit;
  auto report = importer.run(account, {data.write("Inbox.mbox", mbox_of({exact, over, message(3)}))});
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->imported, 2u);
  EXPECT_EQ(report->unparseable_by_reason, (std::map<Reason, std::uint64_t>{{Reason::TooLarge, 1}}));
  ASSERT_EQ(report->unparseable_list.size(), 1u);
  // The refused entry begins behind the first one, that is, after its separator line, its bytes
  // and one closing newline.
  EXPECT_EQ(report->unparseable_list[0].offset, kFromLine.size() + exact.size() + 1);
}

}  // namespace
