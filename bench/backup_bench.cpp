// One backup of an IMAP account into a data directory, as a person's first
// (or next) backup runs, through the engine's exported interface only: the
// engine starts on the data directory, the account is added on a first run
// (its connection test, folder listing and keyring item included), the
// backup job runs, and the process waits for it to end. Timed as a whole
// process by backup_bench.sh, beside mbsync, so that process start, engine
// start and account set-up count as they do for mbsync.
//
// usage: backup_bench HOST PORT USER PASSWORD DATA_DIR
// The server's CA is trusted through SSL_CERT_FILE; the account's password
// goes to the Secret Service named by DBUS_SESSION_BUS_ADDRESS. DATA_DIR is
// made and the account added when it does not exist yet; later runs back up
// the account already there. With TOLM_BENCH_EVENTS set the engine's events
// go to standard error ("debug" adds each fetch and commit of a batch).
//
// The process waits by asking for the engine's status, as a supervisor
// asks (less often): the interface has no call that waits for a job's end.
// The pause between two asks is a twentieth of the time since the job
// started, from 5 ms up to 50 ms, so the wall time is the backup's to within
// 5 % (and 50 ms) whether the run takes a tenth of a second or a minute.
// Each answer is a JSON text made and parsed, so the report line says what
// the asking cost in CPU and what share of the process's CPU that was (about
// 1 % on a short incremental run, well under that on a full backup), so the
// CPU figure is the backup's.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "tolm/tolm.h"

namespace {

constexpr std::chrono::milliseconds kFirstPoll{5};
constexpr std::chrono::milliseconds kLongestPoll{50};

// The pause before the next ask, `waited` after the job started.
std::chrono::steady_clock::duration next_poll(std::chrono::steady_clock::duration waited) {
  return std::clamp<std::chrono::steady_clock::duration>(waited / 20, kFirstPoll, kLongestPoll);
}

double thread_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// A reply handed out by the engine, parsed and released.
nlohmann::json take_reply(char* out) {
  nlohmann::json reply = out != nullptr ? nlohmann::json::parse(out, nullptr, false) : nlohmann::json();
  tolm_free_string(out);
  return reply;
}

nlohmann::json status() {
  char* out = nullptr;
  tolm_status(&out);
  return take_reply(out);
}

std::string last_error() { return status()["last_error"].dump(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD DATA_DIR\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::filesystem::path data_dir = std::filesystem::absolute(argv[5]);
  const bool first_run = !std::filesystem::exists(data_dir);

  nlohmann::json config{{"log_process", "bench"}};
  if (const char* events = std::getenv("TOLM_BENCH_EVENTS")) {
    config["log_stderr"] = true;
    config["log_level"] = std::string_view(events) == "debug" ? "debug" : "info";
  }
  if (tolm_init(data_dir.c_str(), config.dump().c_str()) != 0) {
    std::fprintf(stderr, "engine start: %s\n", last_error().c_str());
    return 1;
  }
  if (first_run) {
    const nlohmann::json account{{"provider", "imap"}, {"username", argv[3]}, {"password", argv[4]},
                                 {"label", "bench"},   {"host", argv[1]},     {"port", std::atoi(argv[2])},
                                 {"sink_ids", nlohmann::json::array()}};
    char* out = nullptr;
    const int code = tolm_account_add(account.dump().c_str(), &out);
    const nlohmann::json reply = take_reply(out);
    if (code != 0) {
      std::fprintf(stderr, "account set-up: %s\n", reply.dump().c_str());
      return 1;
    }
  }
  if (tolm_run_now(0) != 0) {
    std::fprintf(stderr, "backup start: %s\n", last_error().c_str());
    return 1;
  }
  // The polls' own CPU: this thread does nothing else while it waits.
  std::uint64_t polls = 0;
  double poll_cpu = 0;
  auto timed_status = [&] {
    const double before = thread_cpu_seconds();
    nlohmann::json answer = status();
    poll_cpu += thread_cpu_seconds() - before;
    ++polls;
    return answer;
  };
  const auto job_start = std::chrono::steady_clock::now();
  nlohmann::json now = timed_status();
  while (now["busy"] == true) {
    std::this_thread::sleep_for(next_poll(std::chrono::steady_clock::now() - job_start));
    now = timed_status();
  }
  const nlohmann::json& job = now["jobs"].back();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const nlohmann::json& result = job["result"];
  if (job["state"] != "done" || !result.is_object() || result["accounts"].empty()) {
    std::fprintf(stderr, "backup: %s\n", job.dump().c_str());
    return 1;
  }
  const nlohmann::json& account = result["accounts"][0];
  const double cpu = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  std::printf("tolm: status %s, %llu new, %llu known, %llu bytes, %llu errors in %.3f s, peak RSS %.1f MB; "
              "%llu status polls, %.1f ms CPU (%.2f %% of the process's)\n",
              account["status"].get<std::string>().c_str(), account["new_messages"].get<unsigned long long>(),
              account["known_messages"].get<unsigned long long>(), account["bytes_down"].get<unsigned long long>(),
              account["errors"].get<unsigned long long>(), seconds, static_cast<double>(usage.ru_maxrss) / 1024.0,
              static_cast<unsigned long long>(polls), poll_cpu * 1000.0, cpu > 0 ? 100.0 * poll_cpu / cpu : 0.0);
  return account["status"] == "ok" ? 0 : 1;
}
