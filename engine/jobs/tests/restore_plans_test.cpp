// Restore requests and plans: checking a request, the planner's helpers,
// folder naming, single-folder plans and keep-folders plans (ordinary and
// Gmail destinations), and how many sessions a server is restored over.
#include <gtest/gtest.h>

#include "jobs/restore/keep/label_task.h"
#include "jobs/restore/restorer.h"
#include "jobs/restore/session_count.h"
#include "restore_fixture.h"

namespace tolm::restore {
namespace {

using test::Archived;
using test::at;
using test::sample_message;

// Each test archives messages into the folders recorded by SetUp(), builds a request with
// request(), and asks a Restorer for its plans against the folder list from listed(). The tests
// stop at the plans: the Restorer gets a null pointer as its third argument, so planning has to
// work without it. What a plan holds depends on which archived messages gone() has marked as
// vanished.
class Plans : public ::testing::Test {
 protected:
  void SetUp() override {
    account = data.add_account("source");
    other_account = data.add_account("other");
    inbox = data.add_folder(account, "INBOX");
    work = data.add_folder(account, "Work");
    trash = data.add_folder(account, "Trash", "trash");
  }

  // Fills in a fixed destination so that tests can spell out the expected names. The selection
  // stays at its default, under which a message still live on the server is counted but is no
  // candidate.
  RestoreRequest request(std::vector<std::int64_t> folders, Layout layout = Layout::SingleFolder) {
    RestoreRequest r;
    r.account_id = account;
    r.folder_ids = std::move(folders);
    r.to_folder = "Restaurado Tolm 2025-03-07";
    r.layout = layout;
    return r;
  }

  // The target server's folder list. Passing nullopt gives a server without hierarchy, where names
  // are joined with " - " instead. The Important folder carries its special use because
  // keep-folders plans for Gmail look up the real name of that folder.
  std::vector<imap::RemoteFolder> listed(std::optional<std::string> delimiter = std::string("/")) {
    std::vector<imap::RemoteFolder> out;
    for (const char* name : {"INBOX", "Sent", "[Gmail]/Important"}) {
      imap::RemoteFolder folder{name, name, delimiter, imap::SpecialUse::None, true};
      if (std::string_view(name) == "[Gmail]/Important") folder.special_use = imap::SpecialUse::Important;
      out.push_back(folder);
    }
    return out;
  }

  // Marks one archived message as deleted on the server. The 1 is the same value the tests pass to
  // archive(). The day matters when a message left several folders: the folder it left last is
  // taken as its home.
  void gone(std::int64_t folder, std::uint32_t uid, int day = 10) {
    data.idx->mark_vanished(folder, 1, {uid}, at(day)).value();
  }

  test::BackedUp data;
  test::Mailboxes server;
  RestoreOptions options;
  std::int64_t account = 0, other_account = 0, inbox = 0, work = 0, trash = 0;
};

TEST_F(Plans, RequestsAreRefusedBeforeAnythingIsWritten) {
  // Only for requests that must be refused: it takes the error without checking that there is one.
  const auto message_of = [&](RestoreRequest r) { return validate(*data.idx, r).error().message(); };
  auto r = request({inbox});
  EXPECT_TRUE(validate(*data.idx, r).has_value());
  r.to_folder = "My Restore";
  EXPECT_TRUE(validate(*data.idx, r).has_value());
  // Spaces at either end, an empty name and control characters are refused. C2 85 is the UTF-8
  // form of the control character U+0085, so a check that looks only at single bytes below 0x20
  // would let it through.
  for (std::string bad : {" R", "R ", "", "R\tX", "R\xC2\x85X", "R\xC2\x85"}) {
    r.to_folder = bad;
    EXPECT_EQ(message_of(r), "invalid destination folder name") << bad;
  }
  EXPECT_EQ(message_of(request({})), "nothing to restore from: no source folder given");
  r = request({inbox});
  // An empty list is not the same as no list: without one the restore is not limited to given
  // messages, while an empty one is an error.
  r.message_ids = std::vector<std::int64_t>{};
  EXPECT_EQ(message_of(r), "no message given to restore");
  // The limit counts entries, not distinct ids, so 10000 copies of the same id just pass and one
  // more fails. Nothing was archived in this test, so validate() does not look the messages up
  // either.
  r.message_ids = std::vector<std::int64_t>(10000, 1);
  EXPECT_TRUE(validate(*data.idx, r).has_value());
  r.message_ids->push_back(1);
  EXPECT_EQ(message_of(r), "too many messages in one restore (at most 10000)");
  // One folder of another account refuses the whole request, even next to a valid one, and with a
  // different message than an id that does not exist at all.
  const auto foreign = data.add_folder(other_account, "INBOX");
  EXPECT_EQ(message_of(request({inbox, foreign})), "not found: folder of this account");
  EXPECT_EQ(message_of(request({999})), "not found: folder");
}

TEST_F(Plans, PlannerHelpers) {
  const auto ids = data.archive(account, inbox, 1, {{sample_message(1), 1}, {sample_message(2), 2}});
  const auto work_ids = data.archive(account, work, 1, {{sample_message(3), 1}});
  data.archive(account, trash, 1, {{sample_message(4), 1}});
  data.add_folder(account, "Empty");

  // Trash joins only when the first flag is set. "Empty" appears in neither result because it
  // holds no messages.
  EXPECT_EQ(all_folders(*data.idx, account, false, false).value().folder_ids, (std::vector{inbox, work}));
  EXPECT_EQ(all_folders(*data.idx, account, true, false).value().folder_ids, (std::vector{inbox, work, trash}));

  // Folders come in the order in which the messages first lead to them, each once: the Work
  // message is named first, so Work precedes INBOX, and the repeated ids[0] adds nothing.
  EXPECT_EQ(folders_of_messages(*data.idx, account, {work_ids[0], ids[0], ids[1], ids[0]}).value(),
            (std::vector{work, inbox}));
  // A single unknown id fails the whole call; the folder of the known message is not returned on
  // its own.
  EXPECT_EQ(folders_of_messages(*data.idx, account, {ids[0], 999}).error().message(),
            "not found: backed-up message of this account");
  EXPECT_EQ(folders_of_messages(*data.idx, account, {}).error().message(), "no message given to restore");

  using namespace std::chrono;
  // The late hour checks that the time of day is cut off and does not push the date to the 8th.
  EXPECT_EQ(default_destination(sys_days{year{2025} / 3 / 7} + hours{23}), "Restaurado Tolm 2025-03-07");

  auto r = request({inbox, work});
  // null stands for "not limited". Once message ids are given, the text carries their number, not
  // the ids.
  EXPECT_EQ(scope_text(r), R"({"folders":2,"messages":null,"month":null})");
  r.message_ids = std::vector<std::int64_t>{ids[0]};
  r.month = "2024-03";
  EXPECT_EQ(scope_text(r), R"({"folders":2,"messages":1,"month":"2024-03"})");
}

// A source folder's name, read the way its own server (or the import) wrote
// it, placed below the restore folder with the target's delimiter.
TEST(FolderNaming, SourceLevelsArePlacedWithTheTargetsDelimiter) {
  const std::optional<std::string> slash = std::string("/");
  const std::optional<std::string> dot = std::string(".");
  const std::optional<std::string> flat;
  struct Case {
    const char* what;
    std::string name;
    SourceNaming source;
    std::optional<std::string> target;
    std::string expected;
  };
  const SourceNaming courier{dot, "INBOX."};
  const SourceNaming cyrus{slash, ""};
  // Splitting "//" leaves nothing but empty levels, so the whole name is kept as one level rather
  // than none. A delimiter of the target found inside a level becomes "_", as it would otherwise
  // create a level the source never had.
  const std::vector<Case> cases = {
      {"'/' to '.'", "Projects/2023/Q4", cyrus, dot, "R.Projects.2023.Q4"},
      {"'.' to '/', namespace prefix off", "INBOX.Projects.2023.Q4", courier, slash, "R/Projects/2023/Q4"},
      {"same delimiter", "Projects/2023", cyrus, slash, "R/Projects/2023"},
      {"same server with a prefix", "INBOX.Archive", courier, dot, "R.Archive"},
      {"INBOX stays INBOX", "INBOX", courier, dot, "R.INBOX"},
      {"another namespace keeps its levels", "shared.team", courier, slash, "R/shared/team"},
      {"non-ASCII levels", "Reisen/日本", cyrus, dot, "R.Reisen.日本"},
      {"a '.' inside a level going to '.'", "Releases/v1.2", cyrus, dot, "R.Releases.v1_2"},
      {"a '/' inside a level going to '/'", "INBOX.a/b.c", courier, slash, "R/a_b/c"},
      {"empty levels left out", "/Projects//2023/", cyrus, dot, "R.Projects.2023"},
      {"only delimiters: one level", "//", cyrus, dot, "R.//"},
      {"a flat source name is one level", "a.b/c", SourceNaming{flat, ""}, dot, "R.a_b/c"},
      {"a flat target", "Projects/2023", cyrus, flat, "R - Projects/2023"},
      {"a flat target from '.'", "INBOX.Projects.2023", courier, flat, "R - Projects/2023"},
  };
  // For "INBOX.a/b.c" the prefix "INBOX." comes off, the rest splits at "." into "a/b" and "c",
  // and the "/" inside the first level is replaced before joining: "R/a_b/c". On a flat target the
  // levels keep "/" between them and follow "R - ".
  for (const Case& c : cases) {
    EXPECT_EQ(place("R", folder_levels(c.name, c.source), c.target), c.expected) << c.what;
  }
  // With an empty parent the result has no leading delimiter. Names typed by a person split at "/"
  // only, so the "." in "v1.2" belongs to the level and is replaced for a target that uses "."
  // itself.
  EXPECT_EQ(place("", person_levels("Old/Trash"), dot), "Old.Trash");
  EXPECT_EQ(place("R", person_levels("v1.2"), dot), "R.v1_2");

  // Both Gmail container levels are removed from the front, one after the other. A name that
  // consists of nothing else, as in the next case, keeps its level, so there is still something to
  // name the folder by.
  std::vector<std::string> gmail = folder_levels("[Gmail]/[Google Mail]/X", cyrus);
  strip_gmail_levels(gmail);
  EXPECT_EQ(gmail, std::vector<std::string>{"X"});
  gmail = folder_levels("[Gmail]", cyrus);
  strip_gmail_levels(gmail);
  EXPECT_EQ(gmail, std::vector<std::string>{"[Gmail]"});

  // INBOX stands second on purpose: its delimiter has to win over that of the folder listed first.
  // Only when INBOX is missing does another folder decide, and an empty list gives no delimiter.
  std::vector<imap::RemoteFolder> folders = {{"Archive", "Archive", std::string("."), imap::SpecialUse::None, true},
                                             {"inbox", "INBOX", std::string("/"), imap::SpecialUse::None, true}};
  EXPECT_EQ(delimiter_of(folders), "/");
  folders.pop_back();
  EXPECT_EQ(delimiter_of(folders), ".");
  EXPECT_EQ(delimiter_of({}), std::nullopt);
}

// What the index recorded decides how a source name is read.
TEST(FolderNaming, TheSourcesDelimiterAndPrefixComeFromTheIndex) {
  const std::optional<std::string> dot = std::string(".");
  index::Account imap_account;
  imap_account.provider = "imap";
  index::Account courier = imap_account;
  courier.personal_prefix = "INBOX.";
  index::Account offline;
  offline.provider = "mbox";
  index::Folder recorded;
  recorded.delimiter = ".";
  // A recorded empty delimiter means the server named none, so the source name is a single level.
  // It must stay distinct from a delimiter that was never recorded, which falls back to the
  // target's reading.
  index::Folder flat;
  flat.delimiter = "";
  const index::Folder unrecorded;
  struct Case {
    const char* what;
    index::Account account;
    index::Folder folder;
    SourceNaming expected;
  };
  index::Account no_prefix = imap_account;
  no_prefix.personal_prefix = "";
  const std::vector<Case> cases = {
      {"recorded, with the account's prefix", courier, recorded, {dot, "INBOX."}},
      {"recorded: no prefix", no_prefix, recorded, {dot, ""}},
      {"a server that named no delimiter", no_prefix, flat, {std::nullopt, ""}},
      {"an import names levels with '/' and has no namespace", offline, unrecorded, {std::string("/"), ""}},
      {"never recorded: read as the target reads it", imap_account, unrecorded, {std::string("/"), "Mail/"}},
  };
  // The last two arguments are the target's delimiter and prefix, used only as the fallback.
  // "Mail/" occurs in no account here, so a case that falls back by mistake shows it in the
  // prefix.
  for (const Case& c : cases) {
    EXPECT_EQ(source_naming(c.account, c.folder, std::string("/"), "Mail/"), c.expected) << c.what;
  }
}

TEST_F(Plans, SingleFolderPlansApplySelectionAndSubfolders) {
  const auto inbox_ids = data.archive(account, inbox, 1, {{sample_message(1), 1}, {sample_message(2), 2}});
  data.archive(account, work, 1, {{sample_message(3), 1}});
  gone(inbox, 2);  // deleted on the server: restored under "missing"

  test::FakeAccount session(server);
  auto r = request({inbox, work});
  Restorer restorer(true, *data.idx, nullptr, {&session}, r, options, std::nullopt, {});
  auto plans = restorer.plans(listed()).value();
  ASSERT_EQ(plans.size(), 2u);
  EXPECT_EQ(plans[0].destination, "Restaurado Tolm 2025-03-07/INBOX");
  EXPECT_EQ(plans[1].destination, "Restaurado Tolm 2025-03-07/Work");
  // Message 1 is still live and therefore only counted, leaving message 2 as the candidate. Work
  // has nothing to restore but keeps its plan, so that its count is reported.
  ASSERT_EQ(plans[0].candidates.size(), 1u);
  EXPECT_EQ(plans[0].candidates[0].message.id, inbox_ids[1]);
  EXPECT_EQ(plans[0].still_on_server, 1u);
  EXPECT_EQ(plans[1].still_on_server, 1u);

  // Selection::All also takes messages that are still on the server, so both INBOX messages become
  // candidates.
  r.selection = Selection::All;
  Restorer all(true, *data.idx, nullptr, {&session}, r, options, std::nullopt, {});
  plans = all.plans(listed(std::nullopt)).value();
  EXPECT_EQ(plans[0].destination, "Restaurado Tolm 2025-03-07 - INBOX");
  EXPECT_EQ(plans[0].candidates.size(), 2u);

  // One source folder: the restore folder itself.
  r = request({work});
  Restorer single(true, *data.idx, nullptr, {&session}, r, options, std::nullopt, {});
  EXPECT_EQ(single.plans(listed()).value()[0].destination, r.to_folder);

  // A destination that is a source folder refuses the whole restore.
  r = request({inbox, work});
  r.to_folder = "Work";
  // With several source folders, INBOX is restored to "Work/INBOX". Making that very folder a
  // source as well creates a clash with a name that is only built during planning, not just with
  // the name in the request.
  data.add_folder(account, "Work/INBOX");
  r.folder_ids.push_back(data.idx->folder_by_name(account, "Work/INBOX").value().value());
  Restorer clash(true, *data.idx, nullptr, {&session}, r, options, std::nullopt, {});
  EXPECT_EQ(clash.plans(listed()).error().message(), "the destination folder is one of the folders being restored");
}

TEST_F(Plans, SingleFolderByMessageTakesEachFromItsHomeAndGmailSkipsTrash) {
  const auto inbox_ids = data.archive(account, inbox, 1, {{sample_message(1), 1}, {sample_message(2), 2}});
  const auto work_ids = data.archive(account, work, 1, {{sample_message(3), 1}});
  // Message 1 also lies in Trash on the server.
  data.archive(account, trash, 1, {{sample_message(1), 9}});

  test::FakeAccount gmail(server, imap::ServerCaps{.gmail = true});
  auto r = request({inbox, work});
  r.selection = Selection::All;
  r.message_ids = std::vector{inbox_ids[0], inbox_ids[1], work_ids[0]};
  Restorer restorer(true, *data.idx, nullptr, {&gmail}, r, options, std::nullopt, {});
  auto plans = restorer.plans(listed()).value();
  ASSERT_EQ(plans.size(), 2u);
  // When single messages are chosen, they all go straight into the restore folder, with no
  // subfolder per source, although there are still two plans.
  EXPECT_EQ(plans[0].destination, r.to_folder);
  EXPECT_EQ(plans[1].destination, r.to_folder);
  ASSERT_EQ(plans[0].candidates.size(), 1u);
  EXPECT_EQ(plans[0].candidates[0].message.id, inbox_ids[1]);
  EXPECT_EQ(plans[0].still_on_server, 1u);  // live in Trash: still on a Gmail server
  // Live in Work, but a candidate all the same because of Selection::All. Message 1 was left out
  // above only because Gmail has it in Trash.
  ASSERT_EQ(plans[1].candidates.size(), 1u);
}

TEST(MapLabels, SystemLabelsSlashesControlsAndDuplicates) {
  SystemLabelNames names;
  auto mapped = keep::map_labels({"\\Inbox", "Inbox", "/Work/", "a/b", "tab\there", "del\x7f", "\\All", "\\Trash",
                                  "\\Starred", "\\IMPORTANT", "\\Draft", "\\", "///"},
                                 names);
  // "\Inbox" and "Inbox" give one label, outer slashes are trimmed, and "\Draft" becomes "Drafts".
  // Labels with control characters, "\All", "\Trash" and those with nothing left after trimming
  // are dropped. "\Starred" and "\IMPORTANT" become marks instead of labels, the latter in spite
  // of its capitals.
  EXPECT_EQ(mapped.labels, (std::vector<std::string>{"Inbox", "Work", "a/b", "Drafts"}));
  EXPECT_TRUE(mapped.starred);
  EXPECT_TRUE(mapped.important);
  EXPECT_EQ(keep::map_labels({"\\All"}, names), keep::MappedLabels{});
}

TEST_F(Plans, KeepFoldersOnAnOrdinaryServerPlansEveryHome) {
  // Message 1 is live in INBOX and Work; message 2 left INBOX and Work, Work last.
  const auto ids = data.archive(account, inbox, 1, {{sample_message(1), 1}, {sample_message(2), 2}});
  data.archive(account, work, 1, {{sample_message(1), 1}, {sample_message(2), 2}});
  data.archive(account, trash, 1, {{sample_message(3), 1}});
  gone(inbox, 2, 10);
  gone(work, 2, 11);

  test::FakeAccount session(server);
  auto r = request({inbox, work, trash}, Layout::KeepFolders);
  r.selection = Selection::All;
  // The folder recorded as trash takes its name from here, so the third plan ends in "Bin" and not
  // in the source name "Trash".
  r.label_names.trash = "Bin";
  Restorer restorer(true, *data.idx, nullptr, {&session}, r, options, std::nullopt, {});
  auto [plans, tasks] = restorer.keep_plans(listed()).value();
  EXPECT_TRUE(tasks.empty());
  ASSERT_EQ(plans.size(), 3u);
  EXPECT_EQ(plans[0].destination, "Restaurado Tolm 2025-03-07/INBOX");
  EXPECT_EQ(plans[1].destination, "Restaurado Tolm 2025-03-07/Work");
  EXPECT_EQ(plans[2].destination, "Restaurado Tolm 2025-03-07/Bin");
  // Four copies come from three messages: message 1 is live in two folders and is planned in both,
  // while message 2 is gone from both and is planned once, in Work, which it left on day 11, after
  // INBOX on day 10.
  ASSERT_EQ(plans[0].candidates.size(), 1u);
  EXPECT_EQ(plans[0].candidates[0].message.id, ids[0]);
  ASSERT_EQ(plans[1].candidates.size(), 2u);  // message 1, and message 2 from where it went last
  EXPECT_EQ(plans[1].candidates[1].message.id, ids[1]);
  EXPECT_EQ(plans[2].candidates.size(), 1u);
}

TEST_F(Plans, KeepFoldersOnGmailPlansOneCopyPerMessageWithLabelTasks) {
  const auto all_mail = data.add_folder(account, "[Gmail]/All Mail", "all");
  // Covers the mapping of flags and labels together: "\draft" is not carried over to the copy,
  // "\Starred" turns into the flag \Flagged, and the remaining labels name folders.
  Archived labelled{sample_message(1), 1, {"\\Seen", "\\draft"}, at(1),
                    std::vector<std::string>{"\\Inbox", "Work", "\\Starred", "\\Important"}};
  Archived nothing{sample_message(2), 2, {}, at(2), std::vector<std::string>{"\\All"}};
  Archived starred{sample_message(3), 3, {}, at(3), std::vector<std::string>{"\\Starred"}};
  Archived in_trash{sample_message(4), 4, {}, at(4), std::vector<std::string>{}};
  const auto ids = data.archive(account, all_mail, 1, {labelled, nothing, starred, in_trash});
  data.archive(account, trash, 1, {{sample_message(4), 7}});

  test::FakeAccount gmail(server, imap::ServerCaps{.gmail = true});
  auto r = request({all_mail}, Layout::KeepFolders);
  r.selection = Selection::All;
  Restorer restorer(true, *data.idx, nullptr, {&gmail}, r, options, std::nullopt, {});
  auto [plans, tasks] = restorer.keep_plans(listed()).value();
  // Each message is planned for one folder only, that of its first mapped label or, without any,
  // the restore folder itself. Further labels are left to the label tasks.
  ASSERT_EQ(plans.size(), 2u);
  const std::string to = r.to_folder;
  EXPECT_EQ(plans[0].destination, to + "/Inbox");
  ASSERT_EQ(plans[0].candidates.size(), 1u);
  EXPECT_EQ(plans[0].candidates[0].flags, (std::vector<std::string>{"\\Seen", "\\Flagged"}));
  EXPECT_EQ(plans[1].destination, to);  // nothing left after mapping, and \Starred alone
  ASSERT_EQ(plans[1].candidates.size(), 2u);
  EXPECT_EQ(plans[1].candidates[1].flags, (std::vector<std::string>{"\\Flagged"}));
  EXPECT_EQ(plans[1].still_on_server, 1u);  // live in Trash
  // Only the first message has more than one place to go. The others have no label left after
  // mapping and need no task.
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].id, ids[0]);
  // The first entry is the folder the copy itself is planned for. Important keeps the name the
  // server listed for that special use and is not placed below the restore folder.
  EXPECT_EQ(tasks[0].all(), (std::vector<std::string>{to + "/Inbox", to + "/Work", "[Gmail]/Important"}));
}

TEST(SessionCount, FollowsTheServerUnlessTheSettingIsGiven) {
  const imap::ServerCaps plain;  // Courier: no LITERAL+, no MULTIAPPEND
  const imap::ServerCaps literal_plus{.literal_plus = true};
  const imap::ServerCaps both{.literal_plus = true, .multiappend = true};  // Dovecot, Cyrus
  const imap::ServerCaps multiappend{.multiappend = true};
  const imap::ServerCaps literal_minus{.literal_minus = true};
  struct Case {
    imap::ServerCaps caps;
    std::optional<std::uint8_t> connections;
    std::size_t expected;
  };
  // Without a setting, LITERAL+ alone brings the count down to one, since an APPEND then need not
  // wait for the server's continuation; LITERAL- or MULTIAPPEND on their own leave it at four. A
  // given setting wins over the capabilities, and 0 is raised to 1 so that there is a session to
  // work with.
  const std::vector<Case> cases = {
      {plain, std::nullopt, 4},         {literal_minus, std::nullopt, 4}, {literal_plus, std::nullopt, 1},
      {both, std::nullopt, 1},          {multiappend, std::nullopt, 4},   {plain, 3, 3},
      {literal_plus, 15, 15},           {multiappend, 2, 2},              {plain, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(session_count(c.caps, c.connections), c.expected)
        << c.caps.debug() << " connections " << (c.connections ? std::to_string(*c.connections) : "none");
  }
}

// The trial driven batch by batch with the seconds each side takes per
// message (times a load that grows by `drift` per batch): which side each
// batch goes over, and the verdict.
TEST(SessionTrial, TimesOneSessionAgainstAllUntilClearOrSteady) {
  using Side = SessionTrial::Side;
  struct Case {
    const char* what;
    // Seconds of elapsed time divided by the messages of the batch. For `spread` that is the time
    // of all sessions together, so a smaller value than `one` means that spreading pays.
    double one, spread;  // seconds per message
    std::uint64_t left;  // messages of the restore after each batch
    double drift;
    std::vector<std::pair<Side, std::size_t>> batches;
    bool spreads;
  };
  const auto one = [](std::size_t n) { return std::pair{Side::One, n}; };
  const auto all = [](std::size_t n) { return std::pair{Side::Spread, n}; };
  // Every batch over all sessions lies between two over one session, which cancels a steadily
  // growing load. With a drift of 0.1 the seven batches run at loads 1.0 to 1.6: those over one
  // session average 1.3 (1.0, 1.2, 1.4, 1.6), and so do the others (1.1, 1.3, 1.5).
  const std::vector<std::pair<Side, std::size_t>> turns = {one(8),  all(32), one(32), all(32),
                                                          one(32), all(32), one(32)};
  // A factor of 1.7 settles it after one batch on each side, while 1.2 and 1.05 take all the turns
  // and only 1.2 pays. Too little left (500 messages at 0.015 s are 7.5 s) ends the trial after
  // the first sample. So does 0.0026 s per message, although 50000 of them still take 130 s.
  const std::vector<Case> cases = {
      {"80 ms away: four sessions clearly faster", 0.165, 0.045, 500, 0, {one(8), all(32)}, true},
      {"20 ms away, a server that makes some APPENDs wait", 0.047, 0.047 / 1.7, 500, 0, {one(8), all(32)}, true},
      {"the rest is not worth a try", 0.015, 0.005, 500, 0, {one(8)}, false},
      {"near and quick, however much is left", 0.0026, 0.001, 50000, 0, {one(8)}, false},
      {"sessions that wait on each other", 0.02, 0.06, 5000, 0, {one(8), all(32)}, false},
      {"a tenth and more faster, told apart", 0.05, 0.05 / 1.2, 5000, 0, turns, true},
      {"too close to pay", 0.05, 0.05 / 1.05, 5000, 0, turns, false},
      {"a fifth faster while the load grows", 0.05, 0.05 / 1.2, 5000, 0.1, turns, true},
      {"as fast while the load grows", 0.05, 0.05, 5000, 0.1, turns, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionTrial trial(32, 32);
    std::vector<std::pair<Side, std::size_t>> seen;
    // Each batch handed out must be recorded before the next is asked for, since the answer
    // depends on it. An empty result means the verdict is reached.
    while (const auto next = trial.next()) {
      // Stops a trial that never decides, which would otherwise loop forever.
      ASSERT_LT(seen.size(), 20u) << "no verdict";
      // `seen` grows only after the batch is recorded, so the first batch runs at load 1.0 and the
      // seventh, with a drift of 0.1, at 1.6.
      const double load = 1.0 + c.drift * static_cast<double>(seen.size());
      const double per = next->side == Side::One ? c.one : c.spread;
      trial.record(*next, next->messages, per * load * static_cast<double>(next->messages), c.left);
      seen.emplace_back(next->side, next->messages);
    }
    EXPECT_EQ(seen, c.batches);
    EXPECT_EQ(trial.spreads(), c.spreads);
  }
}

TEST(SessionTrial, ABatchCutShortByTheEndOfAFolderIsNotCounted) {
  SessionTrial trial(32, 128);
  const auto first = trial.next().value();
  // 3 of 8 messages: the folder ended; the same sample is asked for again.
  trial.record(first, 3, 30.0, 5000);
  // Had the 3 messages in 30 seconds counted, one session would stand at 10 s per message and
  // spreading would look far better than it is. There must be neither a verdict nor a measured
  // time yet.
  EXPECT_FALSE(trial.spreads());
  EXPECT_FALSE(trial.one_seconds_per_message());
  const auto again = trial.next().value();
  EXPECT_EQ(again.side, SessionTrial::Side::One);
  EXPECT_EQ(again.messages, SessionTrial::kFirstSample);
  trial.record(again, 8, 0.8, 5000);
  // An exact comparison of doubles works here because dividing by 8 changes only the exponent: 0.8
  // / 8 is the very double written as 0.1.
  EXPECT_EQ(trial.one_seconds_per_message(), 0.1);
  const auto spread = trial.next().value();
  EXPECT_EQ(spread.side, SessionTrial::Side::Spread);
  // The batch size for all sessions is the constructor's second argument. At 0.1 s per message the
  // 5000 left would take 500 s over one session, enough for the trial to go on to the other side.
  EXPECT_EQ(spread.messages, 128u);
}

}  // namespace
}  // namespace tolm::restore
