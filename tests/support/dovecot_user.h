// Users of the test Dovecot (tests/peers/dovecot) that belong to one test
// alone, so its mailbox holds only what the test put there, and doveadm run
// on that server to fill or change their folders.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "run_program.h"

namespace tolm::test {

// doveadm's exit status for a user the server does not know (EX_NOUSER).
inline constexpr int kDoveadmUnknownUser = 67;

// Runs `doveadm -c <conf> <args...>` (standard input from `input_file` when
// given) and succeeds when it exits 0.
inline ::testing::AssertionResult doveadm(const std::filesystem::path& conf, const std::vector<std::string>& args,
                                          const std::string& input_file = "") {
  std::vector<std::string> argv = {"doveadm", "-c", conf.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProgramRun run = run_program(argv, input_file);
  if (run.status == 0) return ::testing::AssertionSuccess();
  std::string command;
  for (const std::string& arg : argv) command += (command.empty() ? "" : " ") + arg;
  return ::testing::AssertionFailure() << command << " exited with " << run.status;
}

// Adds `user` with the plain password `password` and the home
// `mail_root/user` to the password file beside `conf`, then waits until the
// server knows the user. Dovecot reads that file again only when a later
// lookup notices that it changed, not at once; until then (longer while other
// tests append to it under load) it answers that the user does not exist.
// Sign-ins and doveadm commands that follow a success find the user.
inline ::testing::AssertionResult add_dovecot_user(const std::filesystem::path& conf, const std::string& user,
                                                   const std::string& password,
                                                   const std::filesystem::path& mail_root) {
  const std::filesystem::path passwd = conf.parent_path() / "passwd";
  const std::string line = user + ":{PLAIN}" + password + ":65534:65534::" + (mail_root / user).string() + "::\n";
  const int fd = ::open(passwd.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return ::testing::AssertionFailure() << "cannot open " << passwd;
  // Tests running at once append to the same file: one line each, whole.
  ::flock(fd, LOCK_EX);
  const ssize_t written = ::write(fd, line.data(), line.size());
  ::flock(fd, LOCK_UN);
  ::close(fd);
  if (written != static_cast<ssize_t>(line.size())) {
    return ::testing::AssertionFailure() << "cannot append the user " << user << " to " << passwd;
  }
  // Both of the server's views of the file: the user database (doveadm
  // commands, the mail home) and the password database (a sign-in).
  const std::vector<std::vector<std::string>> lookups = {
      {"doveadm", "-c", conf.string(), "user", user},
      {"doveadm", "-c", conf.string(), "auth", "lookup", user},
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (const auto& lookup : lookups) {
    ProgramRun run = run_program(lookup);
    while (run.status == kDoveadmUnknownUser && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      run = run_program(lookup);
    }
    if (run.status != 0) {
      return ::testing::AssertionFailure() << "Dovecot does not know the user " << user << " it was given ("
                                           << lookup[3] << " lookup exited with " << run.status << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tolm::test
