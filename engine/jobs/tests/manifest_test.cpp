// Destination manifests: the exact JSON text built from a small index, the
// encrypted form, reading manifests back, and the order in which the two
// manifest objects are written when the destination fails.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "core/index/index.h"
#include "core/keys/key_set.h"
#include "core/store/sha256.h"
#include "jobs/upload/index_copy.h"
#include "jobs/upload/manifest.h"
#include "jobs/upload/readme.h"
#include "sinks/local/local_sink.h"
#include "temp_dir.h"

namespace tolm::upload {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

using ::tolm::test::TempDir;

// Builds a time from a calendar day and a clock time. sys_days counts from the UTC epoch, so the
// result is UTC whatever time zone the machine has.
index::Time at(year_month_day day, hours h, minutes m, seconds s) { return sys_days{day} + h + m + s; }

// The run time used throughout these tests. Its literal forms recur below, as
// "2026-09-15T03:00:12Z" in the JSON and "2026-09-15T03-00-12Z" in keys, and its month decides
// that 2026-08 files count as closed and 2026-09 files do not. Changing it means changing those
// expectations too.
const index::Time kRunAt = at(2026y / 9 / 15, 3h, 0min, 12s);

// A digest whose bytes all have the same value, so that an expected digest can be named by one
// number and a mixed-up one shows at once in a failure.
index::Sha256 filled(std::uint8_t byte) {
  index::Sha256 digest;
  digest.fill(byte);
  return digest;
}

// The hex text of such a digest: hex_of(0x11) is "11" repeated 32 times, 64 characters.
std::string hex_of(std::uint8_t byte) { return store::sha256_hex(filled(byte)); }

// Gives each test a new index in its own temporary directory, with one sink in it. The helpers
// write the rows that manifest_of and write_manifest work from: accounts and folders first, since
// messages need a folder id, then messages and upload records. No helper touches a destination;
// uploaded() only records that an upload took place.
class ManifestTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps gtest from running the test body, so the tests use idx and sink_id
  // without checking them again.
  void SetUp() override {
    auto opened = index::Index::open(dir.path / "index.sqlite");
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    idx.emplace(std::move(*opened));
    auto sink = idx->add_sink(index::NewSink{"local", "disk", "{}", std::nullopt, false, std::nullopt});
    ASSERT_TRUE(sink.has_value());
    sink_id = *sink;
  }

  // Adds an account whose label and slug are the same text. The slug has to equal the segment
  // after "accounts/" in the archive paths, because that is what ties a file to its account. The
  // check is an EXPECT because ASSERT macros need a function that returns void.
  std::int64_t account(const std::string& slug, const std::string& provider) {
    index::NewAccount account;
    account.label = slug;
    account.provider = provider;
    account.auth_kind = "password";
    account.username = slug + "@example.org";
    account.keyring_ref = "account-" + slug;
    auto id = idx->add_account(account, kRunAt);
    EXPECT_TRUE(id.has_value());
    // Slugs are assigned by the first backup run; set them directly here.
    idx->connection().exec("UPDATE accounts SET slug = '" + slug + "' WHERE id = " + std::to_string(*id));
    return *id;
  }

  // Adds a folder under its server name and then gives it a slug. The name is what a plain
  // manifest shows as remote_name, while the slug is the path segment: "INBOX" with slug "inbox"
  // belongs to files under "accounts/alice/folders/inbox/".
  std::int64_t folder(std::int64_t account_id, const std::string& name, const std::string& slug) {
    auto id = idx->upsert_folder(account_id, name, std::nullopt, true);
    EXPECT_TRUE(id.has_value());
    EXPECT_TRUE(idx->set_folder_slug(*id, slug).has_value());
    return *id;
  }

  // Index messages lying at [offset, offset + length) of the archive file.
  void messages(std::int64_t folder_id, const std::string& path,
                std::vector<std::pair<std::uint64_t, std::uint64_t>> places) {
    // All places go into one batch and are committed together, for one folder and one archive
    // file.
    index::Batch batch;
    batch.folder_id = folder_id;
    batch.uidvalidity = 1;
    for (const auto& [offset, length] : places) {
      index::NewMessage message;
      // Gives each message a digest of its own: uid 1 gets bytes of 201, uid 2 gets 202. The cast
      // wraps to 0 at uid 56, and values repeat only after 256 messages.
      message.sha256 = filled(static_cast<std::uint8_t>(200 + next_uid));
      message.internal_date = sys_days{2026y / 9 / 1};
      message.size = length;
      message.mbox_path = path;
      message.mbox_offset = offset;
      message.mbox_length = length;
      // The counter goes on across calls, so two calls for the same folder do not reuse a uid: the
      // first test gives uids 1 and 2 to one file and 3 to the next.
      message.uid = next_uid++;
      // Uids rise through the loop, so after it last_uid is the highest one in the batch.
      batch.last_uid = message.uid;
      batch.new_messages.push_back(message);
    }
    auto committed = idx->commit_batch(batch);
    ASSERT_TRUE(committed.has_value()) << committed.error().message();
  }

  void uploaded(const std::string& key, std::uint8_t sha, std::uint64_t size,
                std::optional<index::StoredCopy> stored = std::nullopt) {
    // Writes the row a finished upload leaves behind. `sha` and `size` describe the plain file;
    // `stored` describes the bytes at the destination when they differ from it, as they do after
    // encryption.
    index::NewRemoteObject object;
    object.sink_id = sink_id;
    object.key = key;
    // The key stands in as the local path too, prefix and suffix included, so it is not the path
    // in the archive. The manifest entries expected below are found all the same.
    object.local_path = key;
    object.sha256 = filled(sha);
    object.size = size;
    object.stored = std::move(stored);
    ASSERT_TRUE(idx->record_remote_object(object, kRunAt).has_value());
  }

  // Declared before idx and therefore destroyed after it: the index goes away while its directory
  // object still exists.
  TempDir dir;
  // Optional because opening an index can fail; SetUp fills it once the open has succeeded.
  std::optional<index::Index> idx;
  std::int64_t sink_id = 0;
  // The uid for the next message, shared by all calls of messages() in one test.
  std::uint32_t next_uid = 1;
};

// Compares the whole text, so member order, indentation, array order and the final line feed are
// all fixed by this test. Any change to the format shows up here as a difference.
TEST_F(ManifestTest, PlainDestinationWritesTheDocumentedTextWithFolderNames) {
  // The three accounts differ in what ties them to the destination: alice is assigned to it and
  // has uploads, bob has an upload but is not assigned, carol has neither. A fourth, zed, appears
  // only in paths and has no account row.
  const auto alice = account("alice", "imap");
  const auto bob = account("bob", "gmail");
  account("carol", "imap");
  const auto inbox = folder(alice, "INBOX", "inbox");
  // The name tests escaping: the quotes must come out as \" while the non-ASCII letters stay as
  // plain UTF-8.
  folder(alice, "Ünïcode \"quoted\"", "work");
  folder(bob, "[Gmail]/Sent Mail", "sent");
  // Only alice is assigned. Bob's file is still at the destination, so bob stays in the manifest,
  // marked with uploads_stopped.
  ASSERT_TRUE(idx->set_sink_accounts(sink_id, {alice}, kRunAt).has_value());
  messages(inbox, "accounts/alice/folders/inbox/2026/2026-09.mbox", {{0, 100}, {100, 150}});
  // This message ends at byte 80 and the upload below is 80 bytes long. It is expected to be
  // counted, so a message that ends exactly at the recorded size is within the upload.
  messages(inbox, "accounts/alice/folders/inbox/2026/2026-08.mbox", {{0, 80}});

  // The work file comes first here and the gone file fourth, yet the expected text lists the
  // folders as gone, inbox, work: their order does not follow this list.
  const std::vector<std::string> files = {
      "accounts/alice/folders/work/2026/2026-09.mbox",
      "accounts/alice/folders/inbox/2026/2026-09.mbox",
      "accounts/alice/folders/inbox/2026/2026-08.mbox",
      "accounts/alice/folders/gone/2026/2026-07.mbox",
      "accounts/bob/folders/sent/2025/2025-12.mbox",
      "accounts/carol/folders/inbox/2026/2026-09.mbox",  // never uploaded: carol is left out
      "accounts/zed/folders/x/notes.mbox",
      "accounts/alice/stray.mbox",  // not an archive path
  };
  uploaded("p/accounts/alice/folders/work/2026/2026-09.mbox", 0x11, 10);
  // The file grew since its upload: only the first message lies within the
  // 200 bytes recorded.
  uploaded("p/accounts/alice/folders/inbox/2026/2026-09.mbox", 0x22, 200);
  uploaded("p/accounts/alice/folders/inbox/2026/2026-08.mbox", 0x33, 80);
  // No folder row has the slug "gone", so the entry has a null remote_name. Its month, July, lies
  // before the run's, so the file is closed.
  uploaded("p/accounts/alice/folders/gone/2026/2026-07.mbox", 0x44, 5);
  uploaded("p/accounts/bob/folders/sent/2025/2025-12.mbox", 0x55, 6);
  // Neither the account nor the folder is in the index: the provider becomes "unknown" and the
  // remote_name null. "notes.mbox" names no month, so it is never closed.
  uploaded("p/accounts/zed/folders/x/notes.mbox", 0x66, 7);

  // The null pointer means no encryption. That gives "encryption": null and lets the folder names
  // into the text.
  auto manifest = manifest_of(*idx, sink_id, "p/", files, ManifestRun{kRunAt, created_by()}, nullptr);
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message();

  // Renders one entry of a "files" array at its nesting depth, without a comma or line feed after
  // it. The caller adds ",\n" between two entries and "\n" after the last.
  auto file = [](const std::string& path, std::uint8_t sha, int size, int messages, bool closed) {
    return "            {\n              \"path\": \"" + path + "\",\n              \"sha256\": \"" + hex_of(sha) +
           "\",\n              \"size\": " + std::to_string(size) + ",\n              \"messages\": " +
           std::to_string(messages) + ",\n              \"closed\": " + (closed ? "true" : "false") +
           "\n            }";
  };
  const std::string expected = std::string(
      "{\n"
      "  \"format\": \"tolm-backup\",\n"
      "  \"format_version\": 1,\n"
      "  \"created_by\": \"Tolm Doze Zidivi " TOLM_PROJECT_VERSION " (Linux)\",\n"
      "  \"run_at\": \"2026-09-15T03:00:12Z\",\n"
      "  \"encryption\": null,\n"
      "  \"accounts\": [\n"
      "    {\n"
      "      \"slug\": \"alice\",\n"
      "      \"provider\": \"imap\",\n"
      "      \"folders\": [\n"
      "        {\n"
      "          \"slug\": \"gone\",\n"
      "          \"remote_name\": null,\n"
      "          \"files\": [\n") +
      file("2026/2026-07.mbox", 0x44, 5, 0, true) +
      "\n"
      "          ]\n"
      "        },\n"
      "        {\n"
      "          \"slug\": \"inbox\",\n"
      "          \"remote_name\": \"INBOX\",\n"
      "          \"files\": [\n" +
      file("2026/2026-09.mbox", 0x22, 200, 1, false) + ",\n" + file("2026/2026-08.mbox", 0x33, 80, 1, true) +
      "\n"
      "          ]\n"
      "        },\n"
      "        {\n"
      "          \"slug\": \"work\",\n"
      "          \"remote_name\": \"Ünïcode \\\"quoted\\\"\",\n"
      "          \"files\": [\n" +
      file("2026/2026-09.mbox", 0x11, 10, 0, false) +
      "\n"
      "          ]\n"
      "        }\n"
      "      ]\n"
      "    },\n"
      "    {\n"
      "      \"slug\": \"bob\",\n"
      "      \"provider\": \"gmail\",\n"
      "      \"folders\": [\n"
      "        {\n"
      "          \"slug\": \"sent\",\n"
      "          \"remote_name\": \"[Gmail]/Sent Mail\",\n"
      "          \"files\": [\n" +
      file("2025/2025-12.mbox", 0x55, 6, 0, true) +
      "\n"
      "          ]\n"
      "        }\n"
      "      ],\n"
      "      \"uploads_stopped\": true\n"
      "    },\n"
      "    {\n"
      "      \"slug\": \"zed\",\n"
      "      \"provider\": \"unknown\",\n"
      "      \"folders\": [\n"
      "        {\n"
      "          \"slug\": \"x\",\n"
      "          \"remote_name\": null,\n"
      "          \"files\": [\n" +
      file("notes.mbox", 0x66, 7, 0, false) +
      "\n"
      "          ]\n"
      "        }\n"
      "      ],\n"
      "      \"uploads_stopped\": true\n"
      "    }\n"
      "  ]\n"
      "}\n";
  EXPECT_EQ(manifest->to_json(), expected);
}

// With encryption the manifest must list the encrypted object, describe both its stored and its
// plain bytes, and give away no folder name.
TEST_F(ManifestTest, EncryptingDestinationShowsStoredAndPlainDigestsButNoFolderNames) {
  const auto alice = account("alice", "imap");
  folder(alice, "Secret projects", "secret-projects");
  ASSERT_TRUE(idx->set_sink_accounts(sink_id, {alice}, kRunAt).has_value());
  const std::string path = "accounts/alice/folders/secret-projects/2026/2026-08.mbox";
  // A plain upload of the same file under the plain key is not this
  // destination's encrypted object and must not be picked up.
  uploaded("p/" + path, 0x77, 1);
  uploaded("p/" + path + ".age", 0x12, 300, index::StoredCopy{"fp", filled(0x34), 512});

  keys::SinkEncryption encryption;
  // The same fingerprint as in the stored copy recorded above, which marks that object as written
  // for these recipients.
  encryption.fingerprint = "fp";
  // One record has a creation time and one has none. The JSON below leaves out created_at for the
  // device and does not write it as null.
  encryption.records = {Recipient{"device", "age1device", std::nullopt},
                        Recipient{"recovery", "age1recovery", "2026-01-02T03:04:05Z"}};
  const std::vector<std::string> files = {path};
  auto manifest = manifest_of(*idx, sink_id, "p/", files, ManifestRun{kRunAt, "x"}, &encryption);
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message();

  ASSERT_TRUE(manifest->encryption.has_value());
  EXPECT_EQ(manifest->encryption->recipients, encryption.records);
  ASSERT_EQ(manifest->accounts.size(), 1u);
  EXPECT_FALSE(manifest->accounts[0].uploads_stopped);
  ASSERT_EQ(manifest->accounts[0].folders.size(), 1u);
  const auto& entry = manifest->accounts[0].folders[0];
  // The outer optional is empty, so the member is left out altogether. A null remote_name would
  // mean something else: a folder whose name is not known, as in the plain test.
  EXPECT_FALSE(entry.remote_name.has_value());
  ASSERT_EQ(entry.files.size(), 1u);
  // The first digest and size, 0x34 and 512, are those of the encrypted object; the last pair,
  // 0x12 and 300, are those of the plain file. The entry is closed although its path ends in
  // ".age", a name mbox_month reads no month from, so the month has to be taken from the path
  // without the suffix.
  EXPECT_EQ(entry.files[0], (ManifestFile{"2026/2026-08.mbox.age", hex_of(0x34), 512, 0, true, hex_of(0x12), 300}));

  const std::string text = manifest->to_json();
  EXPECT_EQ(text.find("remote_name"), std::string::npos);
  // The search is for the server name, with its capital and space. The slug "secret-projects" does
  // not match it and may appear.
  EXPECT_EQ(text.find("Secret projects"), std::string::npos);
  EXPECT_NE(text.find("  \"encryption\": {\n    \"kind\": \"age\",\n    \"suffix\": \".age\",\n    \"recipients\": [\n"
                      "      {\n        \"role\": \"device\",\n        \"recipient\": \"age1device\"\n      },\n"
                      "      {\n        \"role\": \"recovery\",\n        \"recipient\": \"age1recovery\",\n"
                      "        \"created_at\": \"2026-01-02T03:04:05Z\"\n      }\n    ]\n  },\n"),
            std::string::npos)
      << text;
  // Reading the text back must give an equal manifest, so the plain digest and size and the absent
  // remote_name survive the round trip.
  EXPECT_EQ(Manifest::from_json(text), *manifest);
}

// The version written into a destination (the manifest's created_by, the
// index copy's state) is the project's, the one in libtolm.so's file name.
TEST(ProgramVersion, ManifestAndIndexCopyCarryTheProjectVersion) {
  // created_by adds the program name and platform around the version, while the index copy carries
  // the bare version.
  EXPECT_EQ(created_by(), "Tolm Doze Zidivi " TOLM_PROJECT_VERSION " (Linux)");
  EXPECT_EQ(kIndexCopyVersion, TOLM_PROJECT_VERSION);
}

// A month's file can still grow during that month, so it closes at the first second of the next
// one: open at 23:59:59 on 30 September, closed at 00:00:00 on 1 October.
TEST(ManifestPaths, ClosedOnlyBeforeTheRunsMonth) {
  const std::string path = "accounts/a/folders/f/2026/2026-09.mbox";
  EXPECT_FALSE(is_closed(path, at(2026y / 9 / 30, 23h, 59min, 59s)));
  EXPECT_TRUE(is_closed(path, at(2026y / 10 / 1, 0h, 0min, 0s)));
  // January has a lower number than September. Comparing months without the year would call this
  // file open.
  EXPECT_TRUE(is_closed(path, at(2027y / 1 / 1, 0h, 0min, 0s)));
  EXPECT_FALSE(is_closed("accounts/a/folders/f/notes.mbox", at(2099y / 1 / 1, 0h, 0min, 0s)));
}

// The name must be exactly four digits, a hyphen, two digits from 01 to 12 and ".mbox".
// Directories before it do not matter, and a name without any works too.
TEST(ManifestPaths, MonthFileNames) {
  struct Case {
    std::string_view path;
    std::optional<MboxMonth> month;
  };
  const Case cases[] = {
      {"a/2026/2026-09.mbox", MboxMonth{2026, 9}},
      {"2026-12.mbox", MboxMonth{2026, 12}},
      {"a/2026-13.mbox", std::nullopt},
      {"a/2026-00.mbox", std::nullopt},
      {"a/2026-9.mbox", std::nullopt},
      {"a/20260-09.mbox", std::nullopt},
      {"a/2026-09.mbox.age", std::nullopt},
      {"a/2026_09.mbox", std::nullopt},
      {"a/20x6-09.mbox", std::nullopt},
      {"a/notes.mbox", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mbox_month(c.path), c.month) << c.path;
}

// A path splits into account slug, folder slug and the rest. The rest may hold further slashes and
// need not name a month, but none of the three parts may be empty.
TEST(ManifestPaths, StorePathsSplitOnlyWhenWellFormed) {
  EXPECT_EQ(split_store_path("accounts/a/folders/f/2026/2026-09.mbox"),
            (StorePath{"a", "f", "2026/2026-09.mbox"}));
  EXPECT_EQ(split_store_path("accounts/a/folders/f/x"), (StorePath{"a", "f", "x"}));
  for (std::string_view bad : {"accounts//folders/f/x", "accounts/a/folders//x", "accounts/a/folders/f/",
                               "accounts/a/folders/f", "accounts/a/f/x", "other/a/folders/f/x", "accounts/a"}) {
    EXPECT_FALSE(split_store_path(bad).has_value()) << bad;
  }
}

TEST(ManifestPaths, StampAndKeys) {
  // The 700 ms are cut off, not rounded up: 12.7 seconds gives 12. The stamp has hyphens where the
  // run_at text has colons.
  EXPECT_EQ(manifest_stamp(kRunAt + 700ms), "2026-09-15T03-00-12Z");
  EXPECT_EQ(archived_manifest_key("p/", kRunAt), "p/manifests/2026-09-15T03-00-12Z.json");
  // Keys are the prefix followed directly by the name. The prefix brings its own slash, so an
  // empty one gives a key without a leading slash.
  EXPECT_EQ(manifest_key(""), "manifest.json");
  EXPECT_EQ(readme_key("tolm/host/"), "tolm/host/README.txt");
}

// The base text for the reading tests. Its three folders cover the three states of remote_name:
// absent, null and a string; "extra" and "more" are members the reader does not know. The next
// test but one edits it by searching for exact pieces, so their spacing matters.
const std::string kMinimal = R"({
  "format": "tolm-backup", "format_version": 1, "created_by": "c", "run_at": "2026-09-15T03:00:12Z",
  "accounts": [{"slug": "a", "provider": "imap", "extra": [1, 2], "folders": [
    {"slug": "f1", "files": []},
    {"slug": "f2", "remote_name": null, "files": []},
    {"slug": "f3", "remote_name": "Inbox", "files": [
      {"path": "2026/2026-09.mbox", "sha256": "ab", "size": 3, "messages": 1, "closed": false, "more": {}}]}]}]
})";

TEST(ManifestRead, OptionalMembersKeepTheirStatesAndUnknownOnesAreIgnored) {
  auto manifest = Manifest::from_json(kMinimal);
  ASSERT_TRUE(manifest.has_value());
  EXPECT_FALSE(manifest->encryption.has_value());
  ASSERT_EQ(manifest->accounts.size(), 1u);
  EXPECT_FALSE(manifest->accounts[0].uploads_stopped);
  const auto& folders = manifest->accounts[0].folders;
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_FALSE(folders[0].remote_name.has_value());
  // remote_name is an optional within an optional: the outer one says whether the member was
  // there, the inner one whether it was a string or null. Folder f1 has an empty outer, f2 a
  // filled outer with an empty inner.
  ASSERT_TRUE(folders[1].remote_name.has_value());
  EXPECT_FALSE(folders[1].remote_name->has_value());
  EXPECT_EQ(folders[2].remote_name, std::optional<std::optional<std::string>>(std::string("Inbox")));
  // The last two members are the plain digest and size. They stay empty because the entry has
  // neither.
  EXPECT_EQ(folders[2].files.at(0), (ManifestFile{"2026/2026-09.mbox", "ab", 3, 1, false, {}, {}}));
  // What it reads, it writes back the same way.
  EXPECT_EQ(Manifest::from_json(manifest->to_json()), manifest);
}

TEST(ManifestRead, MalformedManifestsAreUnreadable) {
  // Returns a copy of kMinimal with the first occurrence of `from` replaced. The check names a
  // piece that is no longer in the text; replace would then throw std::out_of_range for the
  // position npos.
  auto changed = [](std::string_view from, std::string_view to) {
    std::string text = kMinimal;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    return text;
  };
  // The first ten cases change one thing in a text that is otherwise readable, so a rejection can
  // only come from that change. 4294967296 is 2^32, which a cast to 32 bits would turn into 0. The
  // repeated slug is refused, not settled by taking the first or last value.
  const std::pair<std::string, std::string> cases[] = {
      {"missing run_at", changed(R"("run_at": "2026-09-15T03:00:12Z",)", "")},
      {"missing files", changed(R"({"slug": "f1", "files": []})", R"({"slug": "f1"})")},
      {"size as text", changed(R"("size": 3)", R"("size": "3")")},
      {"negative size", changed(R"("size": 3)", R"("size": -3)")},
      {"fractional size", changed(R"("size": 3)", R"("size": 3.5)")},
      {"remote_name as number", changed(R"("remote_name": null)", R"("remote_name": 4)")},
      {"uploads_stopped as text", changed(R"("provider": "imap")", R"("provider": "imap", "uploads_stopped": "yes")")},
      {"version above 32 bits", changed(R"("format_version": 1)", R"("format_version": 4294967296)")},
      {"encryption as text", changed(R"("created_by": "c")", R"("created_by": "c", "encryption": "age")")},
      {"member given twice", changed(R"("slug": "f1")", R"("slug": "f1", "slug": "f9")")},
      {"not an object", "[]"},
      {"not JSON", "{"},
  };
  for (const auto& [name, text] : cases) EXPECT_FALSE(Manifest::from_json(text).has_value()) << name;
}

// A destination that refuses chosen keys and remembers what it was given.
class RecordingSink final : public sinks::Sink {
 public:
  // Refuses each key that contains the given text. "manifests/" hits only the archived copy and
  // "manifest.json" only the current one, since "manifests/2026-09-15T03-00-12Z.json" does not
  // contain "manifest.json".
  explicit RecordingSink(std::string refuse_containing) : refuse_(std::move(refuse_containing)) {}
  std::expected<sinks::RemoteObject, sinks::SinkError> put(std::string_view key, const sinks::Body& body,
                                                           const sinks::PutMeta&, std::stop_token) const override {
    std::lock_guard lock(mutex_);
    // Noted before the refusal, so attempts() shows refused keys as well as accepted ones.
    attempts_.emplace_back(key);
    if (key.find(refuse_) != std::string_view::npos) return std::unexpected(sinks::SinkError::access_denied());
    // Works for bodies held in memory as bytes, whose length becomes the object's size. The
    // version "v1" is there to be found again in the index row.
    return sinks::RemoteObject{std::string(key), (*body.as_bytes())->size(), {}, std::string("v1"), {}};
  }
  // The remaining operations answer like an empty destination: head finds nothing, get reports not
  // found, list is empty and remove succeeds.
  std::expected<std::optional<sinks::RemoteObject>, sinks::SinkError> head(std::string_view,
                                                                           std::stop_token) const override {
    return std::nullopt;
  }
  std::expected<sinks::ByteStream, sinks::SinkError> get(std::string_view, std::stop_token) const override {
    return std::unexpected(sinks::SinkError::not_found());
  }
  std::expected<std::vector<sinks::RemoteObject>, sinks::SinkError> list(std::string_view,
                                                                        std::stop_token) const override {
    return std::vector<sinks::RemoteObject>{};
  }
  std::expected<void, sinks::SinkError> remove(std::string_view, std::optional<std::string_view>,
                                               std::stop_token) const override {
    return {};
  }
  sinks::Capabilities capabilities() const override { return {}; }
  // Returns a copy made under the lock, so the caller can read it without holding the mutex.
  std::vector<std::string> attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
  }

 private:
  std::string refuse_;
  // Mutable, like attempts_, because put is const in the interface but has to record the key.
  mutable std::mutex mutex_;
  mutable std::vector<std::string> attempts_;
};

TEST_F(ManifestTest, BothObjectsAreStoredAndRecordedOnAFolderDestination) {
  const fs::path root = dir.path / "destination";
  fs::create_directories(root);
  auto sink = sinks::local::LocalSink::create(root);
  ASSERT_TRUE(sink.has_value()) << sink.error().message();
  const std::vector<std::string> files;

  auto written = write_manifest(*idx, *sink, sink_id, "p/", files, ManifestRun{kRunAt, created_by()}, nullptr);
  ASSERT_TRUE(written.has_value()) << written.error().message();
  EXPECT_TRUE(written->complete);
  EXPECT_FALSE(written->failure.has_value());

  // Built again after the write and expected to be the same text. That holds because the run time
  // is passed in and because the rows just recorded for the two manifest objects do not enter the
  // manifest.
  const std::string text = manifest_of(*idx, sink_id, "p/", files, ManifestRun{kRunAt, created_by()}, nullptr)->to_json();
  // The same text is sent twice, once for the archived copy and once for manifest.json, and both
  // count.
  EXPECT_EQ(written->bytes_up, 2 * text.size());
  for (const std::string key : {"p/manifests/2026-09-15T03-00-12Z.json", "p/manifest.json"}) {
    std::ifstream in(root / key, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(), text) << key;
    auto row = idx->latest_remote_object(sink_id, key);
    ASSERT_TRUE(row.has_value() && row->has_value()) << key;
    // Both rows carry this name, the archived copy too, as neither object comes from a file of the
    // archive.
    EXPECT_EQ((*row)->local_path, "manifest.json");
    EXPECT_EQ((*row)->sha256, store::sha256(text));
    EXPECT_EQ((*row)->size, text.size());
    EXPECT_FALSE((*row)->stored.has_value());
    // The recorded time is the run's, not the clock's at the moment of the upload.
    EXPECT_EQ((*row)->uploaded_at, "2026-09-15T03:00:12Z");
  }
}

// The archived copy is written first and manifest.json only after it succeeds. A run that fails at
// the first step leaves the manifest.json already at the destination as it was.
TEST_F(ManifestTest, AFailedArchivedCopyLeavesManifestJsonUntouched) {
  RecordingSink sink("manifests/");
  auto written = write_manifest(*idx, sink, sink_id, "", {}, ManifestRun{kRunAt, created_by()}, nullptr);
  // A refusal by the destination is not an error of the call: it comes back in `failure`, within a
  // result that has a value.
  ASSERT_TRUE(written.has_value());
  EXPECT_FALSE(written->complete);
  ASSERT_TRUE(written->failure.has_value());
  EXPECT_EQ(written->failure->kind(), sinks::SinkErrorKind::AccessDenied);
  EXPECT_EQ(written->bytes_up, 0u);
  // Exactly one attempt: the refused key is not tried again and manifest.json is not tried at all.
  EXPECT_EQ(sink.attempts(), std::vector<std::string>{"manifests/2026-09-15T03-00-12Z.json"});
  // Neither key may have a row, since a row states that the object is at the destination.
  EXPECT_FALSE(idx->latest_remote_object(sink_id, "manifest.json")->has_value());
  EXPECT_FALSE(idx->latest_remote_object(sink_id, "manifests/2026-09-15T03-00-12Z.json")->has_value());
}

TEST_F(ManifestTest, AFailedManifestJsonKeepsTheArchivedCopyButIsNotComplete) {
  RecordingSink sink("manifest.json");
  auto written = write_manifest(*idx, sink, sink_id, "", {}, ManifestRun{kRunAt, created_by()}, nullptr);
  ASSERT_TRUE(written.has_value());
  EXPECT_FALSE(written->complete);
  EXPECT_TRUE(written->failure.has_value());
  // The archived copy did arrive, so its bytes count although the manifest as a whole is
  // incomplete.
  EXPECT_GT(written->bytes_up, 0u);
  auto archived = idx->latest_remote_object(sink_id, "manifests/2026-09-15T03-00-12Z.json");
  ASSERT_TRUE(archived.has_value() && archived->has_value());
  // The version id the sink returned from put has been carried into the index row.
  EXPECT_EQ((*archived)->version_id, std::optional<std::string>("v1"));
  EXPECT_FALSE(idx->latest_remote_object(sink_id, "manifest.json")->has_value());
}

// Both texts open in Spanish and end in English, and both must contain a "---" line. Only the
// encrypted variant may mention the secret key, since a plain destination has none to ask for.
TEST(Readme, VariantsNameTheirToolsAndEndWithALineFeed) {
  const std::string_view plain = readme_text(false);
  const std::string_view encrypted = readme_text(true);
  EXPECT_TRUE(plain.starts_with("Copia de seguridad de correo hecha con Tolm Doze Zidivi\n"));
  EXPECT_TRUE(encrypted.starts_with("Copia de seguridad de correo CIFRADA hecha con Tolm Doze Zidivi\n"));
  for (std::string_view text : {plain, encrypted}) {
    EXPECT_TRUE(text.ends_with("only the accounts backed up to this destination.\n"));
    EXPECT_NE(text.find("\n---\n"), std::string_view::npos);
    EXPECT_NE(text.find("age (https://age-encryption.org)"), std::string_view::npos);
  }
  EXPECT_NE(encrypted.find("al activar el cifrado (AGE-SECRET-KEY-1...)"), std::string_view::npos);
  EXPECT_EQ(plain.find("AGE-SECRET-KEY"), std::string_view::npos);
}

}  // namespace
}  // namespace tolm::upload
