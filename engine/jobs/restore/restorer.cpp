// The restorer's state, the single-folder plans and the folder naming
// helpers.
#include "jobs/restore/restorer.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "core/error/log.h"
#include "jobs/importer/importer.h"


namespace tolm::restore {
namespace {

// Folds only ASCII letters; other bytes must match exactly. That is enough for INBOX, the one name
// IMAP treats without regard to case.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Every occurrence of `from` in `text` replaced by `to`.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  for (std::size_t at = 0;;) {
    // An empty `from` would be found at every position without ever advancing, so it counts as not
    // found and the text comes back unchanged.
    const std::size_t found = from.empty() ? std::string_view::npos : text.find(from, at);
    out += text.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at);
    if (found == std::string_view::npos) return out;
    out += to;
    // The search goes on behind the match in the source text, so a `to` that contains `from` isn't
    // replaced again.
    at = found + from.size();
  }
}

// `name` cut at every `delimiter`, empty pieces left out.
std::vector<std::string> split(std::string_view name, std::string_view delimiter) {
  std::vector<std::string> pieces;
  while (!name.empty()) {
    // The delimiter must not be empty: find() would return 0, nothing would be removed and the
    // loop would never end. Both callers test for that first. "a//b/" cut at "/" gives "a" and
    // "b".
    const std::size_t at = name.find(delimiter);
    const std::string_view piece = name.substr(0, at);
    if (!piece.empty()) pieces.emplace_back(piece);
    if (at == std::string_view::npos) break;
    name.remove_prefix(at + delimiter.size());
  }
  return pieces;
}

std::string joined(const std::vector<std::string>& levels, std::string_view delimiter) {
  std::string out;
  for (const auto& level : levels) {
    if (!out.empty()) out += delimiter;
    out += level;
  }
  return out;
}

}  // namespace

// --- folder naming -----------------------------------------------------------

std::optional<std::string> delimiter_of(const std::vector<imap::RemoteFolder>& listed) {
  // No value means either that nothing was listed or that the server gave no delimiter; callers
  // treat both as a server without levels.
  if (listed.empty()) return std::nullopt;
  for (const auto& folder : listed) {
    // INBOX decides when it is listed, as other entries may carry a different delimiter; the first
    // entry is only the fallback.
    if (iequals(folder.name, "INBOX")) return folder.delimiter;
  }
  return listed.front().delimiter;
}

SourceNaming source_naming(const index::Account& account, const index::Folder& folder,
                           const std::optional<std::string>& target_delimiter, std::string_view target_prefix) {
  // An offline account has no server namespace, so its names have no prefix to take off and the
  // target's must not be used in its place.
  if (account.provider == importer::kOfflineProvider) {
    return SourceNaming{folder.delimiter.value_or(std::string(importer::kOfflineDelimiter)), ""};
  }
  SourceNaming naming{target_delimiter, account.personal_prefix.value_or(std::string(target_prefix))};
  // Three cases: no stored delimiter keeps the target's as the best guess, a stored empty one
  // means the source had no levels, and another value is used as it is.
  if (folder.delimiter) naming.delimiter = folder.delimiter->empty() ? std::nullopt : folder.delimiter;
  return naming;
}

std::vector<std::string> folder_levels(std::string_view name, const SourceNaming& source) {
  std::string_view rest = name;
  const std::string_view prefix = source.personal_prefix;
  // The prefix goes only if something is left after it: with "INBOX." the name "INBOX.Work"
  // becomes "Work", while "INBOX." itself stays whole.
  if (!prefix.empty() && rest.size() > prefix.size() && rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
  if (!source.delimiter || source.delimiter->empty()) return {std::string(rest)};
  std::vector<std::string> levels = split(rest, *source.delimiter);
  // A name made only of delimiters yields no pieces; it then stands as one level, so the result is
  // never empty.
  if (levels.empty()) levels.emplace_back(rest);
  return levels;
}

std::vector<std::string> person_levels(std::string_view name) {
  // Passes an empty prefix, so nothing is taken off the front and the name is only cut at
  // kShownDelimiter.
  return folder_levels(name, SourceNaming{std::string(kShownDelimiter), ""});
}

void strip_gmail_levels(std::vector<std::string>& levels) {
  for (const char* prefix : {"[Gmail]", "[Google Mail]"}) {
    // Gmail's container goes only when a level follows it: {"[Gmail]", "Drafts"} becomes
    // {"Drafts"}, but a lone "[Gmail]" stays, as the folder would otherwise have no name.
    if (levels.size() > 1 && levels.front() == prefix) levels.erase(levels.begin());
  }
}

std::string place(std::string_view parent, const std::vector<std::string>& levels,
                  const std::optional<std::string>& delimiter) {
  // Without a delimiter the server can't nest folders, so the path is written into one flat name:
  // parent "Old" and level "Work" give "Old - Work".
  if (!delimiter || delimiter->empty()) {
    const std::string path = joined(levels, kShownDelimiter);
    return parent.empty() ? path : std::string(parent) + " - " + path;
  }
  std::string out(parent);
  for (const auto& level : levels) {
    if (!out.empty()) out += *delimiter;
    // A level may contain the target's delimiter as an ordinary character, for instance "a/b" from
    // a source that separates with ".". Left in, it would create an extra level on the target. The
    // parent is taken as it stands.
    out += replaced(level, *delimiter, kDelimiterInLevel);
  }
  return out;
}

FolderNaming folder_naming(std::string_view to_folder, const imap::Namespace& personal,
                           const std::vector<imap::RemoteFolder>& listed) {
  FolderNaming naming{std::string(to_folder), delimiter_of(listed)};
  if (personal.prefix.empty()) return naming;
  // The namespace's own delimiter wins over the one taken from the listing.
  if (personal.delimiter) naming.delimiter = personal.delimiter;
  const bool listed_as_is =
      std::any_of(listed.begin(), listed.end(), [&](const auto& folder) { return folder.name == to_folder; });
  // The name stays as given if the server already lists it, if it is INBOX, or if it has the
  // prefix; adding it again would point to another folder. Otherwise "Restored" under the prefix
  // "INBOX." becomes "INBOX.Restored".
  if (listed_as_is || iequals(to_folder, "INBOX") || to_folder.starts_with(personal.prefix)) return naming;
  naming.root = personal.prefix + naming.root;
  return naming;
}

std::string shown_name(std::string_view name, const imap::Namespace& personal,
                       const std::optional<std::string>& delimiter) {
  // Undoes for display what folder_naming added: with prefix "INBOX." and delimiter ".",
  // "INBOX.Restored.Work" is shown as "Restored" and "Work" joined by kShownDelimiter. The result
  // is not a name to send to the server.
  if (!personal.prefix.empty() && name.size() > personal.prefix.size() && name.starts_with(personal.prefix)) {
    name.remove_prefix(personal.prefix.size());
  }
  if (!delimiter || delimiter->empty() || *delimiter == kShownDelimiter) return std::string(name);
  const std::vector<std::string> levels = split(name, *delimiter);
  return levels.empty() ? std::string(name) : joined(levels, kShownDelimiter);
}

std::expected<void, RestoreError> check_destinations(const std::vector<Plan>& plans) {
  std::set<std::string> sources;
  // The sources are gathered first because a destination may match the source of a later plan, not
  // only its own. Names are compared exactly, case included.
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
      stop(std::move(stop_)),
      trial(options_.batch_messages, in_turn(live_sessions) ? options_.batch_messages * live_sessions
                                                            : options_.batch_messages) {
  // Filled in at once so that a restore that ends early still reports what was asked. to_folder is
  // the requested name for now; one_pass replaces it with the shown one.
  report.run_id = run_id;
  report.dry_run = dry_run;
  report.to_folder = request.to_folder;
  report.selection = request.selection;
  report.layout = request.layout;
}

Step Restorer::read_namespace() {
  // Once known, the namespace is kept for the restorer's lifetime, so passes after a reconnection
  // don't ask again and the folder names stay the same.
  if (personal) return step_done();
  if (auto stopped = check_stop(); !stopped) return std::unexpected(stopped.error());
  auto read = primary().personal_namespace();
  if (read) {
    personal = std::move(*read);
    return step_done();
  }
  // Only a lost session interrupts the pass. Another refusal falls through to an empty namespace,
  // which is stored like a real answer, so the warning appears once.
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
  // Relies on target_delimiter, which one_pass sets from the listing; before that only the prefix
  // is taken off.
  return shown_name(destination, personal.value_or(imap::Namespace{}), target_delimiter);
}

// The view points into `personal` and holds only while that value isn't replaced.
std::string_view Restorer::target_prefix() const { return personal ? std::string_view(personal->prefix) : ""; }

std::expected<index::Account, RestoreError> Restorer::source_account() const {
  auto account = index.account(request.account_id);
  if (!account) return std::unexpected(RestoreError(account.error()));
  return std::move(*account);
}

std::expected<std::vector<Plan>, RestoreError> Restorer::plans(const std::vector<imap::RemoteFolder>& listed) {
  const bool on_gmail = gmail();
  const FolderNaming names = naming(listed);
  auto account = source_account();
  if (!account) return std::unexpected(account.error());
  const bool by_message = request.message_ids.has_value();
  // Subfolders are used only when two or more whole folders are restored. A single folder, or
  // chosen messages from however many folders, goes straight into the root.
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
    plan.destination = names.root;
    if (use_subfolders) {
      // The source name is cut by the source's own rules, and place() below joins it again by the
      // target's, so the two servers may use different delimiters.
      std::vector<std::string> levels =
          folder_levels(folder->remote_name, source_naming(*account, *folder, names.delimiter, target_prefix()));
      if (on_gmail) strip_gmail_levels(levels);
      plan.destination = place(names.root, levels, names.delimiter);
    }
    // Equals the folder's position in request.folder_ids, because a plan is pushed even when it
    // has no candidates. That keeps the numbers the same in each pass, as done_plans requires.
    plan.index = out.size();
    plan.folder_id = folder_id;
    for (auto& candidate : *candidates) {
      if (by_message) {
        auto home = homes.find(candidate.message.id);
        // A message can be a candidate in several folders; taking it only in its home folder keeps
        // it from being delivered more than once.
        if (home == homes.end() || home->second != folder_id) continue;
      }
      // Holds only for the Missing selection, and only if the message has no deletion mark and is
      // live; with All it is false and the message is planned again.
      const bool still_there = request.selection == Selection::Missing &&
                               !candidate.message.deleted_on_server_at && candidate.live;
      // On Gmail a live copy in trash or junk counts as still on the server whatever the
      // selection, so even All leaves such a message out.
      if (still_there || (on_gmail && candidate.live_in_trash_or_junk)) {
        ++plan.still_on_server;
        continue;
      }
      plan.candidates.push_back(std::move(candidate));
    }
    out.push_back(std::move(plan));
  }
  // Runs once the list is complete, as it needs the source of every plan; one clash refuses the
  // whole restore before anything is delivered.
  if (auto checked = check_destinations(out); !checked) return std::unexpected(checked.error());
  return out;
}

}  // namespace tolm::restore
