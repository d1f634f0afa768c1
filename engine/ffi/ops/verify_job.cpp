// The verification of a server account walks the index's folders in order:
// each is EXAMINEd (read-only, so verifying never changes \Recent or flags)
// and its UIDs listed and compared with the index's live locations. Once the
// connection is lost or the server refuses further work, the remaining
// folders are checked against the index and the archive only.
#include "ffi/ops/verify_job.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

#include "core/error/log.h"
#include "core/verify/verify.h"
#include "ffi/errors.h"
#include "ffi/ops/blocking_work.h"
#include "ffi/ops/checks.h"
#include "ffi/ops/connect.h"
#include "ffi/ops/context.h"
#include "ffi/request_records.h"

namespace tolm::ffi::ops {
namespace {

constexpr std::string_view kOfflineProvider = "mbox";

class VerifySpec final : public JobSpec {
 public:
  VerifySpec(index::Account account, bool deep, Connector connector)
      : account_(std::move(account)), deep_(deep), connector_(std::move(connector)) {}
  JobKind kind() const override { return JobKind::Verify; }

  asio::awaitable<JobResult> run(JobEnv& env) override {
    JobEnv* job = &env;
    std::function<JobResult(std::stop_token)> work = [this, job](std::stop_token stop) -> JobResult {
      auto store = open_store(job->ctx);
      if (!store) return std::unexpected(store.error());
      return verify(job->ctx, job->index, *store, account_, deep_, stop, connector_);
    };
    JobResult result = co_await blocking_work<JobResult>(std::move(work));
    co_return result;
  }

 private:
  index::Account account_;
  bool deep_;
  Connector connector_;
};

FfiError verify_failure(const verify::VerifyError& error) {
  return FfiError(ErrorCode::Storage, "verify: " + error.message());
}

// The index file's own structure is checked first: a verification of a
// damaged index says so (the archive is another matter), and marks it so
// that no backup writes into it again.
std::optional<FfiError> damaged_index(const Ctx& ctx, const index::Index& writer) {
  auto problems = writer.quick_check();
  if (problems && problems->empty()) return std::nullopt;
  if (!problems && !problems.error().damaged()) return from_index_error(problems.error());
  note_damaged_index(ctx);
  const std::string found = problems ? problems->front() : problems.error().message();
  return FfiError(ErrorCode::Storage,
                  "verify: the index file " + ctx.index_path().string() + " is damaged (" + found +
                      "); the saved mail in the archive is untouched",
                  kIndexDamagedReason);
}

// After these the server is not asked again in this verification.
bool ends_server_comparison(imap::SourceError::Kind kind) {
  using Kind = imap::SourceError::Kind;
  return kind == Kind::Connection || kind == Kind::Throttled || kind == Kind::Quota || kind == Kind::LoginRejected;
}

// The folder's entry from the index and the store check alone.
verify::VerifyResult<verify::FolderVerify> folder_from_index(
    const index::Index& writer, const index::Folder& folder, const std::set<std::int64_t>& bad_message_ids,
    std::vector<std::pair<std::uint32_t, std::int64_t>>& live) {
  auto found = writer.live_locations(folder.id, folder.uidvalidity.value_or(0));
  if (!found) return std::unexpected(verify::VerifyError(found.error()));
  live = std::move(*found);
  verify::FolderVerify entry;
  entry.folder_id = folder.id;
  entry.name = folder.remote_name;
  entry.special_use = folder.special_use;
  entry.index = live.size();
  for (const auto& [uid, message_id] : live)
    if (bad_message_ids.contains(message_id)) entry.bad_records.push_back(uid);
  entry.stored = entry.index - entry.bad_records.size();
  return entry;
}

// Server UIDs the index lacks are "missing from the index" up to the last
// UID the backup saw, and "new on the server" beyond it (mail that arrived
// since the last backup is not a discrepancy).
void compare_uids(const index::Folder& folder, const std::vector<std::pair<std::uint32_t, std::int64_t>>& live,
                  std::vector<std::uint32_t> server_uids, verify::FolderVerify& entry) {
  std::sort(server_uids.begin(), server_uids.end());
  std::vector<std::uint32_t> indexed;
  indexed.reserve(live.size());
  for (const auto& [uid, message_id] : live) indexed.push_back(uid);
  std::sort(indexed.begin(), indexed.end());
  std::vector<std::uint32_t> not_indexed;
  std::set_difference(server_uids.begin(), server_uids.end(), indexed.begin(), indexed.end(),
                      std::back_inserter(not_indexed));
  for (const std::uint32_t uid : not_indexed)
    (uid <= folder.last_uid ? entry.missing_from_index : entry.new_on_server).push_back(uid);
  std::set_difference(indexed.begin(), indexed.end(), server_uids.begin(), server_uids.end(),
                      std::back_inserter(entry.gone_from_server));
}

struct ServerComparison {
  imap::ImapSource& session;
  std::optional<std::vector<imap::RemoteFolder>> listing;  // none once unusable
  bool aborted = false;

  void give_up() {
    listing.reset();
    aborted = true;
  }

  void compare(const index::Folder& folder, const std::vector<std::pair<std::uint32_t, std::int64_t>>& live,
               verify::FolderVerify& entry) {
    if (!listing) return;
    auto remote = std::find_if(listing->begin(), listing->end(),
                               [&](const imap::RemoteFolder& r) { return r.name == folder.remote_name; });
    if (remote == listing->end()) {
      // Deleted on the server: everything the index holds live there is gone.
      for (const auto& [uid, message_id] : live) entry.gone_from_server.push_back(uid);
      std::sort(entry.gone_from_server.begin(), entry.gone_from_server.end());
      return;
    }
    auto examined = session.examine(*remote);
    if (!examined) return failed("cannot open the folder: ", examined.error(), entry);
    entry.server = examined->messages;
    if (folder.uidvalidity && *folder.uidvalidity != examined->uidvalidity) {
      // The UIDs of another UIDVALIDITY name other messages: comparing them
      // would only report noise.
      entry.uidvalidity_changed = true;
      return;
    }
    auto uids = session.all_uids();
    if (!uids) return failed("cannot list the UIDs: ", uids.error(), entry);
    compare_uids(folder, live, std::move(*uids), entry);
  }

  void failed(std::string_view what, const imap::SourceError& error, verify::FolderVerify& entry) {
    entry.error = std::string(what) + std::string(failure_kind_text(error.kind()));
    if (ends_server_comparison(error.kind())) give_up();
  }
};

}  // namespace

std::string_view failure_kind_text(imap::SourceError::Kind kind) {
  using Kind = imap::SourceError::Kind;
  switch (kind) {
    case Kind::Connection: return "connection failed";
    case Kind::UidValidityChanged: return "uidvalidity changed";
    case Kind::Unsupported: return "unsupported by server";
    case Kind::Command: return "command failed";
    case Kind::Throttled: return "server throttling";
    case Kind::Quota: return "server quota exceeded";
    case Kind::LoginRejected: return "login rejected";
  }
  return "command failed";
}

std::expected<VerifyPlan, FfiError> plan_verify(const index::Index& writer, std::string_view verify_json,
                                                Connector connector) {
  auto request = parse_verify(verify_json);
  if (!request) return std::unexpected(request.error());
  auto found = account(writer, request->account_id);
  if (!found) return std::unexpected(found.error());
  // Without the advice of not_deleting: once the deletion is finished there
  // is nothing left to verify.
  if (found->delete_started_at)
    return std::unexpected(FfiError(ErrorCode::InvalidArgument, "the saved backup of this account is being deleted",
                                    "account_deleting"));
  const bool offline = found->provider == kOfflineProvider;
  if (!offline && found->stopped_at) return std::unexpected(stopped_error());
  VerifyPlan plan;
  plan.spec = std::make_unique<VerifySpec>(*found, request->deep, std::move(connector));
  plan.account = std::move(*found);
  plan.deep = request->deep;
  return plan;
}

std::expected<nlohmann::json, FfiError> verify(const Ctx& ctx, index::Index& writer, const store::LocalStore& store,
                                               const index::Account& account, bool deep, std::stop_token stop,
                                               const Connector& connector) {
  if (auto damaged = damaged_index(ctx, writer)) return std::unexpected(std::move(*damaged));
  if (account.provider == kOfflineProvider) {
    auto report = verify::verify_offline(writer, store, account.id, deep);
    if (!report) return std::unexpected(verify_failure(report.error()));
    return verify::to_json(*report);
  }

  auto session = connector ? connector(ctx, account, stop) : connect(ctx, account, stop);
  if (!session) return std::unexpected(session.error());
  session->set_stop_token(stop);
  // Logged out on every path below; a failed logout changes nothing.
  struct LogoutOnExit {
    imap::ImapSource& session;
    ~LogoutOnExit() { (void)session.logout(); }
  } logout{*session};

  const auto started = std::chrono::steady_clock::now();
  auto run = verify::begin(writer, account.id);
  if (!run) return std::unexpected(verify_failure(run.error()));

  bool cancelled = false;
  auto findings = [&]() -> verify::VerifyResult<verify::Findings> {
    auto checked = verify::check_store(writer, store, account.id, deep);
    if (!checked) return std::unexpected(checked.error());
    auto folders = writer.folders(account.id);
    if (!folders) return std::unexpected(verify::VerifyError(folders.error()));

    ServerComparison server{*session, std::nullopt, false};
    if (auto listed = session->list_folders(); listed) {
      server.listing = std::move(*listed);
    } else {
      log::event(log::Level::Warn, "tolm_ffi::ops", "verify: folder listing failed",
                 {{"account_id", account.id}, {"kind", failure_kind_text(listed.error().kind())}});
      server.aborted = true;
    }

    verify::Findings out;
    for (const auto& folder : *folders) {
      if (stop.stop_requested()) {
        cancelled = true;
        break;
      }
      std::vector<std::pair<std::uint32_t, std::int64_t>> live;
      auto entry = folder_from_index(writer, folder, checked->bad_message_ids, live);
      if (!entry) return std::unexpected(entry.error());
      server.compare(folder, live, *entry);
      out.folders.push_back(std::move(*entry));
    }
    out.store = std::move(checked->store);
    out.aborted = server.aborted;
    return out;
  }();
  // A cancelled verification leaves its run open: the job runner closes it
  // as stopped.
  if (cancelled || stop.stop_requested()) return std::unexpected(FfiError(ErrorCode::Internal, "cancelled"));

  auto report = verify::finish(writer, *run, account.id, std::move(findings), deep, started);
  if (!report) return std::unexpected(verify_failure(report.error()));
  return verify::to_json(*report);
}

}  // namespace tolm::ffi::ops
