// JSON form of the import report.
#include "jobs/importer/import_report.h"

#include <nlohmann/json.hpp>

namespace tolm::importer {

// Converts import results to ordered JSON, with the enum words that stand for reasons and formats.
// The run's report is built from the two smaller converters, one for a file and one for a refused
// entry, and its members keep the order in which they are assigned. word(Format) also supplies the
// format written into checkpoints, so changing a word there affects whether a stored checkpoint is
// read back with its format.
std::string_view word(Reason reason) {
  switch (reason) {
    case Reason::Empty:
      return "empty";
    case Reason::NotAMessage:
      return "not_a_message";
    case Reason::Truncated:
      return "truncated";
    case Reason::TooLarge:
      return "too_large";
    case Reason::BadDate:
      return "bad_date";
  }
  return "empty";
}

std::string_view word(Format format) {
  switch (format) {
    case Format::Takeout:
      return "takeout";
    case Format::Plain:
      return "plain";
    case Format::Auto:
      return "auto";
  }
  return "auto";
}

nlohmann::ordered_json to_json(const FileReport& file) {
  nlohmann::ordered_json out;
  out["folder"] = file.folder;
  // A default-constructed ordered_json is null, so a file whose format was not decided, for
  // example one skipped as already imported, gives null here.
  out["format"] = file.format ? nlohmann::ordered_json(std::string(word(*file.format))) : nlohmann::ordered_json();
  out["already_imported"] = file.already_imported;
  out["complete"] = file.complete;
  out["messages"] = file.messages;
  out["imported"] = file.imported;
  out["duplicates"] = file.duplicates;
  out["unparseable"] = file.unparseable;
  out["preamble"] = file.preamble;
  out["error"] = file.error ? nlohmann::ordered_json(*file.error) : nlohmann::ordered_json();
  return out;
}

nlohmann::ordered_json to_json(const Unparseable& entry) {
  nlohmann::ordered_json out;
  out["file"] = entry.file;
  out["offset"] = entry.offset;
  out["reason"] = std::string(word(entry.reason));
  return out;
}

nlohmann::ordered_json to_json(const ImportReport& report) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& file : report.files) files.push_back(to_json(file));
  // Starting from object() gives {} when nothing was refused, where a default value would give
  // null. The map iterates in enumerator order and ordered_json keeps it, so "empty" comes before
  // "truncated" whichever occurred first.
  nlohmann::ordered_json by_reason = nlohmann::ordered_json::object();
  for (const auto& [reason, count] : report.unparseable_by_reason) by_reason[std::string(word(reason))] = count;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& entry : report.unparseable_list) list.push_back(to_json(entry));

  nlohmann::ordered_json out;
  out["run_id"] = report.run_id;
  out["account_id"] = report.account_id;
  out["status"] = std::string(index::word(report.status));
  out["files"] = std::move(files);
  out["messages"] = report.messages;
  out["imported"] = report.imported;
  out["duplicates"] = report.duplicates;
  out["updated"] = report.updated;
  out["locations_added"] = report.locations_added;
  out["undated"] = report.undated;
  out["unparseable"] = report.unparseable;
  out["unparseable_by_reason"] = std::move(by_reason);
  out["unparseable_list"] = std::move(list);
  out["bytes_read"] = report.bytes_read;
  out["cancelled"] = report.cancelled;
  out["metadata_backfilled"] = report.metadata_backfilled;
  return out;
}

}  // namespace tolm::importer
