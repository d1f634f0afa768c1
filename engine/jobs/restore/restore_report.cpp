// The restore report: sums, status, failure groups, reasons of server errors
// and the JSON form.
#include "jobs/restore/restore_report.h"

#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "sources/imap/imap_error.h"

namespace tolm::restore {

// Turns server errors into failure reasons, collects failures in groups and adds up the per-folder
// and per-label entries for the status and the JSON text. A caller gets a reason from
// failure_reason_of and files message ids under it with note_failure; the sums are worked out from
// the entries at each call, so they cannot drift from them. The destinations are the exception:
// summarize computes them once, and to_json writes them as they stand, so it has to run after the
// last count changes and before to_json.
std::string_view name(FailureReason reason) {
  switch (reason) {
    case FailureReason::ServerRejected: return "server_rejected";
    case FailureReason::FolderMissing: return "folder_missing";
    case FailureReason::TooLarge: return "too_large";
    case FailureReason::InvalidMessage: return "invalid_message";
    case FailureReason::NotAllowed: return "not_allowed";
    case FailureReason::Quota: return "quota";
    case FailureReason::Throttled: return "throttled";
    case FailureReason::ConnectionLost: return "connection_lost";
    case FailureReason::UnreadableCopy: return "unreadable_copy";
    case FailureReason::NotInDestination: return "not_in_destination";
    case FailureReason::FolderUnusable: return "folder_unusable";
  }
  return "server_rejected";
}

std::string_view report_word(retry::Interruption interruption) {
  switch (interruption) {
    case retry::Interruption::Connection:
    // An unreachable server and a dropped connection share one word, so the JSON does not tell
    // them apart.
    case retry::Interruption::Unreachable: return "connection";
    case retry::Interruption::Throttled: return "throttled";
    case retry::Interruption::Quota: return "quota";
    case retry::Interruption::LoginRejected: return "login_rejected";
  }
  return "connection";
}

FailureReason failure_reason_of(const imap::SourceError& error) {
  using Kind = imap::SourceError::Kind;
  const imap::Refusal* refusal = error.refusal();
  // Without a refusal there is no response code or hint to look at, and the class of the error
  // alone decides.
  if (refusal == nullptr) {
    switch (error.kind()) {
      case Kind::Connection: return FailureReason::ConnectionLost;
      case Kind::Throttled: return FailureReason::Throttled;
      case Kind::Quota: return FailureReason::Quota;
      // FailureReason has no value for a rejected login. When it ends the restore, the report's
      // interruption still says "login_rejected".
      case Kind::LoginRejected: return FailureReason::ConnectionLost;
      case Kind::UidValidityChanged:
      case Kind::Unsupported:
      case Kind::Command: return FailureReason::ServerRejected;
    }
    return FailureReason::ServerRejected;
  }
  // Codes are compared exactly, in upper case. One that is not listed falls through to the hint,
  // so an unknown code with the hint "too_large" still gives TooLarge.
  if (refusal->code) {
    const std::string& code = *refusal->code;
    if (code == "PARSE" || code == "CANNOT" || code == "BADCHARSET") return FailureReason::InvalidMessage;
    if (code == "TOOBIG") return FailureReason::TooLarge;
    if (code == "NOPERM" || code == "READ-ONLY") return FailureReason::NotAllowed;
    if (code == "TRYCREATE" || code == "NONEXISTENT") return FailureReason::FolderMissing;
    if (code == "OVERQUOTA") return FailureReason::Quota;
  }
  if (refusal->hint) {
    const std::string& hint = *refusal->hint;
    if (hint == "folder_missing") return FailureReason::FolderMissing;
    if (hint == "too_large") return FailureReason::TooLarge;
    if (hint == "quota") return FailureReason::Quota;
    if (hint == "invalid") return FailureReason::InvalidMessage;
    if (hint == "not_allowed") return FailureReason::NotAllowed;
  }
  // BAD is IMAP's answer to a command the server could not accept as written, so the message is
  // taken to be at fault; a plain NO stays a general refusal.
  return refusal->bad ? FailureReason::InvalidMessage : FailureReason::ServerRejected;
}

namespace {

// The field is a pointer to member, which lets one template add up folders and labels alike; an
// empty list gives 0.
template <class Entries, class Field>
std::uint64_t sum(const Entries& entries, Field field) {
  std::uint64_t total = 0;
  for (const auto& entry : entries) total += entry.*field;
  return total;
}

}  // namespace

std::uint64_t RestoreReport::planned() const { return sum(folders, &FolderRestore::planned); }
std::uint64_t RestoreReport::still_on_server() const { return sum(folders, &FolderRestore::still_on_server); }
std::uint64_t RestoreReport::appended() const { return sum(folders, &FolderRestore::appended); }
std::uint64_t RestoreReport::already_present() const { return sum(folders, &FolderRestore::already_present); }
std::uint64_t RestoreReport::labels_applied() const { return sum(labels, &LabelRestore::applied); }
std::uint64_t RestoreReport::failed() const {
  // Labels have no planned count, so this sum is not bounded by planned().
  return sum(folders, &FolderRestore::failed) + sum(labels, &LabelRestore::failed);
}

index::RunStatus RestoreReport::status() const {
  if (aborted) {
    // Giving up over the quota counts as Partial, even with nothing appended. Any other abort is
    // Failed however many messages got through, and so is one without an interruption set.
    return interruption == retry::Interruption::Quota ? index::RunStatus::Partial : index::RunStatus::Failed;
  }
  // In a restore that ran to its end, a single failed message or label is enough for Partial.
  return failed() > 0 ? index::RunStatus::Partial : index::RunStatus::Ok;
}

void RestoreReport::summarize() {
  std::map<std::string, DestinationCount> by_name;
  const auto entry = [&](const std::string& destination) -> DestinationCount& {
    // operator[] creates a zero count on first use, so folders and labels with the same
    // destination name share one entry: two folders that appended 3 and 4 messages to "Archive"
    // give added 7.
    auto& count = by_name[destination];
    count.destination = destination;
    return count;
  };
  for (const auto& folder : folders) {
    auto& count = entry(folder.destination);
    count.added += folder.appended;
    count.already_present += folder.already_present;
    count.failed += folder.failed;
  }
  for (const auto& label : labels) {
    auto& count = entry(label.destination);
    count.labels_applied += label.applied;
    // Messages and labels found in place go into the same number here; only what was newly done is
    // kept apart, as added and labels_applied.
    count.already_present += label.already_present;
    count.failed += label.failed;
  }
  // Cleared first, so that a second call replaces the earlier result instead of doubling it.
  destinations.clear();
  for (auto& [name, count] : by_name) destinations.push_back(std::move(count));
}

// The reference points into the labels vector. A later call that appends a new label may move the
// entries, so it must not be held across calls.
LabelRestore& RestoreReport::label(std::string_view destination) {
  for (auto& entry : labels) {
    if (entry.destination == destination) return entry;
  }
  LabelRestore fresh;
  fresh.destination = std::string(destination);
  labels.push_back(std::move(fresh));
  return labels.back();
}

void RestoreReport::note_failure(FailureReason reason, const std::optional<std::string>& answer,
                                 const std::vector<std::int64_t>& message_ids) {
  // The answer is part of the key: the same reason with two different server texts makes two
  // groups, and an absent answer is not the same as an empty one.
  auto group = std::find_if(failures.begin(), failures.end(),
                            [&](const FailureGroup& g) { return g.reason == reason && g.answer == answer; });
  // The group is created before the ids are looked at, so an empty id list still leaves a group
  // with count 0, as when a destination fails with no message left open.
  if (group == failures.end()) {
    FailureGroup fresh;
    fresh.reason = reason;
    fresh.answer = answer;
    failures.push_back(std::move(fresh));
    // push_back may move the vector's storage and make the old iterator invalid, so it is taken
    // anew.
    group = std::prev(failures.end());
  }
  for (std::int64_t id : message_ids) {
    // The count covers every message while the ids stop at the limit: 1500 failures give count
    // 1500 and the first 1000 ids.
    ++group->count;
    if (group->message_ids.size() < kFailureIdsKept) group->message_ids.push_back(id);
  }
}

std::string to_json(const RestoreReport& report) {
  using nlohmann::json;
  // An absent text becomes null rather than an empty string, so a reader can tell the two apart.
  const auto optional_text = [](const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); };
  // Made an array explicitly: a default json value is null, and a report without folders would
  // otherwise show null instead of []. The lists below do the same.
  json folders = json::array();
  for (const auto& f : report.folders) {
    // A braced list of name and value pairs is read by the library as an object, so each push adds
    // one object.
    folders.push_back({{"folder_id", f.folder_id},
                       {"source", f.source},
                       {"destination", f.destination},
                       {"planned", f.planned},
                       {"still_on_server", f.still_on_server},
                       {"appended", f.appended},
                       {"already_present", f.already_present},
                       {"failed", f.failed},
                       {"flags_dropped", f.flags_dropped},
                       {"line_ends_normalised", f.line_ends_normalised}});
  }
  json labels = json::array();
  for (const auto& l : report.labels) {
    labels.push_back({{"destination", l.destination},
                      {"applied", l.applied},
                      {"already_present", l.already_present},
                      {"failed", l.failed}});
  }
  json destinations = json::array();
  for (const auto& d : report.destinations) {
    destinations.push_back({{"destination", d.destination},
                            {"added", d.added},
                            {"labels_applied", d.labels_applied},
                            {"already_present", d.already_present},
                            {"failed", d.failed}});
  }
  json failures = json::array();
  for (const auto& g : report.failures) {
    failures.push_back({{"reason", std::string(name(g.reason))},
                        {"answer", optional_text(g.answer)},
                        {"count", g.count},
                        {"message_ids", g.message_ids}});
  }
  // The lists are moved in and must not be used after this.
  json out = {
      {"run_id", report.run_id ? json(*report.run_id) : json(nullptr)},
      {"dry_run", report.dry_run},
      {"to_folder", report.to_folder},
      {"selection", std::string(word(report.selection))},
      {"layout", std::string(word(report.layout))},
      {"folders", std::move(folders)},
      {"labels", std::move(labels)},
      {"destinations", std::move(destinations)},
      {"bytes_appended", report.bytes_appended},
      {"aborted", report.aborted},
      {"interruption", report.interruption ? json(std::string(report_word(*report.interruption))) : json(nullptr)},
      {"reconnects", report.reconnects},
      {"failures", std::move(failures)},
      {"refused_but_stored", report.refused_but_stored},
      {"accepted_on_retry", report.accepted_on_retry},
      // The run's closing status, so that whoever reads the job's result
      // learns first that messages were refused ("partial").
      {"status", std::string(index::word(report.status()))},
  };
  // -1 asks for text without line breaks, and false keeps UTF-8 characters unescaped. With
  // replace, invalid UTF-8, as a server answer or folder name may contain, becomes the replacement
  // character; the default handler would throw and lose the whole report.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tolm::restore
