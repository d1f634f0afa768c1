#include "ffi/ops/view_export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../../core/tests/recovery_test_support.h"

namespace tolm::ffi::ops {
namespace {

using namespace tolm::recovery::testing_support;

const std::string kWithAttachment =
    "Message-ID: <att@example.org>\r\n"
    "Subject: quarterly figures\r\n"
    "From: Ana <ana@example.org>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "See attached.\r\n"
    "From the archive, with love\r\n"
    "--b1\r\n"
    "Content-Type: application/octet-stream; name=\"figures.bin\"\r\n"
    "Content-Disposition: attachment; filename=\"figures.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAECA/8=\r\n"
    "--b1--\r\n";

class ViewExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto account = data.add_account("ana");
    const auto folder = data.add_folder(account, "INBOX", "inbox");
    data.append_sync_commit(folder, "ana", "inbox", {kWithAttachment}, 1);
    auto stored = data.idx->stored_messages(account);
    ASSERT_TRUE(stored && stored->size() == 1);
    message = stored->front();
    ctx.data_dir = data.dir.path;
  }

  DataDir data;
  index::StoredMessage message;
  Ctx ctx;
};

TEST_F(ViewExportTest, PreviewAndExportsGiveTheServerBytes) {
  auto preview = message_view(ctx, message.id);
  ASSERT_TRUE(preview) << preview.error().message;
  auto json = nlohmann::ordered_json::parse(*preview);
  EXPECT_EQ(json.begin().key(), "message_id");
  EXPECT_EQ(json["message_id"], message.id);
  EXPECT_EQ(json["subject"], "quarterly figures");
  ASSERT_EQ(json["attachments"].size(), 1u);

  const auto out = data.dir.path / "exported.eml";
  spit(out, std::string(10000, 'x'));  // an existing, longer file is replaced whole
  auto written = export_message(ctx, message.id, out);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, kWithAttachment.size());
  EXPECT_EQ(slurp(out), kWithAttachment);  // no archive header block, no ">From" quoting
  EXPECT_EQ(mode_of(out), 0600u);

  const auto attachment_out = data.dir.path / "figures.bin";
  auto attachment = export_attachment(ctx, message.id, 0, attachment_out);
  ASSERT_TRUE(attachment) << attachment.error().message;
  EXPECT_EQ(slurp(attachment_out), std::string("\x00\x01\x02\x03\xff", 5));

  // Nothing but the two exports and the store is left in the folder.
  std::set<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(data.dir.path)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"exported.eml", "figures.bin", "store"}));
}

TEST_F(ViewExportTest, Refusals) {
  const auto out = data.dir.path / "out";
  struct Case {
    const char* what;
    std::expected<std::uint64_t, FfiError> result;
    std::uint32_t code;
    std::string message;
  };
  const Case cases[] = {
      {"unknown message", export_message(ctx, 999, out), 4, "no message 999"},
      {"negative index", export_attachment(ctx, 999, -1, out), 1, "index must be >= 0"},
      {"index past the list", export_attachment(ctx, message.id, 1, out), 4,
       fmt::format("message {} has no attachment 1", message.id)},
      {"missing folder", export_message(ctx, message.id, data.dir.path / "nowhere" / "m.eml"), 7,
       "cannot write the file: entity not found"},
      {"a folder in the way", export_message(ctx, message.id, data.dir.path / "store"), 7,
       "cannot write the file: is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.result.has_value());
    EXPECT_EQ(c.result.error().code, c.code);
    EXPECT_EQ(c.result.error().message, c.message);
    EXPECT_FALSE(c.result.error().reason.has_value());
  }
  EXPECT_FALSE(stdfs::exists(out));
  EXPECT_FALSE(message_view(ctx, 999).has_value());
}

TEST_F(ViewExportTest, ChangedRecordIsNeitherShownNorExported) {
  const auto file = data.root() / message.mbox_path;
  std::string bytes = slurp(file);
  const auto at = bytes.find("See attached");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 's';
  spit(file, bytes);
  for (const auto& failure : {message_view(ctx, message.id).error(),
                              export_message(ctx, message.id, data.dir.path / "m.eml").error()}) {
    EXPECT_EQ(failure.code, 7u);
    EXPECT_TRUE(failure.message.starts_with("cannot read the message from the store: ")) << failure.message;
  }
  EXPECT_FALSE(stdfs::exists(data.dir.path / "m.eml"));
}

// A write that fails half-way (the file-size limit stops it) keeps the user's
// existing file as it was and leaves no temporary file behind.
TEST_F(ViewExportTest, FailedWriteKeepsTheExistingFile) {
  const auto out = data.dir.path / "keep.txt";
  spit(out, "precious");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto written = write_file(out, std::string(1 << 20, 'y'));
    ::_exit(!written && written.error().message == "cannot write the file: file too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(out), "precious");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : stdfs::directory_iterator(data.dir.path)) ++entries;
  EXPECT_EQ(entries, 2u);  // the store and keep.txt
}

}  // namespace
}  // namespace tolm::ffi::ops
