// Discovery of importable files in what a user picks: single files, client
// folder trees, Apple Mail bundles, and the refusals.
#include "sources/mbox/discover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace tolm::mbox::discover;

// Runs discover() on real files laid out in a temporary directory and checks both what it finds
// and how it refuses. A test builds its tree with write(), passes the picked paths to discover(),
// then compares the ordered result of folders(), or the kind and path of the error. Paths hang off
// root_, which the fixture makes anew for each test. The permission test calls discover() in a
// forked child, so that the change of user does not touch the test process.
constexpr const char* kMessage = "From a Thu Jan  1 00:00:00 2024\nSubject: x\n\nbody\n";

class ImportDiscovery : public ::testing::Test {
 protected:
  // Runs while tmp_ still exists. The error_code overload keeps a failed permission change from
  // throwing out of the teardown.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, ec);
  }
  fs::path write(const fs::path& rel, const std::string& content) {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of this
    // statement, so the content is on file before discover() looks.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  // Keeps the order of the result, so the comparisons in the tests check ordering as well as
  // content.
  std::vector<std::pair<std::string, std::string>> folders(const std::vector<MboxFile>& files) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& f : files) out.emplace_back(fs::relative(f.path, root_).string(), f.folder);
    return out;
  }
  ::tolm::test::TempDir tmp_{"tolm-discover"};
  // Must stay below tmp_: members are initialised in declaration order, and this one reads
  // tmp_.path.
  const fs::path root_ = tmp_.path;
};

TEST_F(ImportDiscovery, PickedFiles) {
  auto archive = write("Archive.mbox", kMessage);
  // The From line comes after two other lines, and the file must still be accepted under its full
  // name, because .txt is not a stripped extension.
  auto notes = write("notes.txt", std::string("Subject: x\nline\n") + kMessage);
  auto bundle_file = write("Inbox.mbox/mbox", kMessage);
  auto hidden_name = write("p/.mbox", kMessage);
  auto upper = write("x.MBX", kMessage);
  auto found = discover({archive, notes, bundle_file, hidden_name, upper});
  ASSERT_TRUE(found.has_value()) << found.error().message();
  using P = std::pair<std::string, std::string>;
  // A file called mbox takes its name from the directory, so Inbox.mbox/mbox gives Inbox. A name
  // that is nothing but the extension stays whole.
  EXPECT_EQ(folders(*found), (std::vector<P>{{"Archive.mbox", "Archive"},
                                             {"notes.txt", "notes.txt"},
                                             {"Inbox.mbox/mbox", "Inbox"},
                                             {"p/.mbox", ".mbox"},
                                             {"x.MBX", "x"}}));
  EXPECT_EQ((*found)[0].size, std::string(kMessage).size());
}

TEST_F(ImportDiscovery, FolderTreeWithBundlesAndSbdFolders) {
  write("pick/Work.mbox/mbox", kMessage);
  write("pick/Work.mbox/Clients.mbox/mbox", kMessage);
  write("pick/Work.mbox/Info.plist", "not mail");
  write("pick/Personal/Inbox", kMessage);
  write("pick/Local/Inbox", kMessage);
  write("pick/Local/Inbox.sbd/Sub", kMessage);
  // Holds a valid message, so only its name can be the reason it is left out.
  write("pick/Local/.DS_Store", kMessage);
  write("pick/Local/empty", "");
  write("pick/Local/readme.txt", "hello");
  write("outside/Secret", kMessage);
  // Both links lead to a valid message, so following either one would add an entry to the result.
  fs::create_directory_symlink(root_ / "outside", root_ / "pick" / "Link");
  fs::create_symlink(root_ / "outside" / "Secret", root_ / "pick" / "Local" / "LinkFile");

  auto found = discover({root_ / "pick"});
  ASSERT_TRUE(found.has_value()) << found.error().message();
  using P = std::pair<std::string, std::string>;
  // The picked folder's own name is not part of the folder path, while .mbox and .sbd levels lose
  // their extension: Inbox.sbd/Sub becomes Local/Inbox/Sub. Local comes before Work although it
  // was written later.
  EXPECT_EQ(folders(*found), (std::vector<P>{{"pick/Local/Inbox", "Local/Inbox"},
                                             {"pick/Local/Inbox.sbd/Sub", "Local/Inbox/Sub"},
                                             {"pick/Personal/Inbox", "Personal/Inbox"},
                                             {"pick/Work.mbox/mbox", "Work"},
                                             {"pick/Work.mbox/Clients.mbox/mbox", "Work/Clients"}}));
}

TEST_F(ImportDiscovery, PickedBundleAndSamePathTwice) {
  write("Mail.mbox/mbox", kMessage);
  write("Mail.mbox/Child.mbox/mbox", kMessage);
  auto found = discover({root_ / "Mail.mbox", root_ / "Mail.mbox"});
  ASSERT_TRUE(found.has_value());
  using P = std::pair<std::string, std::string>;
  // A picked bundle does keep its name as the top level. Picking it twice lists its files twice,
  // as duplicates are not merged.
  EXPECT_EQ(folders(*found), (std::vector<P>{{"Mail.mbox/mbox", "Mail"},
                                             {"Mail.mbox/Child.mbox/mbox", "Mail/Child"},
                                             {"Mail.mbox/mbox", "Mail"},
                                             {"Mail.mbox/Child.mbox/mbox", "Mail/Child"}}));
}

TEST_F(ImportDiscovery, Refusals) {
  fs::create_directory(root_ / "empty");
  write("plain/readme.txt", "hello");
  // The length is explicit because the fifth byte is NUL and would end a plain C string. The
  // literal is split after \x7f since E is a hex digit and would join the escape.
  auto binary = write("binary.mbox", std::string("\x7f" "ELF\x00\x01\x02", 7));
  auto good = write("good.mbox", kMessage);

  struct Case {
    std::vector<fs::path> paths;
    DiscoverError::Kind kind;
    fs::path failing;
  };
  // One bad path fails the whole call, whether the good file comes before or after it, and the
  // error names the path that was picked.
  const std::vector<Case> cases = {
      {{root_ / "empty", good}, DiscoverError::Kind::NotMbox, root_ / "empty"},
      {{good, root_ / "plain"}, DiscoverError::Kind::NotMbox, root_ / "plain"},
      {{binary}, DiscoverError::Kind::NotMbox, binary},
      {{root_ / "missing"}, DiscoverError::Kind::Unreadable, root_ / "missing"},
  };
  for (const auto& c : cases) {
    auto found = discover(c.paths);
    ASSERT_FALSE(found.has_value()) << c.failing;
    EXPECT_EQ(found.error().kind, c.kind) << c.failing;
    EXPECT_EQ(found.error().path, c.failing);
  }
}

TEST_F(ImportDiscovery, SymlinkLoopAndUnreadableFolderAreUnreadable) {
  // A symlink may name a target that does not exist yet, which lets the two links point at each
  // other.
  fs::create_symlink(root_ / "loop-b", root_ / "loop-a");
  fs::create_symlink(root_ / "loop-a", root_ / "loop-b");
  auto loop = discover({root_ / "loop-a"});
  ASSERT_FALSE(loop.has_value());
  EXPECT_EQ(loop.error().kind, DiscoverError::Kind::Unreadable);
  EXPECT_EQ(loop.error().error, std::errc::too_many_symbolic_link_levels);

  // A loop of links inside a picked folder is skipped, never followed.
  write("tree/Inbox", kMessage);
  fs::create_directory_symlink(root_ / "tree", root_ / "tree" / "self");
  auto tree = discover({root_ / "tree"});
  ASSERT_TRUE(tree.has_value());
  // Following the link would reach Inbox again through tree/self, so a count of one shows it was
  // skipped.
  EXPECT_EQ(tree->size(), 1u);

}

TEST_F(ImportDiscovery, UnreadableFolderBelowAPickedFolderNamesThePickedPath) {
  write("locked/Inbox", kMessage);
  write("locked/sub/Inbox", kMessage);
  fs::permissions(root_, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(root_ / "locked", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(root_ / "locked" / "Inbox", fs::perms::owner_read | fs::perms::others_read);
  // Only this folder is closed to other users. The levels above stay open to them, so the refusal
  // comes from below the picked folder.
  fs::permissions(root_ / "locked" / "sub", fs::perms::owner_all);
  // Root reads everything: look from an unprivileged user in a child process.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit code 3 tells a failed change of user apart from a wrong result, which gives 1.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
    auto found = discover({root_ / "locked"});
    bool ok = !found && found.error().kind == DiscoverError::Kind::Unreadable &&
              found.error().path == root_ / "locked" && found.error().error == std::errc::permission_denied;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status has a meaning only if the child ended normally, not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ImportDiscovery, NamesHelpers) {
  EXPECT_EQ(strip_ext("Inbox.sbd"), "Inbox");
  EXPECT_EQ(strip_ext(".mbox"), ".mbox");
  EXPECT_EQ(strip_ext("a.MbOx"), "a");
  EXPECT_EQ(strip_ext("a.txt"), "a.txt");
  EXPECT_EQ(join({"a", "b"}, "c"), "a/b/c");
  // The parent directory gives the name here; with no parent, as in the next check, the file name
  // itself is used.
  EXPECT_EQ(file_folder("/x/mbox"), "x");
  EXPECT_EQ(file_folder("mbox"), "mbox");
}

}  // namespace
