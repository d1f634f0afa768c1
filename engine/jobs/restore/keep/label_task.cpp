// Stored Gmail labels → destination folder names.
#include "jobs/restore/keep/label_task.h"

#include <algorithm>

#include "core/text/controls.h"

namespace tolm::restore::keep {
namespace {

// Translates stored Gmail labels into folder names and star or important marks, and lists the
// folders a task touches. Case is folded for ASCII letters only, which is enough to compare system
// label names.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::vector<std::string> LabelTask::all() const {
  std::vector<std::string> out;
  out.reserve(others.size() + 2);
  out.push_back(first);
  out.insert(out.end(), others.begin(), others.end());
  if (important) out.push_back(*important);
  return out;
}

MappedLabels map_labels(const std::vector<std::string>& stored, const SystemLabelNames& names) {
  MappedLabels out;
  for (const std::string& label : stored) {
    std::string_view name = label;
    // A leading backslash marks a system label. Those without a folder name of their own leave the
    // loop by continue, so \Starred sets its mark but adds no label.
    if (!label.empty() && label.front() == '\\') {
      const std::string system = ascii_lower(std::string_view(label).substr(1));
      if (system == "inbox") {
        name = names.inbox;
      } else if (system == "sent") {
        name = names.sent;
      } else if (system == "draft" || system == "drafts") {
        name = names.drafts;
      } else {
        if (system == "starred") out.starred = true;
        if (system == "important") out.important = true;
        continue;
      }
    }
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    // Outer slashes are gone by now: "/Work/" has become "Work" and "//" is empty and dropped.
    // Inner slashes stay as level separators. Comparing after the trim makes "/Work/" and "Work"
    // one label.
    if (name.empty() || text::has_control_character(name)) continue;
    if (std::find(out.labels.begin(), out.labels.end(), name) == out.labels.end()) out.labels.emplace_back(name);
  }
  return out;
}

}  // namespace tolm::restore::keep
