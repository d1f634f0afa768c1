// Checking restore requests and the planner's helpers: source folders of a
// whole account or of chosen messages, the default restore folder name, and
// the run_restores row.
#include "jobs/restore/restore_request.h"

#include <date/date.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <set>

namespace tolm::restore {
namespace {

// The next code point of UTF-8 text; invalid bytes read as themselves.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  // The cast matters because plain char may be signed: a byte such as 0xC3 would then turn
  // negative and the shifts below would misjudge it.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  // The high bits of the lead byte give the length: 0xC3 >> 5 is 0x6, so two bytes; 0xE2 >> 4 is
  // 0xE, so three. A stray continuation byte such as 0x80 matches no pattern and counts as one.
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  // A sequence cut short by the end of the text falls back to one byte, which keeps the loop below
  // inside the view.
  if (pos + length > text.size()) length = 1;
  char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t i = 1; i < length; ++i) {
    // On a bad continuation byte only the lead is consumed, and the next call starts at the byte
    // after it. Good bytes add six bits each: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
    if ((byte(pos + i) & 0xC0) != 0x80) {
      length = 1;
      c = lead;
      break;
    }
    c = (c << 6) | (byte(pos + i) & 0x3F);
  }
  pos += length;
  return c;
}

// Covers spaces beyond ASCII too, such as the no-break space 0xA0 and the ideographic space
// 0x3000, so a name padded with those is also refused.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool valid_destination_name(std::string_view name) {
  // Has to come first: front() and back() below need at least one code point.
  if (name.empty()) return false;
  std::vector<char32_t> points;
  for (std::size_t pos = 0; pos < name.size();) points.push_back(next_code_point(name, pos));
  // Spaces inside the name are fine; only the two ends are checked, by code point and not by byte,
  // since most of these spaces take several bytes in UTF-8.
  if (is_white_space(points.front()) || is_white_space(points.back())) return false;
  for (char32_t c : points) {
    if (is_control(c)) return false;
  }
  return true;
}

}  // namespace

// A two-way choice: a third enumerator would read as "all" here until it gets its own word. The
// same holds for the layouts below.
std::string_view word(Selection selection) { return selection == Selection::Missing ? "missing" : "all"; }
std::string_view word(Layout layout) { return layout == Layout::KeepFolders ? "keep_folders" : "single_folder"; }

index::Time now() { return std::chrono::system_clock::now(); }

std::expected<AllFolders, index::IndexError> all_folders(const index::Index& index, std::int64_t account_id,
                                                          bool include_trash, bool include_junk) {
  auto ids = index.folders_with_messages(account_id);
  if (!ids) return std::unexpected(ids.error());
  AllFolders out;
  for (std::int64_t id : *ids) {
    auto folder = index.folder(id);
    if (!folder) return std::unexpected(folder.error());
    const auto& role = folder->special_use;
    // A folder without a role compares unequal to both words and is kept, as is one with another
    // role such as sent.
    const bool kept = (role == "trash") ? include_trash : (role == "junk") ? include_junk : true;
    if (kept) {
      out.folder_ids.push_back(id);
    } else {
      out.left_out.emplace_back(folder->remote_name, role);
    }
  }
  return out;
}

std::expected<std::vector<std::int64_t>, RestoreError> folders_of_messages(
    const index::Index& index, std::int64_t account_id, const std::vector<std::int64_t>& message_ids) {
  if (message_ids.empty()) return std::unexpected(RestoreError::of(RestoreError::Kind::NoMessages));
  // Repeated ids count towards the limit, because they are folded only further down.
  if (message_ids.size() > kMaxRestoreMessages) return std::unexpected(RestoreError::of(RestoreError::Kind::TooMany));
  auto homes = index.restore_homes(account_id, message_ids);
  if (!homes) return std::unexpected(RestoreError(homes.error()));
  const std::set<std::int64_t> distinct(message_ids.begin(), message_ids.end());
  // Comparing with the distinct ids lets a caller repeat one. For {7, 7, 9} two homes are
  // expected; if 9 has none, only one comes back and the whole request is refused instead of
  // quietly losing a message.
  if (distinct.size() != homes->size()) {
    return std::unexpected(RestoreError(index::IndexError::not_found("backed-up message of this account")));
  }
  std::vector<std::int64_t> folders;
  std::set<std::int64_t> seen;
  for (const auto& [message, folder] : *homes) {
    // insert().second is true only the first time a folder is seen; the vector keeps the order,
    // which the set would lose.
    if (seen.insert(folder).second) folders.push_back(folder);
  }
  return folders;
}

std::string default_destination(index::Time now) {
  // The day changes at midnight UTC, so in the evening west of Greenwich the name can already
  // carry tomorrow's date.
  return "Restaurado Tolm " + date::format("%Y-%m-%d", date::floor<date::days>(now));
}

std::expected<void, RestoreError> validate(const index::Index& index, const RestoreRequest& request) {
  if (request.folder_ids.empty()) return std::unexpected(RestoreError::of(RestoreError::Kind::NoSource));
  // An absent list means a restore by folder; a list that is present but empty is an error, not a
  // request for everything.
  if (request.message_ids) {
    if (request.message_ids->empty()) return std::unexpected(RestoreError::of(RestoreError::Kind::NoMessages));
    if (request.message_ids->size() > kMaxRestoreMessages) {
      return std::unexpected(RestoreError::of(RestoreError::Kind::TooMany));
    }
  }
  if (!valid_destination_name(request.to_folder)) {
    return std::unexpected(RestoreError::of(RestoreError::Kind::BadDestination));
  }
  // One unknown folder, or one of another account, refuses the whole request. These lookups come
  // last, after the checks that need no index.
  for (std::int64_t id : request.folder_ids) {
    auto folder = index.folder(id);
    if (!folder) return std::unexpected(RestoreError(folder.error()));
    if (folder->account_id != request.account_id) {
      return std::unexpected(RestoreError(index::IndexError::not_found("folder of this account")));
    }
  }
  return {};
}

std::string scope_text(const RestoreRequest& request) {
  // Written by hand: the three keys must stay in this order.
  const std::string messages = request.message_ids ? std::to_string(request.message_ids->size()) : "null";
  // dump() supplies the quotes and escapes, so the month can go into the text as it is.
  const std::string month = request.month ? nlohmann::json(*request.month).dump() : "null";
  // Doubled braces print as single ones. Two folders, no message list and no month give
  // {"folders":2,"messages":null,"month":null}.
  return fmt::format(R"({{"folders":{},"messages":{},"month":{}}})", request.folder_ids.size(), messages, month);
}

std::expected<void, index::IndexError> record_restore(index::Index& index, std::int64_t run_id,
                                                      const RestoreRequest& request,
                                                      const std::optional<RestoreRecord>& record) {
  const std::int64_t dest_account =
      record && record->dest_account_id ? *record->dest_account_id : request.account_id;
  std::optional<std::string> label;
  // A failed lookup is tolerated: the row is still written, only without a label.
  if (auto account = index.account(dest_account)) label = account->label;
  index::NewRunRestore row;
  row.run_id = run_id;
  row.source_account_id = request.account_id;
  // The label decides: without it source_sink stays unset and source_sink_id is ignored.
  if (record && record->source_sink_label) {
    row.source_sink = index::SourceSink{record->source_sink_id, *record->source_sink_label};
  }
  row.dest_account_id = dest_account;
  row.dest_account_label = std::move(label);
  row.to_folder = request.to_folder;
  row.layout = std::string(word(request.layout));
  row.selection = std::string(word(request.selection));
  row.scope = scope_text(request);
  return index.record_run_restore(row);
}

}  // namespace tolm::restore
