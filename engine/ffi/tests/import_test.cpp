// Import discovery, import planning and the import job: picked paths turned
// into mbox files, the offline account found or created all at once, and
// the job reading the files and mirroring them when asked.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "../../core/tests/recovery_test_support.h"
#include "ffi/engine_services.h"
#include "ffi/import/discovery.h"
#include "ffi/import/import_plan.h"
#include "ffi/ops/import_job.h"
#include "sinks/local/local_sink.h"
#include "test_support.h"
#include "tolm/tolm.h"

namespace tolm::ffi {
namespace {

using namespace tolm::recovery::testing_support;
using testing_support::Reply;
using testing_support::TempDir;

// Builds one mbox entry: the "From " separator line, the headers, an empty line and the body. The
// newline added after the body leaves an empty line at the end (the default gives "hello\n\n"), so
// entries can be joined with + and the next "From " line still starts an entry. extra_header is
// pasted in raw between Subject and Date and must bring its own newline.
std::string message(const std::string& subject, const std::string& extra_header = "",
                    const std::string& body = "hello\n") {
  return "From sender@example.org Mon Jan  1 10:00:00 2024\nFrom: a@example.org\nSubject: " + subject + "\n" +
         extra_header + "Date: Mon, 1 Jan 2024 10:00:00 +0000\n\n" + body + "\n";
}

// Creates the parent folders first, so a test can name a file in a folder that does not exist yet.
// The stream is a temporary, closed at the end of its statement, so the sizes read from disk
// afterwards are complete.
void write_file(const stdfs::path& file, const std::string& text) {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The order of the paths matters: "input" in a reply and "paths[N]" in a message are positions in
// this list.
std::string paths_json(const std::vector<stdfs::path>& paths) {
  nlohmann::json request;
  // Set explicitly so that no paths gives [] and not null.
  request["paths"] = nlohmann::json::array();
  for (const auto& p : paths) request["paths"].push_back(p.string());
  return request.dump();
}

// Wraps plain strings as the already decoded form that paths_of takes, so its checks run without
// any JSON.
std::vector<PathText> texts(const std::vector<std::string>& paths) {
  std::vector<PathText> out;
  for (const auto& p : paths) out.push_back(PathText{p});
  return out;
}

// --- Discovery ------------------------------------------------------------

TEST(ImportPaths, CountAndAbsolutenessChecks) {
  EXPECT_EQ(import::paths_of({}).error().message, "paths is empty");
  // The limit is inclusive: 1000 entries pass and 1001 do not. Repeats count towards it, as the
  // same path a thousand times shows.
  EXPECT_TRUE(import::paths_of(texts(std::vector<std::string>(1000, "/tmp/x"))));
  EXPECT_EQ(import::paths_of(texts(std::vector<std::string>(1001, "/tmp/x"))).error().message, "at most 1000 paths");
  // The index counts from zero and names the offending path: here the relative one comes first, in
  // the next case it comes second and is reported as paths[1].
  EXPECT_EQ(import::paths_of(texts({"mail/a.mbox", "/b"})).error().message, "paths[0] is not absolute");
  auto second = import::paths_of(texts({"/a", "b"}));
  EXPECT_EQ(second.error().message, "paths[1] is not absolute");
  EXPECT_EQ(second.error().code, 1u);
  EXPECT_FALSE(second.error().reason);
}

// A picked folder's files all point at it; a file picked on its own points
// at its own entry; sizes, folders and the totals are reported.
TEST(ImportDiscover, FolderAndPickedFilesInOrder) {
  TempDir tmp;
  const auto folder = tmp.path / "Mail";
  write_file(folder / "Archive.mbox", message("one") + message("two"));
  write_file(folder / "Work.mbox", message("three"));
  write_file(folder / "notes.txt", "not mail\n");
  const auto single = tmp.path / "Takeout.mbox";
  write_file(single, message("four", "X-Gmail-Labels: Inbox\n"));

  Reply reply;
  // folder / "" puts a separator at the end of the picked path. The files found must still come
  // back as plain children, without a doubled separator.
  ASSERT_EQ(tolm_import_discover(paths_json({folder / "", single}).c_str(), &reply.text), 0) << reply.text;
  // Parsed as ordered_json because the key order is under test. Plain json sorts its keys and
  // would always give files, takeout, total_bytes.
  const auto found = nlohmann::ordered_json::parse(reply.text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : found.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"files", "total_bytes", "takeout"}));
  ASSERT_EQ(found["files"].size(), 3u);
  keys.clear();
  for (const auto& [key, value] : found["files"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"input", "path", "folder", "size", "takeout"}));

  // Both files of the folder carry input 0, its position in the request, and the file picked on
  // its own carries 1. notes.txt gets no entry and causes no error, since the folder holds mbox
  // files besides it.
  EXPECT_EQ(found["files"][0]["input"], 0);
  EXPECT_EQ(found["files"][0]["path"], (folder / "Archive.mbox").string());
  EXPECT_EQ(found["files"][0]["folder"], "Archive");
  EXPECT_EQ(found["files"][0]["takeout"], false);
  EXPECT_EQ(found["files"][1]["input"], 0);
  EXPECT_EQ(found["files"][1]["folder"], "Work");
  EXPECT_EQ(found["files"][2]["input"], 1);
  EXPECT_EQ(found["files"][2]["takeout"], true);
  const auto total = stdfs::file_size(folder / "Archive.mbox") + stdfs::file_size(folder / "Work.mbox") +
                     stdfs::file_size(single);
  EXPECT_EQ(found["files"][0]["size"], stdfs::file_size(folder / "Archive.mbox"));
  EXPECT_EQ(found["total_bytes"], total);
  // One Takeout file is enough for the total flag: of the three files only the last has a Gmail
  // header.
  EXPECT_EQ(found["takeout"], true);
}

// One file content and the verdict expected for it. The name becomes the end of the test's name,
// so it must be unique in the list and made of letters and digits.
struct TakeoutCase {
  const char* name;
  std::string content;
  bool takeout;
};

// GoogleTest finds this by the argument's namespace and prints the case by its name. Without it
// the fallback would print the struct's raw bytes.
void PrintTo(const TakeoutCase& c, std::ostream* os) { *os << c.name; }

class ImportTakeout : public ::testing::TestWithParam<TakeoutCase> {};

TEST_P(ImportTakeout, OnlyTheFirstMessageWithinItsLimitCounts) {
  TempDir tmp;
  const auto file = tmp.path / "mail.mbox";
  write_file(file, GetParam().content);
  // The file entry is put together by hand (path, folder name, size on disk), so the detection is
  // tested apart from discovery.
  EXPECT_EQ(import::looks_like_takeout({file, "mail", stdfs::file_size(file)}), GetParam().takeout);
}

// The header counts in any letter case, and either Gmail header is enough. In OnlySecondMessage
// the label comes one message too late. In FirstMessageOverLimit the header is in the first
// message, but a body of 8 << 20 = 8388608 bytes and more takes that message over the limit, so
// the file counts as plain mail. An empty file is a plain false, not an error.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportTakeout,
    ::testing::Values(
        TakeoutCase{"LabelsAnyCase", message("a", "x-gmail-labels: Inbox,Sent\n"), true},
        TakeoutCase{"ThreadId", message("a", "X-GM-THRID: 1234567890\n"), true},
        TakeoutCase{"PlainMail", message("a") + message("b"), false},
        TakeoutCase{"OnlySecondMessage", message("a") + message("b", "X-Gmail-Labels: Inbox\n"), false},
        TakeoutCase{"FirstMessageOverLimit",
                    message("a", "X-GM-THRID: 1\n", std::string(8u << 20, 'x') + "\n") + message("b"), false},
        TakeoutCase{"Empty", "", false}),
    [](const ::testing::TestParamInfo<TakeoutCase>& info) { return info.param.name; });

TEST(ImportDiscover, RefusalsNameThePathIndex) {
  TempDir tmp;
  const auto good = tmp.path / "good.mbox";
  write_file(good, message("a"));
  const auto text = tmp.path / "notes.txt";
  write_file(text, "nothing here\n");

  // The good file comes first, so the error has to name index 1. One bad path refuses the whole
  // request: the usable file is not returned on its own.
  auto not_mbox = import::discover(paths_json({good, text}));
  ASSERT_FALSE(not_mbox);
  EXPECT_EQ(not_mbox.error().code, 1u);
  EXPECT_EQ(not_mbox.error().message, "paths[1] holds no mbox file (an mbox starts with a \"From \" line)");
  EXPECT_EQ(not_mbox.error().reason, "import_not_mbox");

  auto missing = import::discover(paths_json({tmp.path / "gone.mbox"}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "paths[0] cannot be read (NotFound)");
  EXPECT_EQ(missing.error().reason, "import_unreadable");

  // The path is absolute, so the unknown field "more" is what gets refused. The "paths_json: "
  // prefix marks an error of the request text, as opposed to the "paths[N]" errors about a path.
  auto decoding = import::discover(R"({"paths":["/a"],"more":1})");
  ASSERT_FALSE(decoding);
  EXPECT_TRUE(decoding.error().message.starts_with("paths_json: ")) << decoding.error().message;
}

// A file name that is not UTF-8 would come back altered (U+FFFD) and name
// another file or none: it is refused instead.
TEST(ImportDiscover, FileNameThatIsNotUtf8IsRefused) {
  TempDir tmp;
  const auto folder = tmp.path / "Mail";
  write_file(folder / "Good.mbox", message("a"));
  write_file(folder / std::string("Caf\xE9.mbox"), message("b"));

  auto found = import::discover(paths_json({folder}));
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().code, 1u);
  EXPECT_TRUE(found.error().message.starts_with("paths[0] holds a file whose name is not valid UTF-8: "))
      << found.error().message;
  // The lone byte E9 is not valid UTF-8. The message shows it as U+FFFD (EF BF BD), so the error
  // text itself stays valid UTF-8 and can go into a JSON reply.
  EXPECT_NE(found.error().message.find("Caf\xEF\xBF\xBD.mbox"), std::string::npos);
}

// --- Planning -------------------------------------------------------------

class ImportPlan : public ::testing::Test {
 protected:
  // The file holds two messages, which is the number the job tests below expect to be imported and
  // counted.
  void SetUp() override {
    mbox_ = data_.dir.path / "in" / "Old.mbox";
    write_file(mbox_, message("one") + message("two"));
  }

  // Fills in the fixture's mbox file unless the test passes its own "paths", so most tests only
  // write the account fields.
  std::string request(const nlohmann::json& fields) const {
    nlohmann::json out = fields;
    if (!out.contains("paths")) out["paths"] = nlohmann::json::array({mbox_.string()});
    return out.dump();
  }
  // Planning is not a dry run: with a valid account_name it has already written the new account to
  // the index when it returns. Each successful call of that kind adds a row.
  std::expected<import::ImportJob, FfiError> plan(const nlohmann::json& fields) {
    return import::plan_import(*data_.idx, request(fields), now());
  }
  // Makes the account through the planner itself, so it is the kind of account a user's first
  // import leaves behind. Uses EXPECT because ASSERT cannot return from a function with a result;
  // 0 stands for failure.
  std::int64_t offline_account() {
    auto made = plan({{"account_name", "Offline"}, {"sink_ids", nlohmann::json::array()}});
    EXPECT_TRUE(made) << made.error().message;
    return made ? made->account_id : 0;
  }
  // Reads the index file directly and not through data_.idx, so a check does not depend on the
  // code under test. The number comes back as text, hence the comparison with "0" and the
  // std::stoi further down.
  std::string count(const std::string& table) {
    index::testing::RawDb db(data_.index_file());
    return db.value("SELECT count(*) FROM " + table);
  }
  // Creates the folder, sets it up as a local destination and then registers it in the index,
  // returning its id. The folder is named after the sink inside the data directory, which is why
  // the job tests look under "disk". The path is pasted into the JSON as it is, so it must not
  // contain characters that JSON escapes.
  std::int64_t add_sink(const std::string& name) {
    const auto root = data_.dir.path / name;
    stdfs::create_directories(root);
    EXPECT_TRUE(sinks::local::LocalSink::create(root));
    index::NewSink sink;
    sink.kind = "local";
    sink.label = name;
    sink.config_json = R"({"path":")" + root.string() + R"(","prefix":""})";
    return data_.idx->add_sink(sink).value();
  }

  DataDir data_;
  stdfs::path mbox_;
};

TEST_F(ImportPlan, AccountFieldRefusalsChangeNothing) {
  const auto server = data_.add_account("server");
  const auto deleting = data_.add_account("deleting");
  // add_account makes an account with a mail server, which would be refused for that reason. As an
  // mbox account it gets as far as the deletion check, which is the one meant here.
  data_.raw_sql("UPDATE accounts SET provider = 'mbox' WHERE id = " + std::to_string(deleting));
  data_.begin_deletion(deleting);
  // Taken after the setup, so the two accounts made above are part of the baseline.
  const auto before = count("accounts");

  struct Case {
    nlohmann::json fields;
    std::uint32_t code;
    std::string message;
    std::optional<std::string> reason;
  };
  // Unknown ids (account 999, destination 42) give code 4, the other refusals code 1. An empty
  // reason in a case asserts that the error has none. The two bad names differ: "   " is empty
  // once trimmed, while "Old\tmail" has a control character in the middle, where trimming does not
  // reach.
  const std::vector<Case> cases{
      {{{"account_id", server}, {"account_name", "x"}}, 1, "pass account_id or account_name, exactly one", {}},
      {nlohmann::json::object(), 1, "pass account_id or account_name, exactly one", {}},
      {{{"account_id", server}, {"sink_ids", nlohmann::json::array()}},
       1,
       "sink_ids is for a new offline account (account_name); change an existing one with tolm_account_update",
       {}},
      {{{"account_id", 999}}, 4, "no account 999", {}},
      {{{"account_id", server}},
       1,
       "account " + std::to_string(server) +
           " has a mail server: mbox files are imported into an offline account (pass account_name to create one)",
       {}},
      {{{"account_id", deleting}}, 1, "the saved backup of this account is being deleted", "account_deleting"},
      {{{"account_name", "   "}, {"sink_ids", nlohmann::json::array()}},
       1,
       "account_name is empty or not a usable name",
       {}},
      {{{"account_name", "Old\tmail"}, {"sink_ids", nlohmann::json::array()}},
       1,
       "account_name is empty or not a usable name",
       {}},
      {{{"account_name", "Old mail"}},
       1,
       "this creates an offline account: pass sink_ids, the destinations it backs up to (empty: only on this "
       "computer)",
       {}},
      {{{"account_name", "Old mail"}, {"sink_ids", {42}}}, 4, "no destination 42", {}},
  };
  for (const auto& c : cases) {
    auto planned = plan(c.fields);
    ASSERT_FALSE(planned) << c.fields.dump();
    EXPECT_EQ(planned.error().code, c.code) << c.fields.dump();
    EXPECT_EQ(planned.error().message, c.message);
    EXPECT_EQ(planned.error().reason, c.reason) << c.fields.dump();
  }
  // This matters most for the last case: its name is fine and only the destination is unknown, yet
  // no account may remain.
  EXPECT_EQ(count("accounts"), before);
}

// The request is wrong twice: a relative path, and both account fields at once. The path error has
// to win.
TEST_F(ImportPlan, BadPathsAreReportedBeforeAccountFields) {
  auto planned = plan({{"paths", {"relative.mbox"}}, {"account_id", 1}, {"account_name", "x"}});
  ASSERT_FALSE(planned);
  EXPECT_EQ(planned.error().message, "paths[0] is not absolute");
}

TEST_F(ImportPlan, NewOfflineAccountIsTrimmedAndRouted) {
  const auto sink = add_sink("disk");
  // The name has ordinary spaces around it and an ideographic space (U+3000) at the end, so
  // trimming must know more than ASCII; the space inside stays. The same sink twice must end as a
  // single route. The file has no Gmail headers, so Takeout can only come from the request's
  // format.
  auto planned = plan({{"account_name", "  Old mail \u3000"}, {"sink_ids", {sink, sink}}, {"format", "takeout"},
                       {"upload", false}});
  ASSERT_TRUE(planned) << planned.error().message;
  EXPECT_TRUE(planned->created);
  EXPECT_FALSE(planned->upload);
  EXPECT_EQ(planned->format, importer::Format::Takeout);
  ASSERT_EQ(planned->files.size(), 1u);
  EXPECT_EQ(planned->files[0].path, mbox_);
  auto account = data_.idx->account(planned->account_id);
  ASSERT_TRUE(account);
  EXPECT_EQ(account->label, "Old mail");
  EXPECT_EQ(account->provider, "mbox");
  EXPECT_EQ(*data_.idx->account_sinks(planned->account_id), std::vector<std::int64_t>{sink});

  // Only on this computer: no routing at all.
  auto local = plan({{"account_name", "Local"}, {"sink_ids", nlohmann::json::array()}});
  ASSERT_TRUE(local) << local.error().message;
  // An empty sink_ids is a valid choice, while leaving the field out is refused, as the refusal
  // cases above show.
  EXPECT_TRUE(data_.idx->account_sinks(local->account_id)->empty());
}

TEST_F(ImportPlan, ExistingOfflineAccountDefaultsToUploadAndAutoFormat) {
  const auto account = offline_account();
  // A stopped account still accepts an import: stopped_at does not stand in the way of planning.
  data_.raw_sql("UPDATE accounts SET stopped_at = '2024-01-01T00:00:00Z' WHERE id = " + std::to_string(account));
  const auto before = count("accounts");
  auto planned = plan({{"account_id", account}});
  ASSERT_TRUE(planned) << planned.error().message;
  EXPECT_EQ(planned->account_id, account);
  EXPECT_FALSE(planned->created);
  EXPECT_TRUE(planned->upload);
  EXPECT_EQ(planned->format, importer::Format::Auto);
  // The job carries its own stop flag, which must start cleared; setting it is how the import is
  // cancelled.
  EXPECT_FALSE(planned->stop->load());
  EXPECT_EQ(count("accounts"), before);
}

// The account row and its routing are written together: when the routing
// cannot be written the new account is not left behind (a retry would
// otherwise create a second one). Account rows cannot be deleted here, so
// only a transaction that never committed passes: an account written on its
// own and deleted again after the failure stays behind, as it would after a
// crash between the two writes.
TEST_F(ImportPlan, AccountAndRoutingAreAllOrNothing) {
  const auto sink = add_sink("disk");
  data_.raw_sql("CREATE TRIGGER refuse_routes BEFORE INSERT ON account_sinks BEGIN SELECT RAISE(ABORT, 'no'); END");
  data_.raw_sql("CREATE TRIGGER keep_accounts BEFORE DELETE ON accounts BEGIN SELECT RAISE(ABORT, 'no'); END");
  const auto before = count("accounts");
  auto planned = plan({{"account_name", "Old mail"}, {"sink_ids", {sink}}});
  ASSERT_FALSE(planned);
  // Code 7 is a local storage failure, the same code import_error gives for a store error.
  EXPECT_EQ(planned.error().code, 7u) << planned.error().message;
  EXPECT_EQ(count("accounts"), before);
  EXPECT_EQ(count("account_sinks"), "0");

  // With both triggers gone the same request succeeds and adds exactly one account, so the failed
  // attempt left nothing that blocks or doubles it.
  data_.raw_sql("DROP TRIGGER refuse_routes");
  data_.raw_sql("DROP TRIGGER keep_accounts");
  auto retried = plan({{"account_name", "Old mail"}, {"sink_ids", {sink}}});
  ASSERT_TRUE(retried) << retried.error().message;
  EXPECT_EQ(std::stoi(count("accounts")), std::stoi(before) + 1);
}

TEST(ImportError, KindsMapOntoTheEngineError) {
  using Kind = importer::ImportError::Kind;
  auto not_offline = import::import_error(importer::ImportError::of(Kind::NotOffline));
  EXPECT_EQ(not_offline.code, 1u);
  EXPECT_EQ(not_offline.message, "not an offline account: mbox files are imported into an offline account");
  // The planner words this refusal differently ("the saved backup of this account is being
  // deleted"). Both carry the reason "account_deleting", so callers can tell the case by the
  // reason and not by the text.
  auto deleting = import::import_error(importer::ImportError::of(Kind::Deleting));
  EXPECT_EQ(deleting.message, "the account's saved backup is being deleted");
  EXPECT_EQ(deleting.reason, "account_deleting");
  EXPECT_EQ(import::import_error(importer::ImportError::of(Kind::NothingToImport)).message, "nothing to import");
  auto store = import::import_error(importer::ImportError::from(store::StoreError::from_io(std::error_code(ENOSPC, std::generic_category()))));
  EXPECT_EQ(store.code, 7u);
  // Only the fixed start is compared, since the rest describes the underlying error, here a full
  // disk.
  EXPECT_TRUE(store.message.starts_with("local storage failure (index or store); nothing was lost, run it again: "))
      << store.message;
}

// --- The job --------------------------------------------------------------

class ImportJobTest : public ImportPlan {
 protected:
  Ctx ctx() const { return Ctx{data_.dir.path, std::nullopt, MicrosoftEndpoints{}}; }
  // Runs the job body on the test's own thread, without the engine or its job table. When it
  // returns the work is over, so the phase, the index and the destination can be checked at once.
  std::expected<nlohmann::json, FfiError> run(const import::ImportJob& job, JobPhase& phase) {
    return ops::run_import(ctx(), *data_.idx, *data_.store, job, phase, {});
  }
};

TEST_F(ImportJobTest, WithoutUploadThePhaseStaysRead) {
  const auto sink = add_sink("disk");
  auto planned = plan({{"account_name", "Old mail"}, {"sink_ids", {sink}}, {"upload", false}});
  ASSERT_TRUE(planned) << planned.error().message;
  JobPhase phase;
  auto result = run(*planned, phase);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(phase.get(), "read");
  EXPECT_EQ((*result)["account_id"], planned->account_id);
  EXPECT_EQ((*result)["report"]["imported"], 2);
  EXPECT_EQ((*result)["report"]["cancelled"], false);
  // The account is routed to "disk", so the empty list comes from upload being false and not from
  // a lack of destinations.
  EXPECT_EQ((*result)["sinks"], nlohmann::json::array());
  EXPECT_EQ(*data_.idx->message_count(planned->account_id), 2u);
  data_.expect_store_and_index_agree(planned->account_id);
  // The folder "disk" exists already, made by add_sink. Only "accounts" inside it shows whether
  // something was uploaded.
  EXPECT_FALSE(stdfs::exists(data_.dir.path / "disk" / "accounts"));
}

// The request leaves upload out, so this also relies on its default, which is true.
TEST_F(ImportJobTest, UploadMirrorsTheImportedAccount) {
  const auto sink = add_sink("disk");
  auto planned = plan({{"account_name", "Old mail"}, {"sink_ids", {sink}}});
  ASSERT_TRUE(planned) << planned.error().message;
  JobPhase phase;
  auto result = run(*planned, phase);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(phase.get(), "upload");
  ASSERT_EQ((*result)["sinks"].size(), 1u) << result->dump();
  EXPECT_EQ((*result)["sinks"][0]["sink_id"], sink) << result->dump();
  auto account = data_.idx->account(planned->account_id);
  ASSERT_TRUE(account);
  // An account without a slug falls back to "?", a folder that is not there, so the check fails
  // with the report printed instead of throwing.
  EXPECT_TRUE(stdfs::exists(data_.dir.path / "disk" / "accounts" / account->slug.value_or("?"))) << result->dump();
}

TEST_F(ImportJobTest, CancelledImportRunsNoUpload) {
  const auto sink = add_sink("disk");
  auto planned = plan({{"account_name", "Old mail"}, {"sink_ids", {sink}}});
  ASSERT_TRUE(planned) << planned.error().message;
  // Set before the job starts, so the import meets the flag from the beginning. Cancelling is not
  // an error: the job returns a result with cancelled set and leaves out the upload.
  planned->stop->store(true);
  JobPhase phase;
  auto result = run(*planned, phase);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ((*result)["report"]["cancelled"], true);
  EXPECT_EQ((*result)["sinks"], nlohmann::json::array());
  EXPECT_EQ(phase.get(), "read");
  EXPECT_FALSE(stdfs::exists(data_.dir.path / "disk" / "accounts"));
}

// Through the exports: the job-started reply, then the finished job's
// result in the status.
TEST(ImportExports, ImportIsStartedAndFinishes) {
  set_engine_services(std::make_shared<EngineServices>());
  TempDir tmp;
  const auto data_dir = tmp.path / "data";
  ASSERT_EQ(tolm_init(data_dir.c_str(), nullptr), 0);
  const auto file = tmp.path / "Old.mbox";
  write_file(file, message("one") + message("two") + message("three"));

  nlohmann::json request{{"account_name", "Old mail"}, {"sink_ids", nlohmann::json::array()},
                         {"paths", {file.string()}}};
  Reply started;
  // Returns as soon as the job is started, with what planning found: the counts and the new
  // account. The import's own figures come only with the finished job.
  ASSERT_EQ(tolm_import(request.dump().c_str(), &started.text), 0) << started.text;
  const auto reply = started.json();
  EXPECT_EQ(reply["kind"], "import");
  EXPECT_EQ(reply["created"], true);
  EXPECT_EQ(reply["files"], 1);
  EXPECT_EQ(reply["total_bytes"], stdfs::file_size(file));
  const auto account_id = reply["account_id"].get<std::int64_t>();
  EXPECT_GT(account_id, 0);

  const auto done = testing_support::wait_until_idle();
  // The newest job is last in the list. The reference points into done, which therefore has to
  // stay a named value.
  const auto& job = done["jobs"].back();
  EXPECT_EQ(job["state"], "done") << job.dump();
  EXPECT_EQ(job["result"]["account_id"], account_id);
  EXPECT_EQ(job["result"]["report"]["imported"], 3);
  EXPECT_EQ(job["result"]["sinks"], nlohmann::json::array());

  // Importing the same file again into that account finds only duplicates.
  nlohmann::json again{{"account_id", account_id}, {"paths", {file.string()}}};
  Reply second;
  ASSERT_EQ(tolm_import(again.dump().c_str(), &second.text), 0) << second.text;
  EXPECT_EQ(second.json()["created"], false);
  const auto after = testing_support::wait_until_idle();
  // Finding nothing new is a success: the job ends as done with 0 imported.
  EXPECT_EQ(after["jobs"].back()["state"], "done") << after.dump();
  EXPECT_EQ(after["jobs"].back()["result"]["report"]["imported"], 0);
}

}  // namespace
}  // namespace tolm::ffi
