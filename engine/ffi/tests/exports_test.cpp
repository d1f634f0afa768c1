// The exported functions as a caller sees them: argument reading, reply
// hand-off and freeing, the error envelope and last error, engine start.
// Each test runs in a process of its own (ctest runs them one by one), so
// "before tolm_init" means what it says.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/index/index.h"
#include "core/index/writer_lock.h"
#include "core/store/local_store.h"
#include "../../core/tests/recovery_test_support.h"
#include "ffi/strings.h"
#include "test_support.h"
#include "tolm/tolm.h"

namespace tolm::ffi {
namespace {

using testing_support::Reply;
using testing_support::status;
using testing_support::TempDir;

// Calls the exported C functions directly and checks the return code, the reply text and the last
// error that a following status call reports. A table of calls made with no engine covers argument
// checks and their order. The later tests start an engine in a temporary directory, sometimes
// after preparing or damaging its store and index through the core classes. The last error holds
// just the latest failure, so it has to be read before the next failing call. Objects that hold
// the index open must be closed before a start, unless the test is about that conflict.
struct CallCase {
  const char* name;
  std::function<std::int32_t(char**)> call;  // out is the reply slot (may be ignored)
  std::int32_t status;
  const char* envelope;  // expected reply text, or nullptr when none is handed out
  const char* function;  // expected last error: export name
  const char* message;   // expected last error: message
};

// GoogleTest finds this by argument-dependent lookup and prints the case name when a test fails;
// without it the struct would be dumped as raw bytes.
void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }

class BeforeInitTest : public testing::TestWithParam<CallCase> {};

TEST_P(BeforeInitTest, CallReportsThroughStatusAndEnvelope) {
  const CallCase& c = GetParam();
  // The sentinel is never dereferenced. It tells an export that wrote nothing to the slot from one
  // that wrote NULL.
  char* out = reinterpret_cast<char*>(0x1);  // must be overwritten or left alone as the case says
  std::int32_t code = c.call(&out);
  EXPECT_EQ(code, c.status);
  if (c.envelope != nullptr) {
    // ASSERT and not EXPECT: the checks below read through the pointer, and NULL or the sentinel
    // would crash the process instead of failing the test.
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, reinterpret_cast<char*>(0x1));
    EXPECT_STREQ(out, c.envelope);
    // Has to be asked before the free below, which ends the reply's life.
    EXPECT_TRUE(strings::is_live(out));
    tolm_free_string(out);
  }
  // The status call succeeds and so leaves the last error as the case set it. For the case where
  // tolm_status itself fails, this second call reports the failure of the first.
  nlohmann::json s = status();
  ASSERT_TRUE(s["last_error"].is_object()) << s.dump();
  EXPECT_EQ(s["last_error"]["function"], c.function);
  EXPECT_EQ(s["last_error"]["code"], c.status);
  EXPECT_EQ(s["last_error"]["message"], c.message);
  // The reason key is present just for failures that carry one, such as index_missing further
  // down; these cases must leave it out altogether.
  EXPECT_FALSE(s["last_error"].contains("reason"));
}

// 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the text is refused
// before it is parsed as JSON.
const char kBadUtf8[] = "{\"account_id\":\"\xC3\x28\"}";

// The codes show the order of the checks. A NULL or badly encoded argument gives 1 although no
// engine exists, and only a readable one, as in valid_argument_needs_engine, gets as far as code
// 2. An envelope needs a slot to go into, so calls without one report through the code and last
// error alone. Blanks in data_dir are not trimmed from the path: three blanks count as empty,
// while " /tmp/x" is refused as relative because its first character is a blank.
INSTANTIATE_TEST_SUITE_P(
    Interface, BeforeInitTest,
    testing::Values(
        CallCase{"run_now_needs_engine", [](char**) { return tolm_run_now(0); }, 2, nullptr, "tolm_run_now",
                 "tolm_init has not been called"},
        CallCase{"cancel_needs_engine", [](char**) { return tolm_cancel(0); }, 2, nullptr, "tolm_cancel",
                 "tolm_init has not been called"},
        CallCase{"reply_export_null_out", [](char**) { return tolm_verify("{}", nullptr); }, 1, nullptr,
                 "tolm_verify", "out_json is NULL"},
        CallCase{"status_null_out", [](char**) { return tolm_status(nullptr); }, 1, nullptr, "tolm_status",
                 "out_json is NULL"},
        CallCase{"null_argument", [](char** out) { return tolm_account_add(nullptr, out); }, 1,
                 R"({"error":{"code":1,"message":"account_json is NULL"}})", "tolm_account_add",
                 "account_json is NULL"},
        CallCase{"invalid_utf8_argument", [](char** out) { return tolm_restore(kBadUtf8, out); }, 1,
                 R"({"error":{"code":1,"message":"restore_json is not valid UTF-8"}})", "tolm_restore",
                 "restore_json is not valid UTF-8"},
        CallCase{"null_path_argument", [](char**) { return tolm_export_message(1, nullptr); }, 1, nullptr,
                 "tolm_export_message", "dest_path is NULL"},
        CallCase{"valid_argument_needs_engine", [](char** out) { return tolm_verify(R"({"account_id":1})", out); }, 2,
                 R"({"error":{"code":2,"message":"tolm_init has not been called"}})", "tolm_verify",
                 "tolm_init has not been called"},
        CallCase{"init_null_dir", [](char**) { return tolm_init(nullptr, nullptr); }, 1, nullptr, "tolm_init",
                 "data_dir is NULL"},
        CallCase{"init_relative_dir", [](char**) { return tolm_init("relative/dir", nullptr); }, 1, nullptr,
                 "tolm_init", "data_dir must be an absolute path"},
        CallCase{"init_blank_dir", [](char**) { return tolm_init("   ", nullptr); }, 1, nullptr, "tolm_init",
                 "data_dir is empty"},
        CallCase{"init_leading_blank", [](char**) { return tolm_init(" /tmp/x", nullptr); }, 1, nullptr, "tolm_init",
                 "data_dir must be an absolute path"},
        CallCase{"discover_empty_paths", [](char** out) { return tolm_import_discover(R"({"paths":[]})", out); }, 1,
                 R"({"error":{"code":1,"message":"paths is empty"}})", "tolm_import_discover", "paths is empty"}),
    [](const testing::TestParamInfo<CallCase>& info) { return std::string(info.param.name); });

TEST(ExportsFreshProcess, StatusBeforeInit) {
  Reply reply;
  ASSERT_EQ(tolm_status(&reply.text), 0);
  nlohmann::json s = reply.json();
  EXPECT_EQ(s["initialized"], false);
  EXPECT_EQ(s["version"], "0.1.2");
  // Compared with what the linked library reports, so a change of SQLite needs no edit here.
  EXPECT_EQ(s["sqlite_version"], index::sqlite_version());
  EXPECT_TRUE(s["data_dir"].is_null());
  EXPECT_TRUE(s["index_path"].is_null());
  EXPECT_TRUE(s["keychain"].is_null());
  EXPECT_EQ(s["busy"], false);
  EXPECT_EQ(s["jobs"], nlohmann::json::array());
  EXPECT_TRUE(s["last_error"].is_null());
  std::string text = reply.text;
  // Holds only as long as no value in this status contains a blank, which is why it is checked
  // before a start, while the paths and the last error are null.
  EXPECT_EQ(text.find(' '), std::string::npos) << "replies are compact";
  // rfind with position 0 is a starts-with test. It pins the order of the keys in the text, which
  // the parsed object cannot show because nlohmann::json sorts them.
  EXPECT_EQ(text.rfind("{\"initialized\":false,\"version\":\"0.1.2\",\"sqlite_version\":", 0), 0u) << text;
}

// The version the engine reports is the project's, the one in libtolm.so's
// file name.
TEST(ExportsFreshProcess, StatusVersionIsTheProjectVersion) {
  Reply reply;
  ASSERT_EQ(tolm_status(&reply.text), 0);
  // The macro is set by the build, so this catches an engine version that was not moved along with
  // the project's, which the literal in the test above cannot tell.
  EXPECT_EQ(reply.json()["version"], TOLM_PROJECT_VERSION);
}

// Freeing: NULL, twice, a pointer never handed out; and the wipe before release.
TEST(ExportsFreshProcess, FreeStringIgnoresWhatItDidNotHandOut) {
  tolm_free_string(nullptr);

  // An array on the stack: handing it to the allocator would be undefined, and wiping it would
  // change the text compared below. The pointer must be recognised as foreign and left alone.
  char foreign[] = "not from the engine";
  tolm_free_string(foreign);
  EXPECT_STREQ(foreign, "not from the engine");

  char* out = nullptr;
  ASSERT_EQ(tolm_status(&out), 0);
  ASSERT_TRUE(strings::is_live(out));
  tolm_free_string(out);
  // The memory behind the pointer is gone by now, so liveness has to be decided from the address
  // without reading through it.
  EXPECT_FALSE(strings::is_live(out));
  tolm_free_string(out);  // a second free is ignored (ASan would report a double free)
}

// The hook is a plain function and cannot capture anything, so what it sees is left in these two
// globals for the test to compare.
std::string g_seen_before_release;
std::size_t g_released_size = 0;
// Stands in for the release step of free_with. It copies the bytes first and then passes the
// buffer on to release_reply, since reading after that would touch freed memory.
void watch_release(void* p, std::size_t size) {
  const char* bytes = static_cast<const char*>(p);
  // Reads a fixed 8 bytes, so it fits only a reply of at least that size: the 7 characters of
  // "secret!" and the terminator.
  g_seen_before_release.assign(bytes, bytes + 8);
  g_released_size = size;
  strings::release_reply(p, size);
}

TEST(ExportsFreshProcess, FreeStringZeroesEveryByteBeforeRelease) {
  char* handed = strings::into_raw(std::string("secret!"));
  strings::free_with(handed, &watch_release);
  // Both strings carry their length, so all 8 NUL bytes are compared; a comparison as C strings
  // would stop at the first one and prove nothing.
  EXPECT_EQ(g_seen_before_release, std::string(8, '\0'));
  EXPECT_EQ(g_released_size, 8u);
}

TEST(ExportsFreshProcess, ReplyIsCutAtFirstNul) {
  // The explicit length of 5 keeps the NUL and the "cd" behind it in the std::string. Without it
  // the constructor would stop at "ab" and the cut would go untested.
  char* handed = strings::into_raw(std::string("ab\0cd", 5));
  EXPECT_STREQ(handed, "ab");
  tolm_free_string(handed);
}

TEST(ExportsFreshProcess, SearchAndDiscoveryWorkWithoutEngine) {
  Reply discover;
  // Decoded and checked before any engine exists: the refusal is the
  // request's own, not "tolm_init has not been called".
  EXPECT_EQ(tolm_import_discover(R"({"paths":7})", &discover.text), 1);
  // Column 10 is where the 7 stands: the brace is column 1, the quoted key fills 2 to 8, and the
  // colon is 9. A wrong type is reported under paths_json, while an empty list, which decodes
  // well, gets the message "paths is empty".
  EXPECT_STREQ(discover.text,
               R"({"error":{"code":1,"message":"paths_json: invalid type: integer `7`, expected a sequence at line 1 column 10"}})");
  Reply search;
  // Success with no engine started shows that compiling a search needs neither a data directory
  // nor an index.
  ASSERT_EQ(tolm_search_compile(R"({"text":"invoice"})", &search.text), 0) << search.text;
  nlohmann::json compiled = search.json();
  EXPECT_TRUE(compiled.contains("match")) << search.text;
  Reply bad;
  EXPECT_EQ(tolm_search_compile("[[", &bad.text), 1);
  EXPECT_STREQ(bad.text, R"({"error":{"code":1,"message":"query_json is not a valid search request"}})");
}

TEST(ExportsFreshProcess, Utf8Validation) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The accepted rows cover sequences of one to four bytes. The refused ones are a missing
  // continuation byte, an overlong form, a surrogate, a value above U+10FFFF, a sequence cut off
  // by the end of the text, and a byte that UTF-8 never uses.
  const Case cases[] = {{"plain", true},          {"\xC3\xA9", true},         {"\xE2\x82\xAC", true},
                        {"\xF0\x9F\x98\x80", true}, {"\xC3\x28", false},        {"\xC0\xAF", false},
                        {"\xED\xA0\x80", false},     {"\xF4\x90\x80\x80", false}, {"\xE2\x82", false},
                        {"\xFF", false}};
  for (const Case& c : cases) EXPECT_EQ(strings::is_utf8(c.text), c.valid) << c.text;
}

TEST(ExportsFreshProcess, InitCreatesPrivateDataDirectoryAndReportsIt) {
  TempDir tmp;
  std::filesystem::path dir = tmp.path / "data";
  // The directory does not exist yet, so the start has to create it. A config of nothing but
  // blanks and newlines is accepted like a missing one and not parsed as broken JSON.
  ASSERT_EQ(tolm_init(dir.c_str(), "  \n "), 0);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions: everything for the
  // owner, nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(dir / "store" / "index.sqlite"));
  nlohmann::json s = status();
  EXPECT_EQ(s["initialized"], true);
  EXPECT_EQ(s["data_dir"], dir.string());
  EXPECT_EQ(s["index_path"], (dir / "store" / "index.sqlite").string());
  EXPECT_EQ(s["keychain"], "legacy");
  // The writer lock was released again after the check.
  EXPECT_TRUE(index::Index::open(dir / "store" / "index.sqlite").has_value());
}

TEST(ExportsFreshProcess, InitOptionsTable) {
  TempDir tmp;
  std::string dir = (tmp.path / "d").string();
  struct Case {
    const char* config;
    int status;
    const char* message;
  };
  // The directory is usable in each row, so a refusal can only come from the config. In the last
  // row column 15 is the 1 itself: brace, twelve characters of quoted key and a colon take up
  // columns 1 to 14.
  const Case cases[] = {
      {R"({"test_keyring_file":"/x"})", 1, "test_keyring_file is only accepted by debug builds"},
      {R"({"test_outlook_imap":"h"})", 1, "test_oauth_authority and test_outlook_imap are only accepted by debug builds"},
      {R"({"log_level":"loud"})", 1, "log_level must be error, warn, info, debug, trace or off"},
      {R"({"log_process":"Agent"})", 1, "log_process: a-z, 0-9 and - only"},
      {R"({"log_dir":"logs"})", 1, "log_dir must be an absolute path"},
      {R"({"log_stderr":1})", 1, "config_json: invalid type: integer `1`, expected a boolean at line 1 column 15"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tolm_init(dir.c_str(), c.config), c.status) << c.config;
    // Read inside the loop because the next row replaces the last error. It also shows that a
    // refused config leaves no engine behind for the rows that follow.
    nlohmann::json s = status();
    EXPECT_EQ(s["last_error"]["message"], c.message) << c.config;
    EXPECT_EQ(s["initialized"], false) << c.config;
  }
}

TEST(ExportsFreshProcess, InitTwiceKeepsEngineAndTrailingSlashIsTheSameDirectory) {
  TempDir tmp;
  std::string dir = (tmp.path / "d").string();
  ASSERT_EQ(tolm_init(dir.c_str(), nullptr), 0);
  // The same directory spelled with one and then two trailing slashes. Both starts succeed, and
  // data_dir below still shows the first spelling.
  ASSERT_EQ(tolm_init((dir + "/").c_str(), "{}"), 0);
  ASSERT_EQ(tolm_init((dir + "//").c_str(), "[]"), 0);
  EXPECT_EQ(status()["data_dir"], dir) << "the first engine stays";
  // A repeated start on the same directory still takes over the keychain setting: the group turns
  // "legacy" into "protected", and a group of blanks alone counts as none and turns it back.
  ASSERT_EQ(tolm_init(dir.c_str(), R"({"keychain_access_group":"  group.x "})"), 0);
  nlohmann::json s = status();
  EXPECT_EQ(s["keychain"], "protected");
  ASSERT_EQ(tolm_init(dir.c_str(), R"({"keychain_access_group":"   "})"), 0);
  EXPECT_EQ(status()["keychain"], "legacy");
}

TEST(ExportsFreshProcess, InitWithTrailingBlankUsesTheBlank) {
  TempDir tmp;
  // A trailing blank is a legal part of a file name. Trimming it would silently put the data into
  // a different directory, so the path is used as given.
  std::string dir = (tmp.path / "d").string() + " ";
  ASSERT_EQ(tolm_init(dir.c_str(), nullptr), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_EQ(status()["data_dir"], dir);
}

TEST(ExportsFreshProcess, InitWhileAnotherWriterHoldsTheIndex) {
  TempDir tmp;
  std::filesystem::path existing = tmp.path / "existing";
  std::filesystem::create_directories(existing / "store");
  // Opening creates the index file, and the handle stays open for the rest of the test. A start on
  // a directory that already has its index must succeed beside it.
  auto held = index::Index::open(existing / "store" / "index.sqlite");
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(tolm_init(existing.c_str(), nullptr), 0) << status()["last_error"].dump();

  std::filesystem::path fresh = tmp.path / "fresh";
  std::filesystem::create_directories(fresh / "store");
  // This directory has no index yet, so a start would have to create one while the lock is taken.
  // The lock object must outlive the tolm_init below, or the start would no longer be refused with
  // 3.
  auto lock = index::WriterLock::acquire(fresh / "store");
  ASSERT_TRUE(lock.has_value());
  EXPECT_EQ(tolm_init(fresh.c_str(), nullptr), 3);
  nlohmann::json s = status();
  EXPECT_EQ(s["last_error"]["message"],
            "another backup or restore is using the data (this app or its agent); try again later");
  EXPECT_EQ(s["data_dir"], existing.string()) << "a failed start leaves the engine in place";
}

TEST(ExportsFreshProcess, InitBindsStoreAndIndexAndRefusesAMismatch) {
  TempDir tmp;
  std::filesystem::path good = tmp.path / "good";
  ASSERT_EQ(tolm_init(good.c_str(), nullptr), 0);
  // Opened beside the running engine, to read from the files themselves what the start left there.
  auto store = store::LocalStore::open(good / "store");
  ASSERT_TRUE(store.has_value());
  auto identity = store->store_id();
  ASSERT_TRUE(identity.has_value());
  // Two layers: the outer check above says that reading worked, this one that an identity was
  // found. A store without one would pass the first and fail here.
  ASSERT_TRUE(identity->has_value()) << "the first start gave the store its identity";
  // This variable hides the namespace of the same name for plain uses, but lookup before :: skips
  // variables, so index::Index further down still resolves.
  auto index = index::Index::open_read_only(good / "store" / "index.sqlite");
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->meta("store_id").value(), *identity) << "and recorded it in the index";

  std::filesystem::path mixed = tmp.path / "mixed";
  {
    // The inner block closes the store and the index at its end. Were they still open at the start
    // below, the refusal could be about another writer and not about the two identities.
    std::filesystem::create_directories(mixed / "store");
    auto other_store = store::LocalStore::open(mixed / "store");
    ASSERT_TRUE(other_store.has_value());
    ASSERT_TRUE(other_store->create_store_id("0123456789abcdef0123456789abcdef").has_value());
    auto other_index = index::Index::open(mixed / "store" / "index.sqlite");
    ASSERT_TRUE(other_index.has_value());
    ASSERT_TRUE(other_index->set_meta("store_id", "fedcba9876543210fedcba9876543210").has_value());
  }
  EXPECT_EQ(tolm_init(mixed.c_str(), nullptr), 7);
  nlohmann::json s = status();
  std::string message = s["last_error"]["message"];
  // Only the beginning is compared, because the message goes on with details after the colon.
  EXPECT_EQ(message.rfind("the index and the store in this directory do not belong together: ", 0), 0u) << message;
  EXPECT_EQ(s["data_dir"], good.string());
}

// A data directory whose archive holds saved mail but whose index is gone,
// at the start or while the engine runs (a cleaner deleted it with its -wal
// and -shm): the start and a backup are refused as a missing index, and no
// new, empty index appears over the archive.
TEST(ExportsFreshProcess, AnIndexGoneFromBesideItsArchiveIsRefusedNotMadeAgain) {
  TempDir tmp;
  const std::filesystem::path data = tmp.path / "data";
  const std::filesystem::path index_file = data / "store" / "index.sqlite";
  // This start creates the store and the index, so that what is missing later is a file that had
  // been there.
  ASSERT_EQ(tolm_init(data.c_str(), nullptr), 0);
  const std::filesystem::path mbox = data / "store" / "accounts" / "a-1" / "folders" / "inbox" / "2024" / "2024-03.mbox";
  std::filesystem::create_directories(mbox.parent_path());
  // The temporary stream is closed at the end of the statement, so the mail is on disk before the
  // index is removed and the archive is not empty when the engine looks.
  std::ofstream(mbox) << "From a@example.com Sat Mar  2 10:00:00 2024\nSubject: kept\n\nbody\n";
  // The empty suffix is the database itself. A side file that does not exist is no error, since
  // remove just returns false for it.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(index_file.string() + suffix);

  const std::string expected = "index: the index file " + index_file.string() +
                               " is missing; the archive beside it is untouched, and no new, empty index is made "
                               "over it";
  // Run after each refusal, as the check that no index file has appeared matters most right after
  // the call that might have made one.
  auto refused_as_missing = [&](const char* function) {
    nlohmann::json s = status();
    EXPECT_EQ(s["last_error"]["function"], function);
    EXPECT_EQ(s["last_error"]["code"], 7);
    EXPECT_EQ(s["last_error"]["reason"], "index_missing");
    EXPECT_EQ(s["last_error"]["message"], expected);
    EXPECT_FALSE(std::filesystem::exists(index_file)) << function;
  };
  // Account 0 means all accounts. The refusal comes back from the call itself and not as the
  // result of a job started later.
  EXPECT_EQ(tolm_run_now(0), 7);
  refused_as_missing("tolm_run_now");

  // A later start on the same directory: the engine already running there
  // is left as it is, so another one starts elsewhere first.
  const std::filesystem::path elsewhere = tmp.path / "elsewhere";
  ASSERT_EQ(tolm_init(elsewhere.c_str(), nullptr), 0);
  EXPECT_EQ(tolm_init(data.c_str(), nullptr), 7);
  refused_as_missing("tolm_init");
  EXPECT_TRUE(std::filesystem::exists(mbox));
}

// The message names the kind of failure in a few words, not the system's
// sentence for it.
TEST(ExportsFreshProcess, UnreachableDataDirectoryIsStorageError) {
  TempDir tmp;
  // A regular file where a parent directory is needed, so creating "data" below it must fail
  // whatever rights the test runs with.
  std::filesystem::path blocker = tmp.path / "file";
  std::ofstream(blocker) << "x";
  EXPECT_EQ(tolm_init((blocker / "data").c_str(), nullptr), 7);
  EXPECT_EQ(status()["last_error"]["message"], "cannot create the data directory: not a directory");
}

// An export aimed at the engine's own files or at a pipe is refused and
// changes nothing: the index stays the engine's database, so the engine
// keeps answering, and the pipe stays a pipe.
TEST(ExportsFreshProcess, ExportIntoTheDataDirectoryOrOntoAPipeIsRefused) {
  // One text part and one attachment, so attachment 0 exists and its export can be refused only
  // for the destination. The CRLF line ends matter for the exact comparison at the end.
  const std::string raw =
      "Message-ID: <hostile@example.org>\r\n"
      "Subject: hostile\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n"
      "\r\n"
      "--b\r\n"
      "Content-Type: text/plain\r\n"
      "\r\n"
      "body\r\n"
      "--b\r\n"
      "Content-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=\"a.bin\"\r\n"
      "\r\n"
      "attached\r\n"
      "--b--\r\n";
  recovery::testing_support::DataDir data;
  const std::string identity = "0123456789abcdef0123456789abcdef";
  ASSERT_TRUE(data.store->create_store_id(identity).has_value());
  // The same identity goes into the store and the index; with different ones tolm_init would
  // refuse the directory.
  ASSERT_TRUE(data.idx->set_meta("store_id", identity).has_value());
  const auto account = data.add_account("ana");
  data.append_sync_commit(data.add_folder(account, "INBOX", "inbox"), "ana", "inbox", {raw}, 1);
  auto stored = data.idx->stored_messages(account);
  ASSERT_TRUE(stored && stored->size() == 1);
  const std::int64_t id = stored->front().id;
  // The fixture's own handles must be gone before the engine starts on this directory. The message
  // id was read beforehand, while the index was still open.
  data.close();
  ASSERT_EQ(tolm_init(data.dir.path.c_str(), nullptr), 0) << status().dump();

  TempDir outside;
  const std::filesystem::path fifo = outside.path / "fifo";
  // Opening a pipe for writing blocks until someone reads it, and nobody does here, so a refusal
  // that came after the open would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path index_file = data.index_file();
  // Does not exist yet, unlike the index file. Refusing both shows that the place counts and not
  // whether something would be overwritten.
  const std::filesystem::path new_in_store = data.root() / "a.bin";
  struct Case {
    const char* function;
    std::function<std::int32_t()> call;
    std::string message;
  };
  const Case cases[] = {
      {"tolm_export_message", [&] { return tolm_export_message(id, index_file.c_str()); },
       "cannot export into the data directory: " + index_file.string()},
      {"tolm_export_attachment", [&] { return tolm_export_attachment(id, 0, new_in_store.c_str()); },
       "cannot export into the data directory: " + new_in_store.string()},
      {"tolm_export_message", [&] { return tolm_export_message(id, fifo.c_str()); },
       "cannot export onto a pipe: " + fifo.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.call(), 1);
    nlohmann::json last = status()["last_error"];
    EXPECT_EQ(last["function"], c.function);
    EXPECT_EQ(last["message"], c.message);
  }
  EXPECT_FALSE(std::filesystem::exists(new_in_store));
  struct stat st {};
  // lstat does not follow links, so a link put in the pipe's place would be noticed as well.
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  Reply view;
  ASSERT_EQ(tolm_message_view(id, &view.text), 0) << view.text;
  EXPECT_EQ(view.json()["subject"], "hostile");
  const std::filesystem::path exported = outside.path / "m.eml";
  // The counterpart to the refusals: the same message exports without trouble to a place outside,
  // so it was the destination they objected to.
  ASSERT_EQ(tolm_export_message(id, exported.c_str()), 0) << status().dump();
  EXPECT_EQ(store::testing_support::slurp(exported), raw);
  EXPECT_TRUE(index::Index::open_read_only(index_file).has_value());
}

TEST(ExportsFreshProcess, LastErrorSurvivesSuccessAndNamesLatestFailure) {
  TempDir tmp;
  ASSERT_EQ(tolm_init((tmp.path / "d").c_str(), nullptr), 0);
  EXPECT_EQ(tolm_cancel(0), 4);
  // This status call and the ones below succeed in between, and none of them clears the failure it
  // reports.
  nlohmann::json s = status();
  EXPECT_EQ(s["last_error"]["function"], "tolm_cancel");
  EXPECT_EQ(s["last_error"]["message"], "no job is running");
  // A job id other than 0 is named in the message; 0 asks for any job and gets the general
  // wording.
  EXPECT_EQ(tolm_cancel(9), 4);
  EXPECT_EQ(status()["last_error"]["message"], "no job is running for account 9");
  // -1 and 0 have meanings of their own, so -2 is the first value outside the range. It is refused
  // as a bad argument with 1, not as something not found with 4.
  EXPECT_EQ(tolm_run_now(-2), 1);
  EXPECT_EQ(status()["last_error"]["message"], "account_id must be -1 (due), 0 (all) or an id");
}

// Oversized input is quoted only in part: the refusal, and the last error
// every later tolm_status reports, stay small.
TEST(ExportsFreshProcess, OversizedInputStaysOutOfRepliesAndStatus) {
  const std::string key(10'000'000, 'k');
  Reply discover;
  EXPECT_EQ(tolm_import_discover(("{\"" + key + "\":1}").c_str(), &discover.text), 1);
  ASSERT_NE(discover.text, nullptr);
  EXPECT_LT(std::strlen(discover.text), 500u);
  // The key is quoted up to its first 200 characters, followed by its full size. It starts at
  // column 3, after the brace and the quote, and fills 10,000,000 columns, so its closing quote is
  // column 10,000,003.
  EXPECT_EQ(discover.json()["error"]["message"],
            "paths_json: unknown field `" + key.substr(0, 200) + "`… (10000000 bytes), expected `paths` at line 1 column 10000003");
  EXPECT_LT(testing_support::status_text().size(), 1000u);
  EXPECT_EQ(status()["last_error"]["message"], discover.json()["error"]["message"]);

  Reply search;
  // The same field with a short text compiles in an earlier test, so it is the size that is
  // refused. The fixed message quotes nothing of the input.
  EXPECT_EQ(tolm_search_compile(("{\"text\":\"" + std::string(10'000'000, 'a') + "\"}").c_str(), &search.text), 1);
  EXPECT_STREQ(search.text, R"({"error":{"code":1,"message":"query_json is not a valid search request"}})");
}

// A NUL in the folder's path would cut it short ("/x/dest\0/../../y" names
// "/x/dest"): refused, and the cut-short folder is left untouched.
TEST(ExportsFreshProcess, SinkAddRefusesANulInThePath) {
  TempDir tmp;
  ASSERT_EQ(tolm_init((tmp.path / "d").c_str(), nullptr), 0);
  std::filesystem::create_directories(tmp.path / "dest");
  const std::string request =
      R"({"kind":"local","label":"l","path":")" + (tmp.path / "dest").string() + R"(\u0000/../../y","account_ids":[]})";
  Reply reply;
  EXPECT_EQ(tolm_sink_add(request.c_str(), &reply.text), 1);
  EXPECT_STREQ(reply.text, R"({"error":{"code":1,"message":"sink_json: NUL character in field `path`"}})");
  // An empty folder shows that no marker file was written under the shortened path before the
  // refusal.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path / "dest"));

  // The store itself is no destination either.
  const std::string store = R"({"kind":"local","label":"l","path":")" + (tmp.path / "d" / "store").string() +
                            R"(","account_ids":[]})";
  Reply inside;
  EXPECT_EQ(tolm_sink_add(store.c_str(), &inside.text), 1);
  EXPECT_EQ(inside.json()["error"]["message"],
            "destination folder lies inside the engine's data folder: " + (tmp.path / "d" / "store").string());
  // The marker would be a trace of a destination set up first and refused afterwards.
  EXPECT_FALSE(std::filesystem::exists(tmp.path / "d" / "store" / ".tolm-destination"));
}

// A malformed request that carries a password: the password reaches
// neither the envelope, nor the status, nor the log file.
TEST(ExportsFreshProcess, SecretsStayOutOfErrorsStatusAndLog) {
  TempDir tmp;
  std::filesystem::path logs = tmp.path / "logs";
  // The most talkative level in use here, so a password that is logged at any level would end up
  // in the file.
  std::string config = R"({"log_dir":")" + logs.string() + R"(","log_level":"trace"})";
  ASSERT_EQ(tolm_init((tmp.path / "d").c_str(), config.c_str()), 0);

  // The password sits in a named field, in an array element and as the whole document. A decoder
  // that quotes the value it did not expect would give it away in the last two forms.
  const char* requests[] = {
      R"({"provider":"imap","username":"u","password":"hunter2-topsecret","port":"x","sink_ids":[]})",
      R"(["imap","u","x","hunter2-topsecret"])",
      R"("hunter2-topsecret")",
      R"({"provider":"imap","username":"u","password":"hunter2-topsecret","sink_ids":[]})",
  };
  for (const char* request : requests) {
    Reply reply;
    EXPECT_NE(tolm_account_add(request, &reply.text), 0);
    ASSERT_NE(reply.text, nullptr);
    // Searching for the first part alone also catches a password that was quoted only in part.
    EXPECT_EQ(std::string(reply.text).find("hunter2"), std::string::npos) << reply.text;
    EXPECT_EQ(testing_support::status_text().find("hunter2"), std::string::npos);
  }
  Reply sink;
  EXPECT_EQ(tolm_sink_add(R"({"kind":"s3","secret_access_key":"hunter2-topsecret","label":5})", &sink.text), 1);
  EXPECT_EQ(std::string(sink.text).find("hunter2"), std::string::npos) << sink.text;
  Reply confirm;
  EXPECT_EQ(tolm_key_confirm_recovery(R"(["hunter2-topsecret",1])", &confirm.text), 1);
  EXPECT_EQ(std::string(confirm.text).find("hunter2"), std::string::npos) << confirm.text;

  std::string all_logs;
  for (const auto& entry : std::filesystem::directory_iterator(logs)) {
    std::ifstream in(entry.path());
    std::stringstream content;
    content << in.rdbuf();
    all_logs += content.str();
  }
  // Guards the check below: with an empty or missing log, not finding the password would prove
  // nothing.
  EXPECT_NE(all_logs.find("engine initialized"), std::string::npos) << "the log file was written";
  EXPECT_EQ(all_logs.find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace tolm::ffi
