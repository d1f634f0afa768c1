// Gmail label re-application of a keep-folders restore: every restored
// message was appended once, into the folder of its first label; its other
// labels (and Important) are added here by UID COPY of that first copy,
// which Gmail turns into labels on the same message.
#include <algorithm>
#include <map>
#include <set>

#include "core/error/log.h"
#include "jobs/restore/presence.h"
#include "jobs/restore/restorer.h"

namespace tolm::restore {
namespace {

// Adds the remaining labels of restored Gmail messages by copying within the server.
// prepare_labels has to run first: it finds or creates the label folders, loads what earlier
// restores recorded there, and adopts such copies as anchors. apply_labels then groups the tasks
// by anchor folder, has copy_sources locate the copies, and copies them label by label. Both work
// on state kept in the Restorer: anchors, label_folders, label_present and label_settled. The last
// holds label and message pairs already booked, so a repeated apply_labels does not count or copy
// them again.
constexpr std::string_view kKeepTarget = "tolm_core::restore::keep";
// Bounds one UID COPY: 1200 messages go as 500, 500 and 200. A refusal then fails only its own
// batch, and a stop request is noticed between batches.
constexpr std::size_t kCopyBatch = 500;

using TaskList = std::vector<const keep::LabelTask*>;

// Books the tasks of each label as failed with one reason and answer.
void labels_failed(Restorer& restorer, const std::map<std::string, TaskList>& failed, FailureReason reason,
                   const std::optional<std::string>& answer) {
  for (const auto& [name, tasks] : failed) {
    restorer.report.label(restorer.shown(name)).failed += tasks.size();
    std::vector<std::int64_t> ids;
    for (const auto* task : tasks) {
      // A failed pair is settled as well, so apply_labels will not try it again.
      restorer.label_settled.emplace(name, task->id);
      ids.push_back(task->id);
    }
    restorer.report.note_failure(reason, answer, ids);
  }
  // Raised once per call, however many labels or tasks it booked.
  ++restorer.settled_count;
}

// Where each task's first copy lies in its anchor folder: the UID its APPEND
// answered while the folder's UIDVALIDITY is unchanged, else found again by
// Message-ID, size and date.
imap::SourceResult<std::map<std::int64_t, std::uint32_t>> copy_sources(Restorer& restorer,
                                                                       const imap::RemoteFolder& anchor_folder,
                                                                       const TaskList& tasks) {
  // Opens the anchor folder on the primary session; the UID listing and the read below depend on
  // that selection.
  auto status = restorer.primary().examine(anchor_folder);
  if (!status) return std::unexpected(status.error());
  std::vector<std::uint32_t> uids;
  if (status->messages > 0) {
    auto all = restorer.primary().all_uids();
    if (!all) return std::unexpected(all.error());
    uids = std::move(*all);
  }
  // With an empty folder this stays empty, no task is located, and the caller sees all of them as
  // missing.
  const std::set<std::uint32_t> held(uids.begin(), uids.end());
  std::map<std::int64_t, std::uint32_t> located;
  TaskList unresolved;
  for (const auto* task : tasks) {
    // at throws for a task without an anchor; apply_labels puts only anchored tasks into a group.
    const Anchor& anchor = restorer.anchors.at(task->id);
    // A UID means something only under its UIDVALIDITY. If the anchor says 7 and UID 42 but the
    // folder now reports 8, UID 42 may be another message, so the task is searched for instead.
    // The same happens when the UID is no longer in the folder.
    if (anchor.uidvalidity && anchor.uid && *anchor.uidvalidity == status->uidvalidity && held.contains(*anchor.uid)) {
      located[task->id] = *anchor.uid;
    } else {
      unresolved.push_back(task);
    }
  }
  // Reading the whole folder is left until some task needs it.
  if (!unresolved.empty() && !held.empty()) {
    Presence presence;
    if (auto read = read_into(restorer.primary(), uids, presence); !read) return std::unexpected(read.error());
    for (const auto* task : unresolved) {
      const auto found = presence.find(task->message_id, task->size, seconds_of(task->internal_date));
      // The result is nested: the outer optional tells whether there is a match, the inner one
      // whether its UID is known. A task lacking either is left out of the map.
      if (found && *found) located[task->id] = **found;
    }
  }
  return located;
}

}  // namespace

Step Restorer::prepare_labels(const std::vector<imap::RemoteFolder>& listed, const std::vector<keep::LabelTask>& tasks) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const auto& task : tasks) {
    for (auto& name : task.all()) {
      // insert copies the name before it is moved, and each folder is handled once, in the order
      // first seen.
      if (seen.insert(name).second) names.push_back(std::move(name));
    }
  }

  std::map<std::string, std::map<std::int64_t, std::optional<std::uint32_t>>> restored_in;
  for (const auto& name : names) {
    if (auto stopped = check_stop(); !stopped) return std::unexpected(stopped.error());
    std::optional<imap::RemoteFolder> folder;
    for (const auto& listed_folder : listed) {
      if (listed_folder.name == name && listed_folder.selectable) {
        folder = listed_folder;
        break;
      }
    }
    if (!folder) {
      if (auto created = created_folders.find(name); created != created_folders.end()) folder = created->second;
    }
    // A dry run creates nothing and leaves the folder empty. A refused creation does not end the
    // step either: the label is stored without a folder, and apply_labels books its messages as
    // failed. Only a lost session stops here.
    if (!folder && !dry_run) {
      auto created = create_folder(name);
      if (created) {
        folder = std::move(*created);
      } else if (auto loss = retry::session_loss(created.error())) {
        return step_lost(*loss);
      } else {
        log::event(log::Level::Warn, kKeepTarget, "restore label could not be created",
                   {{"answer", created.error().answer()}});
      }
    }

    std::optional<std::uint32_t> uidvalidity;
    auto& restored = restored_in[name];
    if (folder) {
      auto status = primary().folder_status(*folder);
      if (!status) {
        if (auto loss = retry::session_loss(status.error())) return step_lost(*loss);
      } else {
        uidvalidity = status->uidvalidity;
        // Records are looked up under the current UIDVALIDITY, so those made for a former folder
        // of the same name do not count. If the status request fails without losing the session,
        // nothing is taken as present and the UIDVALIDITY stays empty.
        auto known = index.restored_uids(request.account_id, name, *uidvalidity);
        if (!known) return std::unexpected(RestoreError(known.error()));
        restored = std::move(*known);
      }
    }
    auto& present = label_present[name];
    // Cleared so that a repeated call starts from the current records.
    present.clear();
    for (const auto& [id, uid] : restored) present.insert(id);
    label_folders[name] = LabelFolder{folder, uidvalidity};
  }

  // A message an earlier restore put into one of its other label folders is
  // not appended again: that copy becomes its anchor.
  for (const auto& task : tasks) {
    // Runs after the loop above because it needs the records of all label folders. A task already
    // restored into its first folder, or already anchored, is left alone.
    if (restored_in[task.first].contains(task.id) || anchors.contains(task.id)) continue;
    for (const auto& other : task.others) {
      const auto& restored = restored_in[other];
      auto hit = restored.find(task.id);
      if (hit == restored.end()) continue;
      // For a task with first A and others B, C that is recorded in C, the append is skipped and C
      // becomes the anchor. apply_labels then copies from C to A and B, since it leaves out only
      // the anchor's own name. The recorded UID may be empty, in which case copy_sources searches
      // for the message.
      skip_ids.insert(task.id);
      anchors[task.id] = Anchor{other, label_folders[other].uidvalidity, hit->second};
      break;
    }
  }
  return step_done();
}

Step Restorer::apply_labels(const std::vector<keep::LabelTask>& tasks) {
  std::map<std::string, TaskList> groups;
  for (const auto& task : tasks) {
    // Tasks without an anchor have no copy to start from and are passed over. Grouping by folder
    // means each anchor folder is examined once.
    if (auto anchor = anchors.find(task.id); anchor != anchors.end()) groups[anchor->second.folder].push_back(&task);
  }
  for (const auto& [anchor_name, group] : groups) {
    std::map<std::string, TaskList> lists;
    for (const auto* task : group) {
      for (const auto& name : task->all()) {
        if (name == anchor_name || label_settled.contains({name, task->id})) continue;
        if (label_present[name].contains(task->id)) {
          ++report.label(shown(name)).already_present;
          label_settled.emplace(name, task->id);
          continue;
        }
        lists[name].push_back(task);
      }
    }
    // Groups with nothing left to add cost no server request.
    if (lists.empty()) continue;
    // Counts what would be copied and leaves before the anchor folder is examined, as the folders
    // may not exist in a dry run.
    if (dry_run) {
      for (const auto& [name, list] : lists) {
        report.label(shown(name)).applied += list.size();
        for (const auto* task : list) label_settled.emplace(name, task->id);
      }
      continue;
    }
    const auto anchor_folder = label_folders.find(anchor_name);
    if (anchor_folder == label_folders.end() || !anchor_folder->second.folder) {
      labels_failed(*this, lists, FailureReason::FolderUnusable, std::nullopt);
      continue;
    }
    if (auto stopped = check_stop(); !stopped) return std::unexpected(stopped.error());
    auto sources = copy_sources(*this, *anchor_folder->second.folder, group);
    if (!sources) {
      // A lost session returns without booking the lists, so their pairs stay open for a repeated
      // call. Another error fails this anchor's labels and the loop goes on with the next group.
      if (auto loss = retry::session_loss(sources.error())) return step_lost(*loss);
      labels_failed(*this, lists, FailureReason::FolderUnusable, sources.error().answer());
      continue;
    }

    for (const auto& [name, list] : lists) {
      TaskList found;
      TaskList missing;
      // sources lacks the tasks whose first copy was not located. Splitting them off here is also
      // what lets at() below find every UID.
      for (const auto* task : list) (sources->contains(task->id) ? found : missing).push_back(task);
      if (!missing.empty()) {
        log::event(log::Level::Warn, kKeepTarget, "restored copies not found in their label: other labels not added",
                   {{"count", missing.size()}});
        labels_failed(*this, {{name, missing}}, FailureReason::NotInDestination, std::nullopt);
      }
      if (found.empty()) continue;
      const auto label_folder = label_folders.find(name);
      if (label_folder == label_folders.end() || !label_folder->second.folder) {
        labels_failed(*this, {{name, found}}, FailureReason::FolderUnusable, std::nullopt);
        continue;
      }
      for (std::size_t start = 0; start < found.size(); start += kCopyBatch) {
        if (auto stopped = check_stop(); !stopped) return std::unexpected(stopped.error());
        const TaskList batch(found.begin() + static_cast<std::ptrdiff_t>(start),
                             found.begin() + static_cast<std::ptrdiff_t>(std::min(found.size(), start + kCopyBatch)));
        std::vector<std::uint32_t> uids;
        for (const auto* task : batch) uids.push_back(sources->at(task->id));
        auto copied = primary().copy_uids(uids, *label_folder->second.folder);
        // A missing-folder answer gets one more attempt after the folders are listed again. The
        // listing's result is not used, and its failure matters only if the session is lost; the
        // second copy decides the outcome.
        if (!copied && failure_reason_of(copied.error()) == FailureReason::FolderMissing) {
          log::event(log::Level::Info, kKeepTarget, "copy refused: listing folders again",
                     {{"answer", copied.error().answer()}});
          if (auto relisted = primary().list_folders(); !relisted) {
            if (auto loss = retry::session_loss(relisted.error())) return step_lost(*loss);
          }
          copied = primary().copy_uids(uids, *label_folder->second.folder);
        }
        if (copied) {
          report.label(shown(name)).applied += batch.size();
          // The batch is settled as a whole, while settled_count rises by one per batch.
          for (const auto* task : batch) label_settled.emplace(name, task->id);
          ++settled_count;
          // Without a UIDVALIDITY nothing is recorded, because prepare_labels looks the records up
          // by it. A failing index ends the step with an error, unlike a refused copy.
          if (records() && label_folder->second.uidvalidity) {
            std::vector<index::RestoredMessage> rows;
            for (const auto* task : batch) rows.push_back(index::RestoredMessage{task->id, std::nullopt});
            if (auto recorded = index.record_restored_many(request.account_id, name, *label_folder->second.uidvalidity,
                                                           rows, {}, "restore", *run_id, now());
                !recorded) {
              return std::unexpected(RestoreError(recorded.error()));
            }
          }
          continue;
        }
        // Checked before booking a failure: a batch cut off by a lost session stays unsettled and
        // can be tried again, whereas a refused one is booked as failed and the next batch
        // follows.
        if (auto loss = retry::session_loss(copied.error())) return step_lost(*loss);
        const FailureReason reason = failure_reason_of(copied.error());
        const std::string answer = copied.error().answer();
        log::event(log::Level::Warn, kKeepTarget, "copy refused: labels not added",
                   {{"count", batch.size()}, {"reason", restore::name(reason)}, {"answer", answer}});
        labels_failed(*this, {{name, batch}}, reason, answer);
      }
    }
  }
  return step_done();
}

}  // namespace tolm::restore
