// The local-folder destination on a real temporary folder (and a small
// tmpfs for a full disk).
#include "sinks/local/local_sink.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "sink_test_support.h"
#include "sinks/sink/any_sink.h"
#include "sinks/sink/hex.h"

namespace tolm::sinks::local {
namespace {

using test::TempDir;
namespace stdfs = std::filesystem;

// Checks the local-folder destination against real files: what it stores, lists, streams, refuses,
// deletes and sweeps, and what is left after a failed or killed write. The fixture gives each of
// its tests a fresh folder with a sink created on it. Tests act through the sink and then look at
// the folder directly, because listings hide the marker and temporary files. Tests of creation and
// of a full disk set up their own folder instead.
unsigned mode_of(const stdfs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  // Keeps the permission bits, including setuid, setgid and sticky, and drops the file type.
  return st.st_mode & 07777;
}

// The folder is declared before the sink, so it is destroyed after it. Creating the sink also
// writes the marker file, which later operations require.
class LocalSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = LocalSink::create(dir_.path);
    ASSERT_TRUE(created.has_value()) << created.error().message();
    sink_.emplace(std::move(*created));
  }
  // Stores text that is expected to succeed. A failure is reported but does not stop the test; the
  // caller then gets an empty object, so its own checks fail too instead of reading a missing
  // value.
  RemoteObject put_text(std::string_view key, std::string_view text, std::optional<Digest32> expected = {}) {
    auto result = sink_->put(key, Body::bytes(test::to_bytes(text)), PutMeta{std::nullopt, expected});
    EXPECT_TRUE(result.has_value()) << result.error().message();
    return result.value_or(RemoteObject{});
  }

  TempDir dir_;
  std::optional<LocalSink> sink_;
};

TEST(LocalSinkCreate, WritesMarkerOnlyWhenMissingAndRefusesMissingFolder) {
  TempDir dir;
  auto missing = LocalSink::create(dir.path / "nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "destination unavailable: destination folder does not exist");

  ASSERT_TRUE(LocalSink::create(dir.path).has_value());
  auto marker = dir.path / ".tolm-destination";
  EXPECT_EQ(test::read_file(marker), "Tolm backup destination. Do not delete.\n");
  EXPECT_EQ(test::read_file(marker).size(), 40u);
  EXPECT_EQ(mode_of(marker), 0600u);

  // Different content shows whether the second create rewrites an existing marker; it must leave
  // it alone.
  test::write_file(marker, "kept as is");
  ASSERT_TRUE(LocalSink::create(dir.path).has_value());
  EXPECT_EQ(test::read_file(marker), "kept as is");
}

TEST_F(LocalSinkTest, UnpluggedDiskAndMissingMarkerAreUnavailable) {
  // The folder itself still exists, as an empty mount point would once its disk is gone; the
  // missing marker is what tells the two apart.
  stdfs::remove(dir_.path / ".tolm-destination");
  auto head = sink_->head("a");
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error().message(), "destination unavailable: destination marker is missing (disk not connected?)");

  // Built with the constructor because create() refuses a missing folder; this stands for a disk
  // that vanished after the sink was made.
  LocalSink gone(dir_.path / "unplugged");
  for (auto error : {gone.put("a", Body::bytes(test::to_bytes("x")), {}).error(), gone.list("").error(),
                     gone.remove("a", std::nullopt).error(), gone.get("a").error()}) {
    EXPECT_EQ(error.message(), "destination unavailable: destination folder is missing");
  }
}

// With the umask at 0 nothing trims the requested permissions, so the modes checked below are the
// sink's own doing. The old umask is restored right after the put because it belongs to the whole
// process.
TEST_F(LocalSinkTest, PutCreatesPrivateFoldersAndFileAndListsIt) {
  ::mode_t old = ::umask(0);
  auto object = put_text("a/b/c.mbox", "hello mail");
  ::umask(old);
  EXPECT_EQ(object.key, "a/b/c.mbox");
  EXPECT_EQ(object.size, 10u);
  EXPECT_EQ(object.sha256, sha256("hello mail"));
  EXPECT_FALSE(object.etag.has_value());
  EXPECT_EQ(test::read_file(dir_.path / "a/b/c.mbox"), "hello mail");
  // Mail is private even on a destination, whatever the umask.
  EXPECT_EQ(mode_of(dir_.path / "a"), 0700u);
  EXPECT_EQ(mode_of(dir_.path / "a/b"), 0700u);
  EXPECT_EQ(mode_of(dir_.path / "a/b/c.mbox"), 0600u);

  // The marker name is reserved only at the root; deeper down it is an ordinary key that is stored
  // and listed.
  put_text("a/sub/.tolm-destination", "not the marker");
  put_text("z.txt", "zz");
  // Looks like the remains of an interrupted write and must not show up in either listing.
  test::write_file(dir_.path / "a" / ".tolm-tmp-0123456789abcdef0123456789abcdef", "half");
  auto listed = sink_->list("a/");
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 2u);
  // A listing gives key and size but no digest, unlike the object returned by put.
  EXPECT_EQ((*listed)[0], (RemoteObject{"a/b/c.mbox", 10, {}, {}, {}}));
  EXPECT_EQ((*listed)[1].key, "a/sub/.tolm-destination");
  auto everything = sink_->list("");
  ASSERT_TRUE(everything.has_value());
  // The three are the two objects below "a/" and z.txt; the root marker and the temporary file are
  // left out. Checking the last entry also pins the order by key.
  EXPECT_EQ(everything->size(), 3u);
  EXPECT_EQ(everything->back().key, "z.txt");
}

// 600 KiB cannot fit in two chunks of 256 KiB, so at least three must arrive, for example 256, 256
// and 88 KiB.
TEST_F(LocalSinkTest, GetStreamsInChunksOfAtMost256KiB) {
  auto content = test::random_text(600 * 1024, 7);
  put_text("big.bin", content);
  auto stream = sink_->get("big.bin");
  ASSERT_TRUE(stream.has_value());
  auto drained = test::drain(std::move(*stream));
  EXPECT_FALSE(drained.error.has_value());
  EXPECT_EQ(drained.bytes, content);
  for (auto size : drained.chunk_sizes) EXPECT_LE(size, 262144u);
  EXPECT_GE(drained.chunk_sizes.size(), 3u);
}

// Only regular files count as objects: folders and symbolic links are treated as absent, even when
// the link points to a real object. The two calls say so differently: get fails with NotFound,
// while head succeeds with an empty result.
TEST_F(LocalSinkTest, MissingFolderAndLinkAreNotFound) {
  put_text("real.txt", "r");
  stdfs::create_directory(dir_.path / "folder");
  stdfs::create_symlink(dir_.path / "real.txt", dir_.path / "link.txt");
  for (auto key : {"missing.txt", "folder", "link.txt"}) {
    auto stream = sink_->get(key);
    ASSERT_FALSE(stream.has_value()) << key;
    EXPECT_EQ(stream.error().kind(), SinkErrorKind::NotFound) << key;
    auto head = sink_->head(key);
    ASSERT_TRUE(head.has_value()) << key;
    EXPECT_FALSE(head->has_value()) << key;
  }
  auto head = sink_->head("real.txt");
  ASSERT_TRUE(head.has_value() && head->has_value());
  EXPECT_EQ(**head, (RemoteObject{"real.txt", 1, {}, {}, {}}));
}

// The first three keys are refused for their names alone. "linked/file.mbox" is a well-formed key
// and is refused because its folder is a symbolic link, which could lead writes out of the
// destination; the empty target folder proves nothing went through it.
TEST_F(LocalSinkTest, RefusesMarkerTempNamesAndLinkedFoldersBeforeTouchingDisk) {
  test::LogCapture log;
  stdfs::create_directory(dir_.path / "inside");
  stdfs::create_directory_symlink(dir_.path / "inside", dir_.path / "linked");
  for (auto key : {".tolm-destination", "a/.tolm-tmp-x", "../escape", "linked/file.mbox"}) {
    auto put = sink_->put(key, Body::bytes(test::to_bytes("x")), {});
    ASSERT_FALSE(put.has_value()) << key;
    EXPECT_EQ(put.error().message(), "invalid object key") << key;
  }
  EXPECT_TRUE(stdfs::is_empty(dir_.path / "inside"));
  EXPECT_TRUE(log.has("a folder below the destination root is a link or a file; refused"));
}

// The expected digest belongs to other content, so the put must fail and the old file must
// survive. The second put, with the right digest, shows that the failure does not block later
// writes.
TEST_F(LocalSinkTest, DigestMismatchKeepsPreviousContentAndLeavesNoTempFile) {
  put_text("doc.txt", "old");
  auto wrong = sha256("something else");
  auto result = sink_->put("doc.txt", Body::bytes(test::to_bytes("new")), PutMeta{std::nullopt, wrong});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "file changed during upload");
  EXPECT_EQ(test::read_file(dir_.path / "doc.txt"), "old");
  // Reads the folder itself, since a listing would hide a leftover temporary file.
  for (const auto& entry : stdfs::directory_iterator(dir_.path)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tolm-tmp-")) << entry.path();
  }
  put_text("doc.txt", "new", sha256("new"));
  EXPECT_EQ(test::read_file(dir_.path / "doc.txt"), "new");
}

// The extra 17 bytes make the size uneven, so a copy that loses or pads its last partial chunk
// would show up in the size, digest or content.
TEST_F(LocalSinkTest, PutOfFileBodyCopiesIt) {
  TempDir source;
  auto content = test::random_text(3 * 1048576 + 17, 3);
  test::write_file(source.path / "in.mbox", content);
  auto object = sink_->put("x/in.mbox", Body::file(source.path / "in.mbox"), {});
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->size, content.size());
  EXPECT_EQ(object->sha256, sha256(content));
  EXPECT_EQ(test::read_file(dir_.path / "x/in.mbox"), content);
  // A missing source is an I/O error and not NotFound, which speaks of an object at the
  // destination.
  auto missing = sink_->put("y", Body::file(source.path / "absent"), {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), SinkErrorKind::Io);
}

// The digest rule for a body read from disk. The source is a little over 1 MiB, and the check of
// the leftovers looks in "x" because the target lives there.
TEST_F(LocalSinkTest, FileBodyUnlikeItsDigestKeepsPreviousContentAndLeavesNoTempFile) {
  TempDir source;
  auto content = test::random_text(1048576 + 5, 4);
  test::write_file(source.path / "in.mbox", content);
  put_text("x/in.mbox", "old");
  auto wrong = sink_->put("x/in.mbox", Body::file(source.path / "in.mbox"), PutMeta{std::nullopt, sha256("other")});
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().kind(), SinkErrorKind::ChangedDuringUpload);
  EXPECT_EQ(test::read_file(dir_.path / "x/in.mbox"), "old");
  for (const auto& entry : stdfs::directory_iterator(dir_.path / "x")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tolm-tmp-")) << entry.path();
  }
  auto right = sink_->put("x/in.mbox", Body::file(source.path / "in.mbox"), PutMeta{std::nullopt, sha256(content)});
  ASSERT_TRUE(right.has_value()) << right.error().message();
  EXPECT_EQ(test::read_file(dir_.path / "x/in.mbox"), content);
}

TEST_F(LocalSinkTest, ProducedBodyIsStoredWithTheDigestOfWhatWasWritten) {
  EXPECT_TRUE(sink_->put_profile().takes_produced_bodies);
  EXPECT_GT(sink_->put_profile().parallel_puts, 1u);
  // Written in uneven pieces, more than one write buffer in all.
  const std::string content = test::random_text(600'000, 5);
  // Pieces grow as 1, 4, 13, 40, 121 and so on, so their edges fall at irregular offsets and a
  // buffering mistake would change the digest.
  auto producer = [&](BodyWriter& out) -> std::expected<void, SinkError> {
    std::string_view rest = content;
    for (std::size_t piece = 1; !rest.empty(); piece = piece * 3 + 1) {
      // The last piece is cut to what is left, so the sizes add up to exactly 600,000 bytes.
      const auto take = std::min(piece, rest.size());
      auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(rest.data()), take);
      // A failed write must be handed back as it is, so that the put ends with the writer's own
      // error.
      if (auto written = out.write(bytes); !written) return written;
      rest.remove_prefix(take);
    }
    return {};
  };
  auto object = sink_->put("a/b.age", Body::produced(producer), {});
  ASSERT_TRUE(object.has_value()) << object.error().message();
  EXPECT_EQ(object->size, content.size());
  EXPECT_EQ(object->sha256, sha256(content));
  EXPECT_EQ(test::read_file(dir_.path / "a/b.age"), content);
  EXPECT_EQ(mode_of(dir_.path / "a/b.age"), 0600u);
}

// The producer writes 400,000 bytes before it fails, so the put has already taken data when the
// error comes. The caller must get the producer's own error, with the old object intact.
TEST_F(LocalSinkTest, AProducerFailingHalfWayKeepsPreviousContentAndLeavesNoTempFile) {
  put_text("a/b.age", "old");
  auto failing = [](BodyWriter& out) -> std::expected<void, SinkError> {
    const std::string half(400'000, 'x');
    if (auto written = out.write(std::span(reinterpret_cast<const std::uint8_t*>(half.data()), half.size())); !written) {
      return written;
    }
    return std::unexpected(SinkError::io_other("encryption failed"));
  };
  auto result = sink_->put("a/b.age", Body::produced(failing), {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), SinkError::io_other("encryption failed").message());
  EXPECT_EQ(test::read_file(dir_.path / "a/b.age"), "old");
  for (const auto& entry : stdfs::directory_iterator(dir_.path / "a")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".tolm-tmp-")) << entry.path();
  }
}

TEST_F(LocalSinkTest, DeleteRemovesEmptiedFoldersButNeverTheRoot) {
  put_text("a/b/c/one.mbox", "1");
  put_text("a/two.mbox", "2");
  // Removing the only file empties "c" and then "b", which both go; "a" stays because it still
  // holds two.mbox.
  ASSERT_TRUE(sink_->remove("a/b/c/one.mbox", std::nullopt).has_value());
  EXPECT_FALSE(stdfs::exists(dir_.path / "a/b"));
  EXPECT_TRUE(stdfs::exists(dir_.path / "a/two.mbox"));
  // A folder keeps no versions, so the version given here makes no difference and the file is
  // removed.
  ASSERT_TRUE(sink_->remove("a/two.mbox", "some-version").has_value());
  EXPECT_FALSE(stdfs::exists(dir_.path / "a"));
  EXPECT_TRUE(stdfs::exists(dir_.path));
  EXPECT_TRUE(sink_->remove("a/two.mbox", std::nullopt).has_value()) << "missing file counts as deleted";
}

// A file is swept only if its name is the temporary prefix plus 32 hex digits, in either case, and
// it is more than 86,400 seconds old. Each file here meets both conditions or misses at least one
// of them.
TEST_F(LocalSinkTest, SweepRemovesOnlyTempFilesOlderThanADay) {
  test::LogCapture log;
  stdfs::create_directories(dir_.path / "p/q");
  auto now = std::chrono::system_clock::now();
  // Backdates a new file. The assertion inside leaves only this lambda, so a failure is recorded
  // while the test goes on.
  auto age_file = [&](const stdfs::path& p, long seconds) {
    test::write_file(p, "stale");
    auto when = std::chrono::system_clock::to_time_t(now) - seconds;
    struct utimbuf times {when, when};
    ASSERT_EQ(::utime(p.c_str(), &times), 0);
  };
  const std::string hex32 = "0123456789abcdef0123456789ABCDEF";
  age_file(dir_.path / "p" / (".tolm-tmp-" + hex32), 86401 + 5);
  age_file(dir_.path / "p/q" / (".tolm-tmp-" + std::string(32, 'e')), 90000);
  // Five seconds short of a day, so it must stay; the margin also leaves time to reach the sweep
  // before the file turns old enough.
  age_file(dir_.path / "p" / (".tolm-tmp-" + std::string(32, 'f')), 86400 - 5);
  // One digit short of 32, so it is not taken for a temporary file despite its age.
  age_file(dir_.path / "p" / (".tolm-tmp-" + std::string(31, 'a')), 90000);
  age_file(dir_.path / "p" / "old.mbox", 900000);
  age_file(dir_.path / ("other.tolm-tmp-" + hex32), 90000);

  auto removed = sink_->sweep("p");
  ASSERT_TRUE(removed.has_value());
  // The two are the mixed-case name in "p" and the one in "p/q", which also shows that subfolders
  // are searched.
  EXPECT_EQ(*removed, 2u);
  EXPECT_FALSE(stdfs::exists(dir_.path / "p" / (".tolm-tmp-" + hex32)));
  EXPECT_TRUE(stdfs::exists(dir_.path / "p" / (".tolm-tmp-" + std::string(32, 'f'))));
  EXPECT_TRUE(stdfs::exists(dir_.path / "p" / (".tolm-tmp-" + std::string(31, 'a'))));
  EXPECT_TRUE(stdfs::exists(dir_.path / "p/old.mbox"));
  EXPECT_TRUE(log.has("stale temporary files removed from the destination"));
  // A prefix without a folder is nothing to clean, not an error.
  auto nothing = sink_->sweep("absent/prefix");
  ASSERT_TRUE(nothing.has_value());
  EXPECT_EQ(*nothing, 0u);
}

TEST_F(LocalSinkTest, CapabilitiesOfAFolder) {
  auto caps = sink_->capabilities();
  EXPECT_EQ(caps.versioning, Versioning::Unsupported);
  EXPECT_EQ(versioning_word(caps.versioning), "unsupported");
  EXPECT_EQ(caps.object_lock.state, ObjectLock::State::Unsupported);
  // The largest 64-bit value: the sink states no limit of its own.
  EXPECT_EQ(caps.max_object_size, 18446744073709551615ULL);
  EXPECT_FALSE(caps.remote);
}

// Runs the write test through AnySink, which must report the same capabilities as the sink it
// holds. The final listing is empty, so the test object was removed again.
TEST_F(LocalSinkTest, WriteTestThroughAnySinkPassesWithoutWarningsAndLeavesNothing) {
  AnySink any(*sink_);
  auto caps = any.capabilities();
  EXPECT_EQ(versioning_word(caps.versioning), "unsupported");
  EXPECT_EQ(caps.object_lock.state, ObjectLock::State::Unsupported);
  EXPECT_EQ(caps.max_object_size, UINT64_MAX);
  // Only slashes normalise to no prefix at all, so this tests the root of the destination.
  auto report = write_test(any, "///");
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_TRUE(report->warnings.empty());
  EXPECT_EQ(report->capabilities, caps);
  auto listed = sink_->list("");
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->empty());
  // Stripping outer slashes does not help here: the empty segment in the middle makes the prefix
  // invalid.
  auto bad = write_test(any, "a//b");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "invalid object key");
}

// A process killed at any moment of a write leaves the target either with
// its previous content or with the complete new one, never a torn file.
TEST_F(LocalSinkTest, KilledWriterLeavesOldOrCompleteFile) {
  TempDir source;
  auto content = test::random_text(24 * 1048576, 11);
  test::write_file(source.path / "new.mbox", content);
  put_text("archive.mbox", "previous content");
  auto new_digest = sha256(content);
  // Different delays let the kill land at different stages. The target is not reset between
  // rounds, so a later round may start from the complete new file; both contents are therefore
  // accepted each time.
  for (int delay_ms : {0, 2, 5, 10, 20, 40, 80}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child repeats the put so that it is still writing when the longer delays end, and
    // ignores the results, as only the parent judges. It must leave through _exit, which skips the
    // destructors and test code it inherited.
    if (child == 0) {
      for (int i = 0; i < 50; ++i) (void)sink_->put("archive.mbox", Body::file(source.path / "new.mbox"), {});
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(child, SIGKILL);
    // Waiting for the child ensures that it is gone before the file is read and before the next
    // writer starts.
    int status = 0;
    ::waitpid(child, &status, 0);
    auto now = test::read_file(dir_.path / "archive.mbox");
    EXPECT_TRUE(now == "previous content" || sha256(now) == new_digest)
        << "torn file of " << now.size() << " bytes after " << delay_ms << " ms";
  }
  // What the killed writers left behind is invisible and swept once stale.
  auto listed = sink_->list("");
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().key, "archive.mbox");
}

TEST(LocalSinkDiskFull, NoSpaceIsAnIoErrorAndLeavesNothingBehind) {
  TempDir dir;
  // Mounting needs privileges, so without them the test is skipped, not failed.
  if (::mount("tolm-test", dir.path.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
  }
  // Declared after the folder and so destroyed before it: the tmpfs is detached before the folder
  // is cleaned up, also when an assertion ends the test early.
  struct Unmount {
    std::filesystem::path p;
    ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
  } unmount{dir.path};
  auto sink = LocalSink::create(dir.path);
  ASSERT_TRUE(sink.has_value());
  auto small = sink->put("fits.txt", Body::bytes(test::to_bytes("fits")), {});
  ASSERT_TRUE(small.has_value());
  // 2 MiB cannot fit in a 1 MiB filesystem, so the write fails part of the way. It uses the key of
  // the small file to show that the old content survives.
  auto big = sink->put("fits.txt", Body::bytes(test::to_bytes(test::random_text(2 * 1048576, 5))), {});
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().kind(), SinkErrorKind::Io);
  EXPECT_EQ(big.error().io_error(), std::make_error_code(std::errc::no_space_on_device));
  EXPECT_EQ(test::read_file(dir.path / "fits.txt"), "fits");
  auto listed = sink->list("");
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->size(), 1u);
  // Counts the raw folder entries, because the listing above would hide both the marker and a
  // leftover temporary file.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(dir.path)) ++entries;
  EXPECT_EQ(entries, 2u) << "marker and fits.txt only; the temporary file is removed";
}

}  // namespace
}  // namespace tolm::sinks::local
