// The small pure pieces of the upload: key names, the default prefix, the
// missing-files notice, the encrypted-copy space rule, the classification of
// destination failures, hashing and stamping of files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/store/sha256.h"
#include "jobs/upload/local_files.h"
#include "jobs/upload/transfer.h"
#include "jobs/upload/upload_records.h"

namespace tolm::upload {
namespace {

// Checks the upload's helpers one at a time, without an index or a destination. A store path
// becomes a remote key through a prefix and an optional suffix, and the account slug is read back
// out of such a path. Failure handling works on a SinkReport that note_failure updates in place,
// so what one call leaves there affects the next. The file cases near the end touch the disk, in
// the temporary directory of the test run.
TEST(UploadKeys, RemoteKeyAppendsAgeOnlyWhenEncrypted) {
  EXPECT_EQ(remote_key("tolm/mac/", "accounts/a/folders/f/2026/2026-09.mbox", false),
            "tolm/mac/accounts/a/folders/f/2026/2026-09.mbox");
  EXPECT_EQ(remote_key("", "accounts/a/folders/f/2026/2026-09.mbox", true),
            "accounts/a/folders/f/2026/2026-09.mbox.age");
}

// The slug is the text between "accounts/" and the next slash, and that slash is required:
// "accounts/work/" gives work, "accounts/work" gives nothing. The empty segment in "accounts//x"
// gives an empty slug, which is not the same as no slug.
TEST(UploadKeys, AccountSlugOfStorePaths) {
  struct Case {
    std::string_view path;
    std::optional<std::string> slug;
  };
  for (const auto& [path, slug] : std::vector<Case>{
           {"accounts/work/folders/inbox/2026/2026-01.mbox", "work"},
           {"accounts/work/", "work"},
           {"accounts/work", std::nullopt},
           {"other/work/folders/x", std::nullopt},
           {"accounts//x", ""},
       }) {
    EXPECT_EQ(account_slug_of(path), slug) << path;
  }
}

// The host is cut at its first dot and lowercased, so "Office-Mac.local.example" becomes
// "office-mac". A null and an empty host share one fallback name, which keeps an empty segment out
// of the prefix.
TEST(UploadKeys, DefaultPrefixUsesTheFirstHostLabel) {
  EXPECT_EQ(default_prefix_for("Office-Mac.local.example"), "tolm/office-mac/");
  EXPECT_EQ(default_prefix_for(std::nullopt), "tolm/unnamed/");
  EXPECT_EQ(default_prefix_for(""), "tolm/unnamed/");
  const std::string prefix = default_prefix();
  EXPECT_TRUE(prefix.starts_with("tolm/") && prefix.ends_with("/")) << prefix;
}

TEST(UploadMissing, NoticeNamesTheReason) {
  Missing emptied;
  emptied.destination_empty = true;
  EXPECT_EQ(emptied.notice(3),
            "files missing on the destination: 3 (the destination had none of them; all are sent again)");
  EXPECT_EQ(Missing{}.notice(1), "files missing on the destination: 1 (gone or with another size; they are sent again)");
}

TEST(UploadEncryptedCopy, SpaceNeededCoversChunksHeaderAndMargin) {
  EXPECT_EQ(encrypted_copy_need(0), 67'109'904u);
  // One full chunk adds its 65,536 bytes and 16 more to the figure for an empty file: 67,175,456
  // in all.
  EXPECT_EQ(encrypted_copy_need(65'536), 65'536u + 16u + 67'109'904u);
  // This close to the 64-bit limit, adding the overhead would wrap round to a small number and
  // make a huge file seem to fit. The result stays at the maximum instead.
  EXPECT_EQ(encrypted_copy_need(std::numeric_limits<std::uint64_t>::max() - 10),
            std::numeric_limits<std::uint64_t>::max());
}

// The return value tells the caller whether to give up on the destination. In this table true goes
// with Failed and false with Partial, where other files may still get through.
TEST(UploadFailures, DestinationWideErrorsAbandonTheDestination) {
  using sinks::SinkError;
  struct Case {
    SinkError error;
    SinkStatus status;
    bool stop;
  };
  const std::vector<Case> cases{
      {SinkError::unavailable("gone"), SinkStatus::Failed, true},
      {SinkError::network("reset"), SinkStatus::Failed, true},
      {SinkError::no_such_bucket(), SinkStatus::Failed, true},
      {SinkError::auth("InvalidAccessKeyId"), SinkStatus::Failed, true},
      {SinkError::access_denied(), SinkStatus::Failed, true},
      {SinkError::wrong_region("PermanentRedirect"), SinkStatus::Failed, true},
      {SinkError::not_found(), SinkStatus::Partial, false},
      {SinkError::rejected(500, "InternalError"), SinkStatus::Partial, false},
      {SinkError::invalid_config("bad"), SinkStatus::Partial, false},
      {SinkError::invalid_key(), SinkStatus::Partial, false},
      {SinkError::too_large(10, 5), SinkStatus::Partial, false},
      {SinkError::changed_during_upload(), SinkStatus::Partial, false},
      {SinkError::write_test_mismatch(), SinkStatus::Partial, false},
      {SinkError::protocol("bad listing"), SinkStatus::Partial, false},
      {SinkError::io(std::make_error_code(std::errc::io_error)), SinkStatus::Partial, false},
  };
  for (const auto& c : cases) {
    // A fresh report for each case, because note_failure keeps an error text that is already
    // there.
    SinkReport report;
    EXPECT_EQ(note_failure(report, c.error), c.stop) << c.error.debug();
    EXPECT_EQ(report.status, c.status) << c.error.debug();
    EXPECT_EQ(report.error, c.error.message());
  }
}

// Text and status follow different rules: the 500 sets Partial and its text, then the network
// error raises the status to Failed but leaves that text alone.
TEST(UploadFailures, TheFirstErrorTextStays) {
  SinkReport report;
  note_failure(report, sinks::SinkError::rejected(500, "InternalError"));
  note_failure(report, sinks::SinkError::network("reset"));
  EXPECT_EQ(report.error, sinks::SinkError::rejected(500, "InternalError").message());
  EXPECT_EQ(report.status, SinkStatus::Failed);
}

TEST(UploadFiles, HashAndStampAFile) {
  const auto path = std::filesystem::path(::testing::TempDir()) / "upload_pieces_hash.mbox";
  // 3,145,745 bytes, not a whole number of mebibytes, with one differing byte so that the content
  // is not uniform.
  std::string content(3 * 1'048'576 + 17, 'x');
  content[12345] = 'y';
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is hashed.
  std::ofstream(path, std::ios::binary) << content;
  auto digest = hash_file(path);
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->bytes, content.size());
  EXPECT_EQ(digest->sha256, store::sha256(content));
  auto stamp = file_stamp(path);
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->size, content.size());
  EXPECT_EQ(stamp->mtime_ns, mtime_ns(std::filesystem::last_write_time(path)));
  std::filesystem::remove(path);
  EXPECT_FALSE(hash_file(path));
  EXPECT_FALSE(file_stamp(path));
}

TEST(UploadFiles, MtimeBefore1970IsUnknown) {
  using namespace std::chrono;
  EXPECT_EQ(mtime_ns(system_clock::time_point(seconds(-1))), std::nullopt);
  EXPECT_EQ(mtime_ns(system_clock::time_point(seconds(2))), 2'000'000'000);
}

}  // namespace
}  // namespace tolm::upload
