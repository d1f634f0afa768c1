// The restorer's state, the single-folder plans and the folder naming
// helpers.
#include "jobs/restore/restorer.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "core/error/log.h"


namespace tolm::restore {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view cut_prefix(std::string_view name, std::string_view prefix, std::string_view delimiter) {
  if (name.size() >= prefix.size() + delimiter.size() && name.substr(0, prefix.size()) == prefix &&
      name.substr(prefix.size(), delimiter.size()) == delimiter) {
    return name.substr(prefix.size() + delimiter.size());
  }
  return name;
}

}  // namespace

// --- folder naming -----------------------------------------------------------

std::optional<std::string> delimiter_of(const std::vector<imap::RemoteFolder>& listed) {
  if (listed.empty()) return std::nullopt;
  for (const auto& folder : listed) {
    if (iequals(folder.name, "INBOX")) return folder.delimiter;
  }
  return listed.front().delimiter;
}

std::string_view strip_gmail_prefix(std::string_view name, const std::optional<std::string>& delimiter) {
  if (!delimiter) return name;
  name = cut_prefix(name, "[Gmail]", *delimiter);
  return cut_prefix(name, "[Google Mail]", *delimiter);
}

std::string subfolder(std::string_view parent, std::string_view name, const std::optional<std::string>& delimiter,
                      bool strip_gmail) {
  if (strip_gmail && delimiter) name = strip_gmail_prefix(name, delimiter);
  std::string out(parent);
  out += delimiter ? std::string_view(*delimiter) : std::string_view(" - ");
  out += name;
  return out;
}

std::string place(std::string_view parent, std::string_view name, const std::optional<std::string>& delimiter) {
  if (parent.empty()) return std::string(name);
  return subfolder(parent, name, delimiter, false);
}

FolderNaming folder_naming(std::string_view to_folder, const imap::Namespace& personal,
                           const std::vector<imap::RemoteFolder>& listed) {
  FolderNaming naming{std::string(to_folder), delimiter_of(listed)};
  if (personal.prefix.empty()) return naming;
  if (personal.delimiter) naming.delimiter = personal.delimiter;
  const bool listed_as_is =
      std::any_of(listed.begin(), listed.end(), [&](const auto& folder) { return folder.name == to_folder; });
  if (listed_as_is || iequals(to_folder, "INBOX") || to_folder.starts_with(personal.prefix)) return naming;
  naming.root = personal.prefix + naming.root;
  return naming;
}

std::string shown_name(std::string_view name, const imap::Namespace& personal) {
  if (!personal.prefix.empty() && name.size() > personal.prefix.size() && name.starts_with(personal.prefix)) {
    name.remove_prefix(personal.prefix.size());
  }
  return std::string(name);
}

std::expected<void, RestoreError> check_destinations(const std::vector<Plan>& plans) {
  std::set<std::string> sources;
  for (const auto& plan : plans) sources.insert(plan.source);
  for (const auto& plan : plans) {
    if (sources.contains(plan.destination)) {
      return std::unexpected(RestoreError::of(RestoreError::Kind::DestinationIsSource));
    }
  }
  return {};
}

// --- the restorer ------------------------------------------------------------

Restorer::Restorer(bool dry_run_, index::Index& index_, const store::LocalStore* store_,
                   std::vector<RestoreSession*> sessions_, const RestoreRequest& request_,
                   const RestoreOptions& options_, std::optional<std::int64_t> run_id_, std::stop_token stop_)
    : dry_run(dry_run_),
      index(index_),
      store(store_),
      run_id(run_id_),
      sessions(std::move(sessions_)),
      live_sessions(sessions.size()),
      request(request_),
      options(options_),
      stop(std::move(stop_)) {
  report.run_id = run_id;
  report.dry_run = dry_run;
  report.to_folder = request.to_folder;
  report.selection = request.selection;
  report.layout = request.layout;
}

Step Restorer::read_namespace() {
  if (personal) return step_done();
  if (auto stopped = check_stop(); !stopped) return std::unexpected(stopped.error());
  auto read = primary().personal_namespace();
  if (read) {
    personal = std::move(*read);
    return step_done();
  }
  if (auto loss = retry::session_loss(read.error())) return step_lost(*loss);
  log::event(log::Level::Warn, kLogTarget, "personal namespace not readable: new folders go to the top level",
             {{"answer", read.error().answer()}});
  personal = imap::Namespace{};
  return step_done();
}

FolderNaming Restorer::naming(const std::vector<imap::RemoteFolder>& listed) const {
  return folder_naming(request.to_folder, personal.value_or(imap::Namespace{}), listed);
}

std::string Restorer::shown(std::string_view destination) const {
  return shown_name(destination, personal.value_or(imap::Namespace{}));
}

std::expected<std::vector<Plan>, RestoreError> Restorer::plans(const std::vector<imap::RemoteFolder>& listed) {
  const bool on_gmail = gmail();
  const FolderNaming names = naming(listed);
  const bool by_message = request.message_ids.has_value();
  const bool use_subfolders = request.folder_ids.size() >= 2 && !by_message;
  std::map<std::int64_t, std::int64_t> homes;
  if (by_message) {
    auto found = index.restore_homes(request.account_id, *request.message_ids);
    if (!found) return std::unexpected(RestoreError(found.error()));
    homes.insert(found->begin(), found->end());
  }
  std::vector<Plan> out;
  for (std::int64_t folder_id : request.folder_ids) {
    auto folder = index.folder(folder_id);
    if (!folder) return std::unexpected(RestoreError(folder.error()));
    auto candidates = index.restore_candidates(folder_id, request.month);
    if (!candidates) return std::unexpected(RestoreError(candidates.error()));
    Plan plan;
    plan.source = folder->remote_name;
    plan.destination = use_subfolders ? subfolder(names.root, folder->remote_name, names.delimiter, on_gmail)
                                      : names.root;
    plan.index = out.size();
    plan.folder_id = folder_id;
    for (auto& candidate : *candidates) {
      if (by_message) {
        auto home = homes.find(candidate.message.id);
        if (home == homes.end() || home->second != folder_id) continue;
      }
      const bool still_there = request.selection == Selection::Missing &&
                               !candidate.message.deleted_on_server_at && candidate.live;
      if (still_there || (on_gmail && candidate.live_in_trash_or_junk)) {
        ++plan.still_on_server;
        continue;
      }
      plan.candidates.push_back(std::move(candidate));
    }
    out.push_back(std::move(plan));
  }
  if (auto checked = check_destinations(out); !checked) return std::unexpected(checked.error());
  return out;
}

}  // namespace tolm::restore
