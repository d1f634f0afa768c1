// Two engine processes on one data directory (the app's in-process engine
// and the agent): while the first runs a job, the second starts its engine
// but every job start is refused as busy (code 3), and nothing it does
// closes or changes the first one's running run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "../../core/tests/index_test_support.h"
#include "test_support.h"
#include "tolm/tolm.h"

namespace tolm::ffi {
namespace {

using testing_support::TempDir;

// Exit codes of the children name the step that went wrong.
enum ChildExit : int { kOk = 0, kInit = 10, kStart = 11, kBusy = 12, kCancel = 13, kEnd = 14, kPipe = 15 };

int reply_code(std::int32_t (*export_fn)(const char*, char**), const std::string& request) {
  char* out = nullptr;
  const int code = export_fn(request.c_str(), &out);
  tolm_free_string(out);
  return code;
}

nlohmann::json status_now() {
  char* out = nullptr;
  if (tolm_status(&out) != 0) return {};
  auto parsed = nlohmann::json::parse(out);
  tolm_free_string(out);
  return parsed;
}

bool wait_for(const std::function<bool()>& ready, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int wait_child(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// An import of an mbox file long enough that it is still running while
// the other process acts (it is cancelled or killed afterwards).
std::string large_import_request(const std::filesystem::path& folder) {
  const auto mbox = folder / "Large.mbox";
  std::ofstream out(mbox, std::ios::binary);
  for (int i = 0; i < 40000; ++i)
    out << "From a@example.org Mon Jan  1 10:00:00 2024\nFrom: a@example.org\nSubject: message " << i
        << "\nMessage-ID: <" << i << "@example.org>\nDate: Mon, 1 Jan 2024 10:00:00 +0000\n\nbody " << i << "\n\n";
  nlohmann::json request{{"account_name", "Large"}, {"sink_ids", nlohmann::json::array()},
                         {"paths", {mbox.string()}}, {"upload", false}};
  return request.dump();
}

// The first process: starts a long import, says so, and cancels it when
// told to; it ends well only when its own job ended as cancelled or done.
[[noreturn]] void first_process(const std::filesystem::path& data_dir, const std::string& import_request,
                                int ready_fd, int go_fd) {
  if (tolm_init(data_dir.c_str(), nullptr) != 0) ::_exit(kInit);
  if (reply_code(&tolm_import, import_request) != 0) ::_exit(kStart);
  const char started = 'S';
  if (::write(ready_fd, &started, 1) != 1) ::_exit(kPipe);
  char go = 0;
  if (::read(go_fd, &go, 1) != 1) ::_exit(kPipe);
  if (tolm_cancel(0) != 0) {
    // Finished on its own already: still a clean end.
    if (status_now()["busy"] != false) ::_exit(kCancel);
  }
  if (!wait_for([] { return status_now()["busy"] == false; }, std::chrono::seconds(60))) ::_exit(kEnd);
  const auto state = status_now()["jobs"][0]["state"];
  ::_exit(state == "cancelled" || state == "done" ? kOk : kEnd);
}

// The second process: its engine starts on the same directory, but no job
// may start while the first one's runs, and cancelling reaches only its own.
[[noreturn]] void second_process(const std::filesystem::path& data_dir, const std::string& import_request) {
  if (tolm_init(data_dir.c_str(), nullptr) != 0) ::_exit(kInit);
  if (reply_code(&tolm_import, import_request) != 3) ::_exit(kBusy);
  if (reply_code(&tolm_verify, R"({"account_id":1})") != 3) ::_exit(kBusy);
  if (tolm_run_now(0) != 3) ::_exit(kBusy);
  if (status_now()["last_error"]["code"] != 3) ::_exit(kBusy);
  if (tolm_cancel(0) != 4) ::_exit(kCancel);
  if (!status_now()["jobs"].empty()) ::_exit(kBusy);
  ::_exit(kOk);
}

TEST(TwoProcesses, SecondJobStartIsBusyAndLeavesTheFirstRunAlone) {
  // The children must start from a process without engine threads (a fork
  // copies only the calling thread); ctest runs every test in its own.
  if (status_now()["initialized"] == true) GTEST_SKIP() << "needs a fresh process: run it on its own, as ctest does";
  TempDir tmp;
  const auto data_dir = tmp.path / "data";
  const std::string import_request = large_import_request(tmp.path);

  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t first = ::fork();
  ASSERT_GE(first, 0);
  if (first == 0) first_process(data_dir, import_request, ready[1], go[0]);
  // A failed check below must not leave the first process stopped or running.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{first};
  ::close(ready[1]);
  ::close(go[0]);

  char started = 0;
  ASSERT_EQ(::read(ready[0], &started, 1), 1) << "the first process ended early: " << wait_child(first);
  const auto index_file = data_dir / "store" / "index.sqlite";
  auto running_runs = [&] {
    index::testing::RawDb db(index_file, SQLITE_OPEN_READONLY);
    return db.value("SELECT count(*) FROM runs WHERE kind = 'import' AND status = 'running'");
  };
  ASSERT_TRUE(wait_for([&] { return running_runs() == "1"; }, std::chrono::seconds(30)));
  // Every refused start of the second process waits for the writer lock
  // before it gives up, longer than a fast machine needs for the import;
  // the first one is stopped in the middle of its job (its lock and its
  // run stay as they are) until the second is done.
  ASSERT_EQ(::kill(first, SIGSTOP), 0);
  int stopped = 0;
  ASSERT_EQ(::waitpid(first, &stopped, WUNTRACED), first);
  ASSERT_TRUE(WIFSTOPPED(stopped));
  ASSERT_EQ(running_runs(), "1") << "the import ended before the first process was stopped";

  const pid_t second = ::fork();
  ASSERT_GE(second, 0);
  if (second == 0) second_process(data_dir, import_request);
  EXPECT_EQ(wait_child(second), kOk);

  // The second process left the first one's run as it was.
  EXPECT_EQ(running_runs(), "1");

  ASSERT_EQ(::kill(first, SIGCONT), 0);
  const char go_on = 'G';
  ASSERT_EQ(::write(go[1], &go_on, 1), 1);
  EXPECT_EQ(wait_child(first), kOk);
  reaper.pid = 0;
  ::close(ready[0]);
  ::close(go[1]);

  index::testing::RawDb db(index_file, SQLITE_OPEN_READONLY);
  EXPECT_EQ(db.value("SELECT count(*) FROM runs WHERE status = 'running'"), "0");
  EXPECT_EQ(db.value("SELECT count(*) FROM runs WHERE kind = 'import'"), "1");
}

// A process killed in the middle of a job: its run stays "running" in the
// index until the next engine starts, which closes it as failed (and drops
// its progress row) because no live process holds the writer lock.
TEST(TwoProcesses, TheNextEngineClosesTheRunOfAKilledProcess) {
  if (status_now()["initialized"] == true) GTEST_SKIP() << "needs a fresh process: run it on its own, as ctest does";
  TempDir tmp;
  const auto data_dir = tmp.path / "data";
  const std::string import_request = large_import_request(tmp.path);

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t killed = ::fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    if (tolm_init(data_dir.c_str(), nullptr) != 0) ::_exit(kInit);
    if (reply_code(&tolm_import, import_request) != 0) ::_exit(kStart);
    const char started = 'S';
    if (::write(ready[1], &started, 1) != 1) ::_exit(kPipe);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char started = 0;
  ASSERT_EQ(::read(ready[0], &started, 1), 1) << "the first process ended early: " << wait_child(killed);
  ::close(ready[0]);
  const auto index_file = data_dir / "store" / "index.sqlite";
  auto count = [&](const char* sql) {
    index::testing::RawDb db(index_file, SQLITE_OPEN_READONLY);
    return db.value(sql);
  };
  ASSERT_TRUE(wait_for([&] { return count("SELECT count(*) FROM runs WHERE status = 'running'") == "1"; },
                       std::chrono::seconds(30)));
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  ASSERT_EQ(wait_child(killed), 128 + SIGKILL);
  ASSERT_EQ(count("SELECT count(*) FROM runs WHERE status = 'running'"), "1") << "the killed run closed itself";

  const pid_t next = ::fork();
  ASSERT_GE(next, 0);
  if (next == 0) {
    if (tolm_init(data_dir.c_str(), nullptr) != 0) ::_exit(kInit);
    ::_exit(status_now()["busy"] == false ? kOk : kBusy);
  }
  EXPECT_EQ(wait_child(next), kOk);
  EXPECT_EQ(count("SELECT count(*) FROM runs WHERE status = 'running'"), "0");
  EXPECT_EQ(count("SELECT status FROM runs WHERE kind = 'import'"), "failed");
  EXPECT_EQ(count("SELECT finished_at IS NOT NULL FROM runs WHERE kind = 'import'"), "1");
  EXPECT_EQ(count("SELECT count(*) FROM progress"), "0");
}

}  // namespace
}  // namespace tolm::ffi
