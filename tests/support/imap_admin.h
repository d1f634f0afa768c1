// Changes to a test user's mailbox on a real IMAP server, made the way
// another mail program makes them: over IMAP, by imap_admin.py (Python's own
// IMAP client, so never the code under test), on a session of its own. The
// same calls work on every server of imap_peers.h.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imap_peers.h"
#include "run_program.h"

#ifndef TOLM_SOURCE_DIR
#error "imap_admin.h needs TOLM_SOURCE_DIR, the source tree that holds tests/support/imap_admin.py"
#endif

namespace tolm::test {

class ImapAdmin {
 public:
  ImapAdmin(const ImapPeer& peer, std::string user, std::string password)
      : peer_(peer), user_(std::move(user)), password_(std::move(password)) {}

  ::testing::AssertionResult create(const std::string& folder) const { return run({"create", folder}); }
  ::testing::AssertionResult remove(const std::string& folder) const { return run({"delete", folder}); }

  // Appends `message`, its bytes as they are, with the flags given.
  ::testing::AssertionResult append(const std::string& folder, const std::string& message,
                                    const std::vector<std::string>& flags = {}) const {
    char path[] = "/tmp/tolm-imap-admin-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return ::testing::AssertionFailure() << "cannot make a temporary file";
    ::close(fd);
    std::ofstream(path, std::ios::binary).write(message.data(), static_cast<std::streamsize>(message.size()));
    std::vector<std::string> args = {"append", folder, path};
    args.insert(args.end(), flags.begin(), flags.end());
    auto result = run(args);
    ::unlink(path);
    return result;
  }

  // Opens the folder read-write, as the user's mail program does. Courier
  // keeps the UIDs and the UIDVALIDITY it gives messages put straight into a
  // Maildir folder only once a session has opened the folder so; until then
  // every EXAMINE may number them anew.
  ::testing::AssertionResult open(const std::string& folder) const { return run({"select", folder}); }

  // `uids` is an IMAP UID set: "2", "5:6", "1:55".
  ::testing::AssertionResult add_flag(const std::string& folder, const std::string& uids,
                                      const std::string& flag) const {
    return run({"flags", "add", folder, uids, flag});
  }
  ::testing::AssertionResult remove_flag(const std::string& folder, const std::string& uids,
                                         const std::string& flag) const {
    return run({"flags", "remove", folder, uids, flag});
  }
  ::testing::AssertionResult expunge(const std::string& folder, const std::string& uids) const {
    return run({"expunge", folder, uids});
  }

  // The names of the user's folders; a failed listing is a test failure.
  std::vector<std::string> folders() const {
    std::string out;
    EXPECT_TRUE(run({"list"}, &out));
    return lines(out);
  }

  // The UIDs of the folder's messages that match the IMAP search criteria
  // ("ALL", "SUBJECT", "Lunch"); a failed search is a test failure.
  std::vector<std::uint32_t> search(const std::string& folder, const std::vector<std::string>& criteria = {"ALL"}) const {
    std::vector<std::string> args = {"search", folder};
    args.insert(args.end(), criteria.begin(), criteria.end());
    std::string out;
    EXPECT_TRUE(run(args, &out));
    std::vector<std::uint32_t> uids;
    for (const std::string& line : lines(out)) uids.push_back(static_cast<std::uint32_t>(std::stoul(line)));
    return uids;
  }

 private:
  static std::vector<std::string> lines(const std::string& out) {
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < out.size()) {
      const std::size_t end = std::min(out.find('\n', start), out.size());
      if (end > start) found.push_back(out.substr(start, end - start));
      start = end + 1;
    }
    return found;
  }

  ::testing::AssertionResult run(const std::vector<std::string>& args, std::string* out = nullptr) const {
    std::vector<std::string> argv = {"python3", TOLM_SOURCE_DIR "/tests/support/imap_admin.py", peer_.host,
                                     std::to_string(peer_.port), peer_.ca, user_, password_};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProgramRun ran = run_program(argv);
    if (out != nullptr) *out = ran.out;
    if (ran.status == 0) return ::testing::AssertionSuccess();
    std::string command;
    for (const std::string& arg : args) command += " " + arg;
    return ::testing::AssertionFailure() << "imap_admin" << command << " as " << user_ << " on "
                                         << imap_server_name(peer_.server) << " exited with " << ran.status;
  }

  ImapPeer peer_;
  std::string user_, password_;
};

}  // namespace tolm::test
