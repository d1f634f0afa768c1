// The description of one job and the seam through which the job thread
// runs it. Planners (backup, restore, deletion, import, verification) make
// a JobSpec; the job thread drives `run` on the engine's runtime and can
// abandon it at any co_await when the job is cancelled (the body then sees
// asio::error::operation_aborted and its frame is destroyed).
//
// `run` executes on the runtime's threads, one step at a time (a strand);
// the phase cell may be read from any thread.
#pragma once

#include <asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error/ffi_error.h"

namespace tolm::index {
class Index;
}

namespace tolm::ffi {

enum class JobKind { Backup, Restore, DeleteBackup, DeleteFromDestination, Import, Verify };

// "backup", "restore", "delete_backup", "delete_from_destination", "import", "verify".
const char* job_kind_text(JobKind kind);

// What the running job is doing now ("read", "upload"), shown in the status.
class JobPhase {
 public:
  std::optional<std::string> get() const {
    std::lock_guard lock(mutex_);
    return phase_;
  }
  void set(std::string phase) {
    std::lock_guard lock(mutex_);
    phase_ = std::move(phase);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> phase_;
};

// The Microsoft sign-in endpoints the engine talks to.
struct MicrosoftEndpoints {
  std::string authority = "https://login.microsoftonline.com";
  std::string imap_host = "outlook.office365.com";
  std::uint16_t imap_port = 993;
  bool tls = true;
  friend bool operator==(const MicrosoftEndpoints&, const MicrosoftEndpoints&) = default;
};

// The engine's context: where its data lives and how it signs in.
struct Ctx {
  std::filesystem::path data_dir;
  std::optional<std::string> keychain_access_group;
  MicrosoftEndpoints endpoints;

  std::filesystem::path store_dir() const { return data_dir / "store"; }
  std::filesystem::path index_path() const { return data_dir / "store" / "index.sqlite"; }
};

// Paths compared component by component (a trailing or doubled slash makes
// no difference), then the access group and the endpoints.
bool same_context(const Ctx& a, const Ctx& b);

// What a job body gets: the context, the writer index the job holds for its
// whole life, its phase cell.
struct JobEnv {
  const Ctx& ctx;
  index::Index& index;
  JobPhase& phase;
};

// The job's report (its `result`) or its failure (its `error`).
using JobResult = std::expected<nlohmann::json, FfiError>;

class JobSpec {
 public:
  virtual ~JobSpec() = default;
  virtual JobKind kind() const = 0;
  // Imports only: the flag their blocking work reads; tolm_cancel sets it.
  virtual std::shared_ptr<std::atomic<bool>> stop_flag() const { return nullptr; }
  virtual asio::awaitable<JobResult> run(JobEnv& env) = 0;
};

}  // namespace tolm::ffi
