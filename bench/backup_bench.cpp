// One backup run of an IMAP account into a data directory, timed, the way
// the backup job runs it: sign in, SyncEngine::run_account, log out. Driven
// by backup_bench.sh, which compares a first full backup with mbsync on the
// same mailbox and then times an incremental run.
//
// usage: backup_bench HOST PORT USER PASSWORD DATA_DIR
// (the server's CA is trusted through SSL_CERT_FILE; the data directory is
// created on the first run and reused by later ones)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/error/log.h"
#include "core/index/index.h"
#include "core/store/local_store.h"
#include "jobs/sync/sync_engine.h"
#include "sources/imap/imap_source.h"

namespace {

// With TOLM_BENCH_EVENTS set, the run's events go to standard error with the
// time since the start, to see where a run spends its time.
class StderrEvents final : public tolm::log::Receiver {
 public:
  bool enabled(tolm::log::Level level, std::string_view) const noexcept override {
    return level <= tolm::log::Level::Info;
  }
  void receive(tolm::log::Level, std::string_view target, std::string_view message,
               std::span<const tolm::log::Field> fields) noexcept override {
    const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    std::string line;
    for (const auto& field : fields) {
      line.append(" ").append(field.name).append("=");
      std::visit(
          [&](const auto& value) {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string_view>) {
              line += std::string(value);
            } else {
              line += std::to_string(value);
            }
          },
          field.value);
    }
    std::fprintf(stderr, "[%8.3f] %.*s: %.*s%s\n", at, static_cast<int>(target.size()), target.data(),
                 static_cast<int>(message.size()), message.data(), line.c_str());
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

int main(int argc, char** argv) {
  StderrEvents events;
  if (std::getenv("TOLM_BENCH_EVENTS") != nullptr) tolm::log::set_receiver(&events);
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD DATA_DIR\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const std::filesystem::path store_dir = std::filesystem::path(argv[5]) / "store";
  std::filesystem::create_directories(store_dir);
  auto index = tolm::index::Index::open(store_dir / "index.sqlite");
  if (!index) {
    std::fprintf(stderr, "index: %s\n", index.error().message().c_str());
    return 1;
  }
  auto store = tolm::store::LocalStore::open(store_dir);
  if (!store) {
    std::fprintf(stderr, "store: %s\n", store.error().message().c_str());
    return 1;
  }
  auto accounts = index->accounts();
  if (!accounts) return 1;
  std::int64_t account_id = 0;
  if (accounts->empty()) {
    tolm::index::NewAccount account;
    account.label = "bench";
    account.provider = "imap";
    account.auth_kind = "password";
    account.username = argv[3];
    account.keyring_ref = "bench";
    account.host = argv[1];
    account.port = static_cast<std::uint16_t>(std::atoi(argv[2]));
    auto added = index->add_account(account, std::chrono::system_clock::now());
    if (!added) return 1;
    account_id = *added;
  } else {
    account_id = accounts->front().id;
  }

  tolm::imap::ImapConfig config;
  config.host = argv[1];
  config.port = static_cast<std::uint16_t>(std::atoi(argv[2]));
  config.username = argv[3];
  config.password = tolm::SecretString(std::string(argv[4]));
  auto source = tolm::imap::ImapSource::connect_with(config, {}, nullptr);
  if (!source) {
    std::fprintf(stderr, "connect: %s\n", source.error().message().c_str());
    return 1;
  }
  tolm::sync::SyncEngine engine(*index, *store);
  auto outcome = engine.run_account(account_id, *source);
  (void)source->logout();
  if (!outcome) {
    std::fprintf(stderr, "backup: %s\n", outcome.error().message().c_str());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto& c = outcome->counters;
  std::printf("tolm: status %s, %llu fetched, %llu new, %llu bytes, %llu folders in %.3f s, peak RSS %.1f MB\n",
              std::string(tolm::index::word(outcome->status)).c_str(), static_cast<unsigned long long>(c.fetched),
              static_cast<unsigned long long>(c.new_messages), static_cast<unsigned long long>(c.bytes),
              static_cast<unsigned long long>(c.folders), seconds, static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::printf("TOLM_SECONDS=%.3f\n", seconds);
  std::printf("TOLM_RSS_MB=%.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return outcome->status == tolm::index::RunStatus::Ok ? 0 : 1;
}
