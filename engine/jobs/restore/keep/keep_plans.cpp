// Plans of the keep-folders layout: the source folders recreated below the
// restore folder. An ordinary server gets each message once per source folder
// that holds it; Gmail gets it once, in the folder of its first label, with a
// LabelTask for the others (added later by UID COPY).
#include <algorithm>
#include <map>
#include <set>

#include "jobs/restore/restorer.h"

namespace tolm::restore {
namespace {

// Turns the requested source folders or messages into append plans, one per destination folder.
// keep_plans reads the index folder by folder, regroups the candidates by message id, and homes_of
// picks the locations that count for each message. On an ordinary server every such location feeds
// a plan. On Gmail all locations of a message are folded into one sorted list of names, whose
// first entry gets the message and whose rest goes into a LabelTask. Both paths open plans through
// the same plan_for lookup, and check_destinations has the last word before anything is returned.
struct SourceFolder {
  std::string name;
  std::optional<std::string> role;
  SourceNaming naming;
};

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Live locations, or when none is live those that went last.
std::vector<const index::RestoreCandidate*> homes_of(const std::vector<index::RestoreCandidate>& locations) {
  // The pointers refer into the caller's vector, so that vector must outlive the result and stay
  // unchanged. A non-empty input yields at least one home.
  std::vector<const index::RestoreCandidate*> homes;
  for (const auto& location : locations) {
    if (!location.gone_at) homes.push_back(&location);
  }
  if (!homes.empty()) return homes;
  std::string latest;
  // Reached only when no location is live, so each one has a gone_at to dereference. The values
  // are compared as strings, which gives time order only if their format sorts that way. Ties are
  // kept: for gone_at values a, b, b with a before b, both b locations become homes.
  for (const auto& location : locations) latest = std::max(latest, *location.gone_at);
  for (const auto& location : locations) {
    if (*location.gone_at == latest) homes.push_back(&location);
  }
  return homes;
}

// The name a system folder takes below the restore folder, when the request gives one.
std::optional<std::string> system_name(const std::optional<std::string>& role, const SystemLabelNames& names,
                                       bool all_mail_too) {
  // An empty role matches none of these, and a role without a name in the request falls through to
  // nullopt, which lets the caller use the source folder's own name. Gmail passes all_mail_too as
  // false because its "all" role is resolved through the stored labels instead.
  if (role == "trash" && names.trash) return names.trash;
  if (role == "junk" && names.junk) return names.junk;
  if (all_mail_too && role == "all" && names.all_mail) return names.all_mail;
  return std::nullopt;
}

}  // namespace

std::expected<std::pair<std::vector<Plan>, std::vector<keep::LabelTask>>, RestoreError> Restorer::keep_plans(
    const std::vector<imap::RemoteFolder>& listed) {
  const bool on_gmail = gmail();
  const FolderNaming naming_of_pass = naming(listed);
  const std::string& root = naming_of_pass.root;
  const auto& delimiter = naming_of_pass.delimiter;
  std::optional<std::string> important_folder;
  for (const auto& folder : listed) {
    // The first selectable match wins. Without one, important_folder stays empty and the important
    // mark of a message leads to no copy.
    if (folder.selectable && folder.special_use == imap::SpecialUse::Important) {
      important_folder = folder.name;
      break;
    }
  }

  std::vector<std::int64_t> source_ids = request.folder_ids;
  std::optional<std::set<std::int64_t>> wanted;
  // Message ids replace the requested folder ids: the folders are derived from them. Those folders
  // can hold other messages too, hence the wanted filter below. Without message_ids, wanted is
  // unset and lets everything through, unlike an empty set, which would let nothing through.
  if (request.message_ids) {
    auto found = index.folders_of_locations(request.account_id, *request.message_ids);
    if (!found) return std::unexpected(RestoreError(found.error()));
    source_ids = std::move(*found);
    wanted.emplace(request.message_ids->begin(), request.message_ids->end());
  }

  auto account = source_account();
  if (!account) return std::unexpected(account.error());
  std::map<std::int64_t, SourceFolder> sources;
  // Entries appear only by push_back, so no message has an empty location list, which front()
  // relies on later. The ordered map also makes the plans come out by ascending message id.
  std::map<std::int64_t, std::vector<index::RestoreCandidate>> by_message;
  for (std::int64_t folder_id : source_ids) {
    auto folder = index.folder(folder_id);
    if (!folder) return std::unexpected(RestoreError(folder.error()));
    const SourceNaming naming = source_naming(*account, *folder, delimiter, target_prefix());
    sources[folder_id] = SourceFolder{folder->remote_name, folder->special_use, naming};
    auto candidates = index.restore_candidates(folder_id, request.month);
    if (!candidates) return std::unexpected(RestoreError(candidates.error()));
    for (auto& candidate : *candidates) {
      if (wanted && !wanted->contains(candidate.message.id)) continue;
      by_message[candidate.message.id].push_back(std::move(candidate));
    }
  }

  std::vector<Plan> plans;
  std::map<std::string, std::size_t> plan_by_destination;
  // The returned reference points into plans and may dangle after the next call, since opening a
  // plan can reallocate the vector. Take it anew for each message, as the callers do.
  const auto plan_for = [&](const std::string& destination, const index::RestoreCandidate& home) -> Plan& {
    // The stored number is the plan's position: with two plans present, a new destination gets 2
    // and push_back puts it there. A known destination keeps its plan, and with it the source and
    // folder_id of the home that opened it.
    auto [it, fresh] = plan_by_destination.try_emplace(destination, plans.size());
    if (fresh) {
      Plan plan;
      plan.source = sources[home.folder_id].name;
      plan.destination = destination;
      plan.index = plans.size();
      plan.folder_id = home.folder_id;
      plans.push_back(std::move(plan));
    }
    return plans[it->second];
  };

  std::vector<keep::LabelTask> tasks;
  for (const auto& [id, locations] : by_message) {
    const auto homes = homes_of(locations);
    const index::RestoreCandidate& facts = locations.front();
    // Messages still on the server are counted in their plan but not queued for append. On Gmail
    // the next line extends this to mail live in trash or junk, whatever the selection.
    bool still_there = request.selection == Selection::Missing && !facts.message.deleted_on_server_at && facts.live;
    if (!still_there && on_gmail && facts.live_in_trash_or_junk) still_there = true;

    if (!on_gmail) {
      // Each home is handled separately, so a message held by two source folders is counted or
      // queued twice, once per folder.
      for (const index::RestoreCandidate* home : homes) {
        const SourceFolder& source = sources[home->folder_id];
        const auto given = system_name(source.role, request.label_names, true);
        const auto levels = given ? person_levels(*given) : folder_levels(source.name, source.naming);
        Plan& plan = plan_for(place(root, levels, delimiter), *home);
        if (still_there) {
          ++plan.still_on_server;
        } else {
          plan.candidates.push_back(*home);
        }
      }
      continue;
    }

    std::vector<std::string> names;
    bool starred = false;
    bool important = false;
    for (const index::RestoreCandidate* home : homes) {
      const SourceFolder& source = sources[home->folder_id];
      if (source.role == "all") {
        const keep::MappedLabels mapped = keep::map_labels(home->gmail_labels, request.label_names);
        starred = starred || mapped.starred;
        important = important || mapped.important;
        // Gmail's labels name their levels with "/", as a person does.
        for (const auto& label : mapped.labels) names.push_back(place(root, person_levels(label), delimiter));
      } else if (const auto given = system_name(source.role, request.label_names, false)) {
        names.push_back(place(root, person_levels(*given), delimiter));
      } else {
        std::vector<std::string> levels = folder_levels(source.name, source.naming);
        // Edits the levels in place, so it has to run before place joins them to a destination
        // name.
        strip_gmail_levels(levels);
        names.push_back(place(root, levels, delimiter));
      }
    }
    // unique drops only neighbours, so the sort must come first. It also fixes which label gets
    // the append: Work, Family, Work becomes Family, Work, and Family is first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // A message whose labels yield no folder, for instance only \Starred, goes into the restore
    // folder itself, so front() has an element.
    if (names.empty()) names.push_back(root);

    // The home in the "all" folder is preferred as the base of the copy and of a newly opened
    // plan; otherwise the first home serves.
    const index::RestoreCandidate* anchor_home = homes.front();
    for (const index::RestoreCandidate* home : homes) {
      if (sources[home->folder_id].role == "all") {
        anchor_home = home;
        break;
      }
    }
    Plan& plan = plan_for(names.front(), *anchor_home);
    if (still_there) {
      ++plan.still_on_server;
      continue;
    }
    // A copy, because the flags are changed for this restore while the candidate in by_message
    // stays as read.
    index::RestoreCandidate copy = *anchor_home;
    // Gmail keeps drafts only in its own Drafts folder; a restored copy is mail.
    std::erase_if(copy.flags, [](const std::string& flag) { return iequals(flag, "\\Draft"); });
    if (starred) copy.flags.emplace_back("\\Flagged");
    const bool to_important = important && important_folder;
    // A task exists only if something is left to add after the append: for names A, B, C it holds
    // A as first and B, C as others. One name and no Important folder to fill needs none.
    if (names.size() > 1 || to_important) {
      keep::LabelTask task;
      task.first = names.front();
      task.others.assign(names.begin() + 1, names.end());
      task.message_id = copy.message.message_id;
      if (to_important) task.important = important_folder;
      task.id = id;
      task.size = copy.message.size;
      task.internal_date = copy.internal_date;
      tasks.push_back(std::move(task));
    }
    // Moves the copy away, so it must follow the task, which reads its Message-ID, size and date.
    plan.candidates.push_back(std::move(copy));
  }

  if (auto checked = check_destinations(plans); !checked) return std::unexpected(checked.error());
  return std::pair{std::move(plans), std::move(tasks)};
}

}  // namespace tolm::restore
