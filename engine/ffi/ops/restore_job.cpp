/*
 * Checks a restore request against the index, turns it into a plan and later runs that plan over
 * IMAP sessions. `plan_restore` settles which account is read and which is written, resolves the
 * folders and fills in defaults, and `run_restore` relies on those decisions without checking them
 * again. The run uses one session for a dry run and up to the allowed number for a real one.
 * `RestoreSpec` owns the plan and the connector for as long as the job lives and hands the
 * blocking run to `blocking_work`.
 */
#include "ffi/ops/restore_job.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "ffi/errors.h"
#include "ffi/ops/blocking_work.h"
#include "ffi/ops/checks.h"
#include "ffi/ops/connect.h"
#include "ffi/ops/context.h"
#include "jobs/restore/restore_report.h"
#include "jobs/restore/restore_session.h"
#include "jobs/restore/restorer.h"
#include "jobs/restore/session_count.h"

namespace tolm::ffi::ops {
namespace {

constexpr std::string_view kBlank = " \t\r\n\v\f";

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  // A non-blank character is known to exist here, so the second search cannot fail. " Work " has
  // its first at 1 and its last at 4, giving a length of 4.
  return std::string(text.substr(first, text.find_last_not_of(kBlank) - first + 1));
}

// A label name may hold no "/" and no control character (C0, DEL, C1).
std::optional<std::string> usable_label(std::string_view name) {
  // Trimming comes before the control character test, so "Sent\n" is accepted as "Sent" while
  // "Se\nnt" is refused.
  std::string text = trimmed(name);
  if (text.empty() || text.find('/') != std::string::npos) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Made unsigned first: where char is signed, the bytes of non-ASCII letters are negative and
    // would all count as below 0x20.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return std::nullopt;
    // U+0080-U+009F are C2 80 - C2 9F in UTF-8.
    if (byte == 0xc2 && i + 1 < text.size()) {
      // C2 85 is refused, while C2 A0, the no-break space, is above the range and passes.
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return std::nullopt;
    }
  }
  return text;
}

FfiError deleting_error() {
  return FfiError(ErrorCode::InvalidArgument,
                  "the saved backup of this account is being deleted: finish the deletion first", "account_deleting");
}

}  // namespace

bool valid_month(std::string_view text) {
  // The length is tested first, which keeps the fixed indexes below inside the text.
  if (text.size() != 7 || text[4] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u})
    if (text[i] < '0' || text[i] > '9') return false;
  // The digits are proven by now, so the sum is a number from 0 to 99: "2024-13" gives 1 * 10 + 3
  // = 13 and is refused, as is month 00.
  const int month = (text[5] - '0') * 10 + (text[6] - '0');
  return month >= 1 && month <= 12;
}

std::expected<restore::SystemLabelNames, FfiError> checked_label_names(const LabelNamesIn& names) {
  const FfiError unusable = FfiError::invalid("label_names: not a usable label name");
  restore::SystemLabelNames out;
  // Inbox, sent and drafts are required, so an empty name is an error here.
  for (auto [given, field] : {std::pair{&names.inbox, &out.inbox}, std::pair{&names.sent, &out.sent},
                              std::pair{&names.drafts, &out.drafts}}) {
    auto usable = usable_label(*given);
    if (!usable) return std::unexpected(unusable);
    *field = std::move(*usable);
  }
  for (auto [given, field] : {std::pair{&names.all_mail, &out.all_mail}, std::pair{&names.trash, &out.trash},
                              std::pair{&names.junk, &out.junk}}) {
    // An absent name leaves the field of `out` as it was constructed; one that is given but blank
    // is still refused.
    if (!*given) continue;
    auto usable = usable_label(**given);
    if (!usable) return std::unexpected(unusable);
    *field = std::move(*usable);
  }
  return out;
}

FfiError restore_error(const restore::RestoreError& error) {
  if (const auto* index_error = error.index_error()) return from_index_error(*index_error);
  return FfiError::invalid(error.message());
}

std::expected<RestorePlan, FfiError> plan_restore(const index::Index& index, std::string_view restore_json) {
  auto in = parse_restore(restore_json);
  if (!in) return std::unexpected(in.error());

  auto source = account(index, in->account_id);
  if (!source) return std::unexpected(source.error());
  if (source->delete_started_at) return std::unexpected(deleting_error());
  const bool offline = source->provider == "mbox";
  // An offline source may be stopped, because it is only read from the index and store: the
  // sessions of the run go to the target.
  if (source->stopped_at && !offline) return std::unexpected(stopped_error());

  // Four cases: an online account is its own target and refuses into_account_id; an offline one
  // needs into_account_id, and that account must be online, not stopped and not being deleted.
  index::Account target;
  if (in->into_account_id) {
    if (!offline)
      return std::unexpected(
          FfiError::invalid("into_account_id is for offline accounts; an account is restored into itself"));
    auto into = account(index, *in->into_account_id);
    if (!into) return std::unexpected(into.error());
    if (into->provider == "mbox")
      return std::unexpected(FfiError(ErrorCode::InvalidArgument,
                                      "cannot restore into an offline account: it has no server", "offline_account"));
    if (auto ok = not_deleting(*into); !ok) return std::unexpected(ok.error());
    if (into->stopped_at) return std::unexpected(stopped_error());
    target = std::move(*into);
  } else if (offline) {
    return std::unexpected(FfiError(
        ErrorCode::InvalidArgument,
        "an offline account (imported mbox) has no server: pass into_account_id, the account to restore into",
        "offline_account"));
  } else {
    // Copied, not moved: `source` is still read below and goes into the plan at the end.
    target = *source;
  }

  if (in->month && !valid_month(*in->month)) return std::unexpected(FfiError::invalid("month must be YYYY-MM"));

  restore::RestoreRequest request;
  request.account_id = source->id;
  if (!in->message_ids.empty() && !in->folder_ids.empty())
    return std::unexpected(FfiError::invalid("pass message_ids or folder_ids, not both"));
  if (!in->message_ids.empty()) {
    // The folders follow from the chosen messages, so the request carries both: the folders to go
    // through and the messages wanted from them.
    auto folders = restore::folders_of_messages(index, source->id, in->message_ids);
    if (!folders) return std::unexpected(restore_error(folders.error()));
    request.folder_ids = std::move(*folders);
    request.message_ids = in->message_ids;
  } else if (!in->folder_ids.empty()) {
    // Only the source account's folders are listed, so the id of another account's folder is
    // reported as not found.
    auto folders = index.folders(source->id);
    if (!folders) return std::unexpected(from_index_error(folders.error()));
    for (const std::int64_t id : in->folder_ids) {
      const bool known = std::any_of(folders->begin(), folders->end(), [&](const auto& f) { return f.id == id; });
      if (!known)
        return std::unexpected(
            FfiError(ErrorCode::NotFound, fmt::format("no folder {} in account {}", id, source->id)));
      // Repeated ids are dropped and the first order kept: 7, 9, 7 becomes 7, 9.
      if (std::find(request.folder_ids.begin(), request.folder_ids.end(), id) == request.folder_ids.end())
        request.folder_ids.push_back(id);
    }
  } else {
    // The trash and junk switches count only here; a folder named by its id is taken whatever they
    // say.
    auto all = restore::all_folders(index, source->id, in->include_trash, in->include_junk);
    if (!all) return std::unexpected(from_index_error(all.error()));
    request.folder_ids = std::move(all->folder_ids);
  }
  if (request.folder_ids.empty())
    return std::unexpected(FfiError::invalid("nothing backed up for this account yet: run a backup first"));

  request.to_folder = in->to_folder ? trimmed(*in->to_folder) : std::string();
  // Covers both a missing name and one made up of blanks only.
  if (request.to_folder.empty()) request.to_folder = restore::default_destination(restore::now());
  if (in->label_names) {
    auto names = checked_label_names(*in->label_names);
    if (!names) return std::unexpected(names.error());
    request.label_names = std::move(*names);
  }
  request.month = in->month;
  // The `||` binds before the `?:`, so an offline source selects All whatever the request asked
  // for.
  request.selection = offline || in->selection == SelectionIn::All ? restore::Selection::All
                                                                    : restore::Selection::Missing;
  request.layout = in->keep_folders.value_or(true) ? restore::Layout::KeepFolders : restore::Layout::SingleFolder;

  RestorePlan plan;
  // Out-of-range values are clamped, not refused: 0 becomes 1 and 40 becomes 15. When absent, the
  // choice is left to `session_count`.
  if (in->connections) plan.connections = static_cast<std::uint8_t>(std::clamp<int>(*in->connections, 1, 15));
  plan.source = std::move(*source);
  plan.target = std::move(target);
  plan.request = std::move(request);
  plan.dry_run = in->dry_run;
  return plan;
}

std::expected<nlohmann::json, FfiError> run_restore(const Ctx& ctx, index::Index& writer, const RestorePlan& plan,
                                                   std::stop_token stop, const Connector& connector) {
  // Used for the first session and for the extra ones, so a supplied connector replaces every
  // connection of the run.
  auto open = [&]() { return connector ? connector(ctx, plan.target, stop) : connect(ctx, plan.target, stop); };
  auto first = open();
  if (!first) return std::unexpected(first.error());
  std::vector<imap::ImapSource> sources;
  sources.push_back(std::move(*first));
  sources.front().set_stop_token(stop);

  // Only a starting value, since the type needs one; both branches below assign the real result.
  std::expected<restore::RestoreReport, restore::RestoreError> report =
      std::unexpected(restore::RestoreError::of(restore::RestoreError::Kind::NoSession));
  if (plan.dry_run) {
    restore::ImapRestoreSession session(sources.front());
    report = restore::dry_run(writer, session, plan.request, stop);
  } else {
    // Counts the session already open: with a count of 4 and a failure at the third, the restore
    // runs on two.
    const std::size_t count = restore::session_count(sources.front().caps(), plan.connections);
    // A session that cannot be opened ends the opening; the restore goes on
    // with the sessions it has.
    while (sources.size() < count && !stop.stop_requested()) {
      auto more = open();
      if (!more) break;
      more->set_stop_token(stop);
      sources.push_back(std::move(*more));
    }
    auto store = open_store(ctx);
    if (!store) return std::unexpected(store.error());
    // Built only once `sources` has stopped growing, because each wraps an element of it and a
    // push_back may move the elements. The sessions live on the heap, so the raw pointers stay
    // valid while this vector grows.
    std::vector<std::unique_ptr<restore::ImapRestoreSession>> sessions;
    std::vector<restore::RestoreSession*> pointers;
    for (auto& source : sources) {
      sessions.push_back(std::make_unique<restore::ImapRestoreSession>(source));
      pointers.push_back(sessions.back().get());
    }
    restore::RestoreOptions options;
    options.record = restore::RestoreRecord{plan.target.id, 0, std::nullopt};
    report = restore::restore_on(writer, *store, pointers, plan.request, options, stop);
  }
  // After a stop no more is said to the server. Otherwise the sessions are logged out even when
  // the restore failed, and the result is ignored because the report is already settled.
  if (!stop.stop_requested())
    for (auto& source : sources) (void)source.logout();
  if (!report) return std::unexpected(restore_error(report.error()));
  return nlohmann::json::parse(restore::to_json(*report));
}

namespace {

class RestoreSpec final : public JobSpec {
 public:
  RestoreSpec(RestorePlan plan, Connector connector) : plan_(std::move(plan)), connector_(std::move(connector)) {}
  JobKind kind() const override { return JobKind::Restore; }

  asio::awaitable<JobResult> run(JobEnv& env) override {
    JobEnv* job = &env;
    // Holds `this` and the environment as bare pointers, so the spec and `env` must both outlive
    // the work; the co_await below keeps this coroutine suspended meanwhile.
    std::function<JobResult(std::stop_token)> work = [this, job](std::stop_token stop) -> JobResult {
      return run_restore(job->ctx, job->index, plan_, stop, connector_);
    };
    JobResult result = co_await blocking_work<JobResult>(std::move(work));
    co_return result;
  }

 private:
  RestorePlan plan_;
  Connector connector_;
};

}  // namespace

std::unique_ptr<JobSpec> restore_spec(RestorePlan plan, Connector connector) {
  return std::make_unique<RestoreSpec>(std::move(plan), std::move(connector));
}

}  // namespace tolm::ffi::ops
