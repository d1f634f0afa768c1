#include "ffi/ops/view_export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <map>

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

// Every entry under the given folders (links not followed): its kind, its
// inode, and for regular files outside the data directory its content. A
// replaced node shows as a new inode or kind, a leftover temporary file as a
// new name.
std::map<std::string, std::string> tree_of(const std::vector<stdfs::path>& roots, const stdfs::path& data_dir) {
  std::map<std::string, std::string> tree;
  for (const auto& root : roots) {
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
      struct stat st {};
      if (::lstat(entry.path().c_str(), &st) != 0) {
        tree[entry.path().string()] = "gone";
        continue;
      }
      std::string description = fmt::format("{:o} {}", st.st_mode, st.st_ino);
      const bool in_data_dir = entry.path().string().starts_with(data_dir.string());
      if (S_ISREG(st.st_mode) && !in_data_dir) description += " " + slurp(entry.path());
      tree[entry.path().string()] = description;
    }
  }
  return tree;
}

bool make_socket(const stdfs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return bound;
}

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

  // Both exports to `target` fail with code 1 and `refusal`, and nothing in
  // the data directory or the export folder changed.
  void expect_refused(const stdfs::path& target, const std::string& refusal) {
    const auto before = tree_of({data.dir.path, outside.path}, data.dir.path);
    for (const auto& result :
         {export_message(ctx, message.id, target), export_attachment(ctx, message.id, 0, target)}) {
      if (result.has_value()) {
        ADD_FAILURE() << "written";
        continue;
      }
      EXPECT_EQ(result.error().code, 1u);
      EXPECT_EQ(result.error().message, refusal);
      EXPECT_FALSE(result.error().reason.has_value());
    }
    EXPECT_EQ(tree_of({data.dir.path, outside.path}, data.dir.path), before);
  }

  DataDir data;
  TempDir outside;  // where the exports go: any folder but the data directory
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

  const auto out = outside / "exported.eml";
  spit(out, std::string(10000, 'x'));  // an existing, longer file is replaced whole
  auto written = export_message(ctx, message.id, out);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, kWithAttachment.size());
  EXPECT_EQ(slurp(out), kWithAttachment);  // no archive header block, no ">From" quoting
  EXPECT_EQ(mode_of(out), 0600u);

  const auto attachment_out = outside / "figures.bin";
  auto attachment = export_attachment(ctx, message.id, 0, attachment_out);
  ASSERT_TRUE(attachment) << attachment.error().message;
  EXPECT_EQ(slurp(attachment_out), std::string("\x00\x01\x02\x03\xff", 5));

  // Nothing but the two exports is left in the folder.
  std::set<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(outside.path)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"exported.eml", "figures.bin"}));
}

TEST_F(ViewExportTest, Refusals) {
  const auto out = outside / "out";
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
      {"missing folder", export_message(ctx, message.id, outside / "nowhere" / "m.eml"), 7,
       "cannot write the file: entity not found"},
      {"missing folder named with a slash", export_message(ctx, message.id, outside / "nowhere/"), 7,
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
                              export_message(ctx, message.id, outside / "m.eml").error()}) {
    EXPECT_EQ(failure.code, 7u);
    EXPECT_TRUE(failure.message.starts_with("cannot read the message from the store: ")) << failure.message;
  }
  EXPECT_FALSE(stdfs::exists(outside / "m.eml"));
}

// A write that fails half-way (the file-size limit stops it) keeps the user's
// existing file as it was and leaves no temporary file behind.
TEST_F(ViewExportTest, FailedWriteKeepsTheExistingFile) {
  const auto out = outside / "keep.txt";
  spit(out, "precious");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto written = write_file(ctx, out, std::string(1 << 20, 'y'));
    ::_exit(!written && written.error().message == "cannot write the file: file too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(slurp(out), "precious");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : stdfs::directory_iterator(outside.path)) ++entries;
  EXPECT_EQ(entries, 1u);  // keep.txt
}

// The engine's own files can never be export targets, whichever way the
// path reaches them; nor can anything on disk that is not a regular file.
// Each is refused with code 1 before anything is written.
TEST_F(ViewExportTest, TargetsThatAreNotOrdinaryFilesOutsideTheDataDirectoryAreRefused) {
  const std::string data_name = data.dir.path.filename().string();
  stdfs::create_directory(outside / "folder");
  spit(outside / "folder" / "inside.txt", "kept");
  stdfs::create_directory_symlink(data.dir.path, outside / "data-link");
  stdfs::create_symlink(data.index_file(), outside / "index-link");
  ASSERT_EQ(::mkfifo((outside / "fifo").c_str(), 0600), 0);
  stdfs::create_symlink("fifo", outside / "fifo-link");
  ASSERT_TRUE(make_socket(outside / "socket"));

  struct Case {
    const char* what;
    stdfs::path target;
    std::string message;
  };
  const auto in_data_dir = [](const stdfs::path& p) { return "cannot export into the data directory: " + p.string(); };
  const auto onto = [](const char* kind, const stdfs::path& p) {
    return fmt::format("cannot export onto {}: {}", kind, p.string());
  };
  const Case cases[] = {
      {"the index", data.index_file(), in_data_dir(data.index_file())},
      {"a new file in the store", data.root() / "new.eml", in_data_dir(data.root() / "new.eml")},
      {"a new file in the data directory", data.dir.path / "new.eml", in_data_dir(data.dir.path / "new.eml")},
      {"the data directory itself", data.dir.path, in_data_dir(data.dir.path)},
      {"the index through ..", outside / ".." / data_name / "store" / "index.sqlite",
       in_data_dir(outside / ".." / data_name / "store" / "index.sqlite")},
      {"the index through a link to the data directory", outside / "data-link" / "store" / "index.sqlite",
       in_data_dir(outside / "data-link" / "store" / "index.sqlite")},
      {"a new file through a link to the data directory", outside / "data-link" / "new.eml",
       in_data_dir(outside / "data-link" / "new.eml")},
      {"a link to the index", outside / "index-link", in_data_dir(outside / "index-link")},
      {"a folder", outside / "folder", onto("a folder", outside / "folder")},
      {"a folder named with a slash", outside / "folder/", onto("a folder", outside / "folder/")},
      {"a folder named with ..", outside / "folder" / "..", onto("a folder", outside / "folder" / "..")},
      {"a pipe", outside / "fifo", onto("a pipe", outside / "fifo")},
      {"a link to a pipe", outside / "fifo-link", onto("a pipe", outside / "fifo-link")},
      {"a socket", outside / "socket", onto("a socket", outside / "socket")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_refused(c.target, c.message);
  }
  // The index is still the engine's database.
  EXPECT_TRUE(message_view(ctx, message.id).has_value());
}

// A device like /dev/null, made here so that a failing export replaces only
// the test's own node.
TEST_F(ViewExportTest, DeviceTargetIsRefused) {
  const auto device = outside / "null";
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here (needs root): " << std::strerror(errno);
  expect_refused(device, "cannot export onto a device: " + device.string());
}

// A symbolic link is written through: the file it points to gets the bytes
// (its temporary file made beside it), the link itself stays as it was.
TEST_F(ViewExportTest, LinkTargetIsWrittenAndTheLinkStays) {
  stdfs::create_directory(outside / "links");
  stdfs::create_directory(outside / "files");
  spit(outside / "files" / "old.eml", "an older file the export replaces");
  struct Case {
    const char* what;
    std::vector<std::pair<stdfs::path, stdfs::path>> links;  // link → what it holds, made in this order
    stdfs::path written;  // the file that must get the bytes
  };
  const Case cases[] = {
      {"a relative link beside its file",
       {{outside / "files" / "beside.eml", "old.eml"}},
       outside / "files" / "old.eml"},
      {"an absolute link in another folder",
       {{outside / "links" / "absolute.eml", outside / "files" / "old.eml"}},
       outside / "files" / "old.eml"},
      {"a link to a link",
       {{outside / "files" / "second.eml", "old.eml"}, {outside / "links" / "first.eml", "../files/second.eml"}},
       outside / "files" / "old.eml"},
      {"a link to a file not yet there",
       {{outside / "links" / "new.eml", "../files/new.eml"}},
       outside / "files" / "new.eml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [link, held] : c.links) stdfs::create_symlink(held, link);
    const stdfs::path target = c.links.back().first;
    auto written = export_message(ctx, message.id, target);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(slurp(c.written), kWithAttachment);
    EXPECT_EQ(mode_of(c.written), 0600u);
    for (const auto& [link, held] : c.links) {
      std::error_code ec;
      EXPECT_EQ(stdfs::read_symlink(link, ec), held) << link << " is no longer a link";
    }
    for (const auto& [link, held] : c.links) stdfs::remove(link);
    spit(outside / "files" / "old.eml", "an older file the export replaces");
  }
  // No temporary file is left in either folder.
  std::set<std::string> names;
  for (const auto& entry : stdfs::recursive_directory_iterator(outside.path))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"links", "files", "old.eml", "new.eml"}));
}

}  // namespace
}  // namespace tolm::ffi::ops
