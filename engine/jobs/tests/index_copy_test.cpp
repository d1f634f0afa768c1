// The per-destination index copy on a real folder destination: what it holds
// (read back with the zstd, age and sqlite3 command-line tools), when it
// counts as current, sharing between destinations, encryption, and failures.
#include "jobs/upload/index_copy.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <zstd.h>

#include "crypto/age/secret_identity.h"
#include "sinks/local/local_sink.h"
#include "temp_dir.h"

namespace tolm::upload {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One fixed moment serves as the uploader's clock, the creation time of the accounts and the time
// of the run, so no result depends on when the tests are run.
const index::Time kNow = std::chrono::sys_days{std::chrono::year{2026} / 3 / 5} + 7h;

// Binary mode keeps the bytes as they are, since callers hash and measure them. A file that cannot
// be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Output of a shell command (which must succeed).
std::string shell(const std::string& command) {
  std::string out;
  // popen captures standard output alone. Adding standard error puts a tool's complaint into the
  // failure text, but also into the returned string, so a warning would make a comparison fail.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // The exit status is known once the pipe is closed. A tool that is not installed also ends up
  // here, with the shell's message in out.
  EXPECT_EQ(::pclose(pipe), 0) << command << "\n" << out;
  return out;
}

// Fails every put with the given error; everything else goes to the folder.
struct RefusingSink : sinks::Sink {
  // Held by reference, so the real sink must outlive this one.
  const sinks::Sink& inner;
  sinks::SinkError error;
  RefusingSink(const sinks::Sink& s, sinks::SinkError e) : inner(s), error(std::move(e)) {}
  std::expected<sinks::RemoteObject, sinks::SinkError> put(std::string_view, const sinks::Body&, const sinks::PutMeta&,
                                                          std::stop_token) const override {
    // The body is not touched and nothing is passed on, so the folder stays as it was.
    return std::unexpected(error);
  }
  std::expected<std::optional<sinks::RemoteObject>, sinks::SinkError> head(std::string_view key,
                                                                           std::stop_token stop) const override {
    return inner.head(key, stop);
  }
  std::expected<sinks::ByteStream, sinks::SinkError> get(std::string_view key, std::stop_token stop) const override {
    return inner.get(key, stop);
  }
  std::expected<std::vector<sinks::RemoteObject>, sinks::SinkError> list(std::string_view prefix,
                                                                         std::stop_token stop) const override {
    return inner.list(prefix, stop);
  }
  std::expected<void, sinks::SinkError> remove(std::string_view key, std::optional<std::string_view> version,
                                               std::stop_token stop) const override {
    return inner.remove(key, version, stop);
  }
  // Reports what the real folder can do, so the upload makes the same choices as it would there
  // and differs just in the failing put.
  sinks::Capabilities capabilities() const override { return inner.capabilities(); }
};

// Sets up a real index, store and folder destination in a temporary directory, with two accounts
// of one message each. A test describes a destination with plan(), runs one copy with step(), and
// then reads the result from the folder with subjects_in() or from the index. Both destination ids
// lead to the same folder by default, so they differ in what the index has recorded about them,
// not in where the bytes go.
struct IndexCopyTest : ::testing::Test {
  ::tolm::test::TempDir tmp{"tolm-index-copy"};
  // Declared after the temporary directory and ahead of everything that uses it. Members are
  // destroyed in reverse order, so the directory goes last.
  const fs::path dir = tmp.path;
  // These are optional because opening them can fail, and the ASSERT macros work in SetUp but not
  // in a constructor.
  std::optional<index::Index> index;
  std::optional<store::LocalStore> store;
  std::optional<sinks::local::LocalSink> sink;
  std::optional<Uploader> uploader;
  std::int64_t alice = 0, bob = 0, sink_id = 0, other_sink_id = 0;
  UploadOptions options;

  void SetUp() override {
    auto opened = index::Index::open(dir / "index.sqlite");
    ASSERT_TRUE(opened) << opened.error().message();
    index.emplace(std::move(*opened));
    store.emplace(std::move(*store::LocalStore::open(dir / "store")));
    fs::create_directories(dir / "dest");
    auto made = sinks::local::LocalSink::create(dir / "dest");
    ASSERT_TRUE(made) << made.error().message();
    sink.emplace(std::move(*made));
    uploader.emplace(*index, *store, [] { return kNow; });
    alice = add_account("alice", "Alice's subject");
    bob = add_account("bob", "Bob's subject");
    // These rows supply ids. The sink object itself is passed in through plan(), so the empty
    // settings here are not what leads to the folder.
    sink_id = *index->add_sink({"local", "Disk", "{}", std::nullopt, false, std::nullopt});
    other_sink_id = *index->add_sink({"local", "Other", "{}", std::nullopt, false, std::nullopt});
    options.run_at = kNow;
  }
  // The uploader was built on the index, so it goes first.
  void TearDown() override {
    uploader.reset();
    index.reset();
  }

  // Writes the account, its folder and one message straight into the index. No mail is put into
  // the store, since what is copied is the index and its rows.
  std::int64_t add_account(const std::string& label, const std::string& subject) {
    index::NewAccount a{label, "imap", "password", label, "r", "127.0.0.1", 993, {schedule::Interval{360}}};
    auto id = *index->add_account(a, kNow);
    auto folder = *index->upsert_folder(id, "INBOX", std::nullopt, true);
    index::Batch batch;
    batch.folder_id = folder;
    batch.uidvalidity = 1;
    index::NewMessage m;
    // Fills the hash with the account's id, so the messages of different accounts have different
    // hashes.
    m.sha256.fill(static_cast<std::uint8_t>(id));
    m.mbox_path = "accounts/" + label + "/folders/inbox/2026/2026-03.mbox";
    m.mbox_length = 100;
    m.uid = 1;
    m.subject = subject;
    batch.new_messages.push_back(m);
    EXPECT_TRUE(index->commit_batch(batch));
    return id;
  }

  // A default argument cannot name a non-static member, so an id of 0 stands for sink_id and a
  // null target for the folder sink.
  SinkPlan plan(std::set<std::int64_t> accounts, std::string prefix = "p/", std::int64_t id = 0,
                const sinks::Sink* target = nullptr) {
    SinkPlan p;
    p.prefix = prefix;
    p.target = SinkTarget{prefix, target != nullptr ? target : &*sink, id == 0 ? sink_id : id};
    p.accounts = std::move(accounts);
    return p;
  }

  // One index-copy step as the upload runs it, with fresh run state.
  StepOutcome step(SinkPlan p, SinkReport* report_out = nullptr) {
    // Made anew on each call, so two steps in a row behave like two separate runs: what carries
    // over is the index and the destination folder.
    auto snapshots = make_snapshots(*uploader);
    EXPECT_TRUE(snapshots);
    SinkReport report;
    auto outcome = index_copy(*uploader, p, *snapshots, options, report);
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message());
    if (report_out != nullptr) *report_out = report;
    // A failed step has already failed the test above. Abandon just gives the caller a value to go
    // on with.
    return outcome ? *outcome : StepOutcome::Abandon;
  }

  // Subjects of the copy stored under `key`, read with the command-line tools.
  std::string subjects_in(const std::string& key, const std::string& identity_file = "") {
    const fs::path stored = dir / "dest" / key;
    fs::path compressed = stored;
    // Without an identity the stored file is itself the zstd file. With one, age first decrypts it
    // into a separate file and the rest is the same for both.
    if (!identity_file.empty()) {
      compressed = dir / "decrypted.zst";
      shell("age -d -i '" + identity_file + "' -o '" + compressed.string() + "' '" + stored.string() + "'");
    }
    const fs::path plain = dir / "copy.sqlite";
    // A test may call this more than once, and zstd does not replace an existing output file
    // without being told to.
    fs::remove(plain);
    shell("zstd -q -d -o '" + plain.string() + "' '" + compressed.string() + "'");
    // All subjects come back on one line, joined by "|". The sqlite3 tool ends it with a newline,
    // which the expected strings therefore contain.
    return shell("sqlite3 '" + plain.string() + "' \"SELECT group_concat(subject, '|') FROM messages\"");
  }
};

TEST_F(IndexCopyTest, StoredCopyHoldsOnlyTheRoutedAccountsAndOpensWithStandardTools) {
  SinkReport report;
  EXPECT_EQ(step(plan({alice}), &report), StepOutcome::Continue);
  EXPECT_EQ(report.status, SinkStatus::Ok);
  EXPECT_GT(report.bytes_up, 0u);
  EXPECT_EQ(subjects_in("p/index.sqlite.zst"), "Alice's subject\n");
  EXPECT_FALSE(fs::exists(dir / "dest/p/index.sqlite.zst.age"));
  // A single zstd frame.
  const std::string bytes = read_file(dir / "dest/p/index.sqlite.zst");
  // The length of the first frame equals that of the whole file, so nothing follows it.
  EXPECT_EQ(ZSTD_findFrameCompressedSize(bytes.data(), bytes.size()), bytes.size());

  auto latest = index->latest_remote_object(sink_id, "p/index.sqlite.zst");
  ASSERT_TRUE(latest && *latest);
  EXPECT_EQ((*latest)->local_path, "index.sqlite");
  // The recorded hash is of the compressed bytes as they lie at the destination, not of the SQLite
  // file inside.
  EXPECT_EQ((*latest)->sha256, store::sha256(bytes));
  auto entry = index->meta(index_copy_meta_key(sink_id));
  ASSERT_TRUE(entry && *entry);
  // The entry is two hashes of 64 hex digits with one character between them: the state of the
  // content, then the hash of the stored bytes. The second therefore starts at position 65.
  EXPECT_EQ(entry->value().size(), 64u + 1 + 64);
  EXPECT_EQ(entry->value().substr(65), store::sha256_hex(store::sha256(bytes)));

  // Nothing changed: nothing is sent again.
  EXPECT_EQ(step(plan({alice}), &report), StepOutcome::Continue);
  EXPECT_EQ(report.bytes_up, 0u);

  // A destination holding every account gets the whole index.
  EXPECT_EQ(step(plan({alice, bob}, "all/", other_sink_id)), StepOutcome::Continue);
  EXPECT_EQ(subjects_in("all/index.sqlite.zst"), "Alice's subject|Bob's subject\n");
}

TEST_F(IndexCopyTest, ContentKeyAndVersionDecideWhetherTheCopyIsCurrent) {
  step(plan({alice}));
  auto snapshots = *make_snapshots(*uploader);
  auto state = *index_state(*uploader, snapshots, {alice}, "p/index.sqlite.zst", nullptr);
  EXPECT_TRUE(*index_copy_is_current(*uploader, sink_id, "p/index.sqlite.zst", state));
  // Another key (prefix) or another account's change gives another state.
  EXPECT_NE(*index_state(*uploader, snapshots, {alice}, "q/index.sqlite.zst", nullptr), state);
  add_account("carol", "unrelated");
  // Taken again so that the new account is in the index being compared.
  snapshots = *make_snapshots(*uploader);
  // Carol is not routed to this destination, so the state for Alice alone is unchanged and her
  // mail causes no new upload. Adding Bob to the set does change it.
  EXPECT_EQ(*index_state(*uploader, snapshots, {alice}, "p/index.sqlite.zst", nullptr), state);
  EXPECT_NE(*index_state(*uploader, snapshots, {alice, bob}, "p/index.sqlite.zst", nullptr), state);

  SinkReport report;
  step(plan({alice}, "q/"), &report);
  EXPECT_GT(report.bytes_up, 0u);
  EXPECT_TRUE(fs::exists(dir / "dest/q/index.sqlite.zst"));
}

// The row of a new copy is written before the schema_meta entry; a crash
// between them must leave the destination's copy not current, so the next
// run sends it again.
TEST_F(IndexCopyTest, CrashBetweenTheRowAndTheEntryLeavesTheCopyNotCurrent) {
  step(plan({alice}));
  auto snapshots = *make_snapshots(*uploader);
  const std::string key = "p/index.sqlite.zst";
  auto state = *index_state(*uploader, snapshots, {alice}, key, nullptr);
  ASSERT_TRUE(*index_copy_is_current(*uploader, sink_id, key, state));

  // Plays the first half of a second upload: the row describes new bytes, while the entry in
  // schema_meta is still the one from the first.
  index::NewRemoteObject row;
  row.sink_id = sink_id;
  row.key = key;
  row.local_path = "index.sqlite";
  row.sha256.fill(0xab);  // the next copy's bytes
  row.size = 10;
  // Recorded an hour later than the first copy, so this is the row that counts as the latest.
  ASSERT_TRUE(index->record_remote_object(row, kNow + 1h));
  // The state itself still matches. What disagrees is the hash: the entry names the first copy's
  // bytes and the latest row names others.
  EXPECT_FALSE(*index_copy_is_current(*uploader, sink_id, key, state));

  SinkReport report;
  step(plan({alice}), &report);
  EXPECT_GT(report.bytes_up, 0u);
  EXPECT_TRUE(*index_copy_is_current(*uploader, sink_id, key, state));

  // Entries that do not fit are not current either.
  for (const std::string& bad : {state, state + " " + std::string(64, '0'), "x " + state}) {
    ASSERT_TRUE(index->set_meta(index_copy_meta_key(sink_id), bad));
    EXPECT_FALSE(*index_copy_is_current(*uploader, sink_id, key, state)) << bad;
  }
}

TEST_F(IndexCopyTest, DestinationsWithTheSameAccountsShareOneSnapshotAndOneCompression) {
  // One object serves both calls, as in a single run with two destinations. step() would make a
  // new one each time and nothing could be shared.
  auto snapshots = *make_snapshots(*uploader);
  SinkReport first, second;
  auto p1 = plan({alice}, "p/", sink_id);
  auto p2 = plan({alice}, "p/", other_sink_id);
  ASSERT_EQ(*index_copy(*uploader, p1, snapshots, options, first), StepOutcome::Continue);
  ASSERT_EQ(*index_copy(*uploader, p2, snapshots, options, second), StepOutcome::Continue);
  // Both destinations asked for the same accounts, so one copy is held for the two of them. A
  // second compression would have left a file ending in .1.
  EXPECT_EQ(snapshots.copies.size(), 1u);
  EXPECT_TRUE(fs::exists(snapshots.tmp.path() / "index.sqlite"));
  EXPECT_TRUE(fs::exists(snapshots.tmp.path() / "index.sqlite.zst.0"));
  EXPECT_FALSE(fs::exists(snapshots.tmp.path() / "index-0.sqlite"));  // the filtered copy is gone once compressed
  EXPECT_FALSE(fs::exists(snapshots.tmp.path() / "index.sqlite.zst.1"));
  EXPECT_EQ(first.bytes_up, second.bytes_up);
  struct stat info {};
  ASSERT_EQ(::stat((snapshots.tmp.path() / "index.sqlite.zst.0").c_str(), &info), 0);
  // The files hold mail subjects in clear on the local disk, so just the owner may read the file
  // or enter the folder.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(snapshots.tmp.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(IndexCopyTest, StaleTemporaryFolderIsEmptiedAndRemovedWithTheRun) {
  const fs::path tmp = temp_folder_for(index->path());
  fs::create_directories(tmp);
  std::ofstream(tmp / "index-3.sqlite") << "left by a crash";
  {
    // The inner block ends the life of the snapshots, which takes the folder with it. Before that,
    // making them has to clear what an earlier run left, or an old file could be mixed up with a
    // new one.
    auto snapshots = make_snapshots(*uploader);
    ASSERT_TRUE(snapshots);
    EXPECT_TRUE(fs::is_empty(tmp));
  }
  EXPECT_FALSE(fs::exists(tmp));
}

TEST_F(IndexCopyTest, EncryptingDestinationGetsOnlyTheEncryptedCopy) {
  auto pair = crypto::generate();
  ASSERT_TRUE(pair);
  const fs::path identity = dir / "identity.txt";
  // Written out as text because the age tool reads the identity from a file when the copy is
  // decrypted below.
  std::ofstream(identity) << pair->identity.to_secret_string().reveal() << "\n";
  auto p = plan({alice});
  p.encryption = keys::SinkEncryption{{pair->recipient}, "fp-1", {}};
  SinkReport report;
  EXPECT_EQ(step(p, &report), StepOutcome::Continue);
  // The encrypted copy has a key of its own ending in .age, and no unencrypted one may appear
  // beside it.
  EXPECT_FALSE(fs::exists(dir / "dest/p/index.sqlite.zst"));
  const std::string stored = read_file(dir / "dest/p/index.sqlite.zst.age");
  // An age file opens with this line in clear. Searching backwards from position 0 can match at
  // the very start alone, so this is a test for a prefix.
  EXPECT_EQ(stored.rfind("age-encryption.org/v1\n", 0), 0u);
  EXPECT_EQ(report.bytes_up, stored.size());
  EXPECT_EQ(subjects_in("p/index.sqlite.zst.age", identity.string()), "Alice's subject\n");
  auto latest = *index->latest_remote_object(sink_id, "p/index.sqlite.zst.age");
  ASSERT_TRUE(latest && latest->stored);
  EXPECT_EQ(latest->stored->enc_fp, "fp-1");
  EXPECT_EQ(latest->stored->size, stored.size());

  // New recipients: sent again.
  p.encryption = keys::SinkEncryption{{pair->recipient}, "fp-2", {}};
  step(p, &report);
  EXPECT_GT(report.bytes_up, 0u);

  // Unusable keys: no copy at all, the destination is given up.
  fs::remove(dir / "dest/p/index.sqlite.zst.age");
  p.encryption = UnusableEncryption{"the encryption keys of this destination are missing or invalid"};
  EXPECT_EQ(step(p, &report), StepOutcome::Abandon);
  EXPECT_EQ(report.status, SinkStatus::Failed);
  EXPECT_EQ(report.error, "the encryption keys of this destination are missing or invalid");
  EXPECT_TRUE(fs::is_empty(dir / "dest/p"));

  // Recipients the encryption cannot use: given up, nothing in clear.
  p.encryption = keys::SinkEncryption{{}, "fp-3", {}};
  EXPECT_EQ(step(p, &report), StepOutcome::Abandon);
  EXPECT_EQ(report.status, SinkStatus::Failed);
  EXPECT_TRUE(fs::is_empty(dir / "dest/p"));
}

TEST_F(IndexCopyTest, RefusedPutLetsTheManifestFollowAndIsRetriedNextRun) {
  // A rejection concerns this one object, so the step lets the run continue and marks the
  // destination Partial. The network error further down means the destination cannot be reached,
  // so there the rest is abandoned and the status is Failed.
  RefusingSink refusing(*sink, sinks::SinkError::rejected(400, "BadDigest"));
  SinkReport report;
  EXPECT_EQ(step(plan({alice}, "p/", sink_id, &refusing), &report), StepOutcome::Continue);
  EXPECT_EQ(report.status, SinkStatus::Partial);
  EXPECT_TRUE(report.error.has_value());
  // The entry is written after a successful put. Its absence is what makes the next run send the
  // copy again.
  EXPECT_FALSE(index->meta(index_copy_meta_key(sink_id))->has_value());

  RefusingSink offline(*sink, sinks::SinkError::network("connection refused"));
  EXPECT_EQ(step(plan({alice}, "p/", sink_id, &offline), &report), StepOutcome::Abandon);
  EXPECT_EQ(report.status, SinkStatus::Failed);

  // The same destination id with the real folder behind it: neither failure has left anything that
  // would make the copy look current.
  step(plan({alice}), &report);
  EXPECT_GT(report.bytes_up, 0u);
  EXPECT_TRUE(index->meta(index_copy_meta_key(sink_id))->has_value());
}

}  // namespace
}  // namespace tolm::upload
