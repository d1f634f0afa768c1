// Destination manifests: building one from the index, its exact JSON text in
// both directions, and writing the run's two manifest objects.
#include "jobs/upload/manifest.h"

#include <fmt/format.h>

#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/keys/key_set.h"
#include "core/store/sha256.h"
#include "core/version.h"

namespace tolm::upload {
namespace {

using Json = nlohmann::ordered_json;

// Describes what a destination holds as a manifest, turns that into JSON and back, and stores it
// there. write_manifest has manifest_of build the manifest from the index rows of the objects
// already recorded, serializes it once and puts the same bytes under two keys, the dated one
// first. The files of the run must therefore be recorded before it is called, or they are not
// listed. from_json is the strict counterpart of to_json: one unreadable or repeated member
// rejects the whole text. Path and month helpers decide where a file is listed and whether it is
// closed.
constexpr std::string_view kProgramName = "Tolm Doze Zidivi";

// Has to give the very key under which the file was recorded; otherwise manifest_of finds no row
// and leaves the file out.
std::string object_key(std::string_view prefix, std::string_view store_path, bool encrypted) {
  std::string key(prefix);
  key += store_path;
  if (encrypted) key += ".age";
  return key;
}

// floor rounds toward the past, so a time before 1970 also falls on the right day.
std::chrono::year_month_day utc_day(index::Time time) {
  return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(time)};
}

// created_at is left out when unknown, never written as null, because optional_text accepts a
// missing member but not null.
Json recipient_json(const Recipient& recipient) {
  Json out = Json::object();
  out["role"] = recipient.role;
  out["recipient"] = recipient.recipient;
  if (recipient.created_at) out["created_at"] = *recipient.created_at;
  return out;
}

// Members appear in the order they are assigned, since ordered_json keeps it. The two plain_
// members are written only when set, which manifest_of does for encrypted destinations.
Json file_json(const ManifestFile& file) {
  Json out = Json::object();
  out["path"] = file.path;
  out["sha256"] = file.sha256;
  out["size"] = file.size;
  out["messages"] = file.messages;
  out["closed"] = file.closed;
  if (file.plain_sha256) out["plain_sha256"] = *file.plain_sha256;
  if (file.plain_size) out["plain_size"] = *file.plain_size;
  return out;
}

// remote_name has three states: left out (outer optional empty), null (inner optional empty) and a
// text. read_folder restores the same three.
Json folder_json(const ManifestFolder& folder) {
  Json out = Json::object();
  out["slug"] = folder.slug;
  if (folder.remote_name) {
    out["remote_name"] = *folder.remote_name ? Json(**folder.remote_name) : Json(nullptr);
  }
  Json files = Json::array();
  for (const auto& file : folder.files) files.push_back(file_json(file));
  out["files"] = std::move(files);
  return out;
}

Json account_json(const ManifestAccount& account) {
  Json out = Json::object();
  out["slug"] = account.slug;
  out["provider"] = account.provider;
  Json folders = Json::array();
  for (const auto& folder : account.folders) folders.push_back(folder_json(folder));
  out["folders"] = std::move(folders);
  // Written only when true; without the member, read_account leaves the field at its initial
  // value.
  if (account.uploads_stopped) out["uploads_stopped"] = true;
  return out;
}

// --- Reading back -------------------------------------------------------
//
// The readers below return nothing on the first member that is missing or of
// the wrong JSON type; members they do not ask for are ignored.

struct Unreadable {};
// The error carries no detail, because from_json reduces any failure to an empty result.
template <class T>
using Read = std::expected<T, Unreadable>;

// The pointer refers into `object`, so the parsed JSON must outlive it. A value that is not an
// object has no members to find and ends here as unreadable too.
Read<const Json*> member(const Json& object, std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::unexpected(Unreadable{});
  return &*it;
}

Read<std::string> text_member(const Json& object, std::string_view name) {
  auto value = member(object, name);
  if (!value || !(*value)->is_string()) return std::unexpected(Unreadable{});
  return (*value)->get<std::string>();
}

// The parser stores whole numbers from 0 up as unsigned, so 5 is accepted while -1, 5.0 and "5"
// are refused.
Read<std::uint64_t> number_member(const Json& object, std::string_view name) {
  auto value = member(object, name);
  if (!value || !(*value)->is_number_unsigned()) return std::unexpected(Unreadable{});
  return (*value)->get<std::uint64_t>();
}

Read<bool> bool_member(const Json& object, std::string_view name) {
  auto value = member(object, name);
  if (!value || !(*value)->is_boolean()) return std::unexpected(Unreadable{});
  return (*value)->get<bool>();
}

// Missing is fine and gives an empty optional; present with another type, null included, is an
// error. Callers thus check two levels: whether reading worked, then whether there is a value.
Read<std::optional<std::string>> optional_text(const Json& object, std::string_view name) {
  if (!object.contains(name)) return std::optional<std::string>{};
  auto value = text_member(object, name);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

Read<std::optional<std::uint64_t>> optional_number(const Json& object, std::string_view name) {
  if (!object.contains(name)) return std::optional<std::uint64_t>{};
  auto value = number_member(object, name);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::uint64_t>(*value);
}

Read<const Json*> array_member(const Json& object, std::string_view name) {
  auto value = member(object, name);
  if (!value || !(*value)->is_array()) return std::unexpected(Unreadable{});
  return *value;
}

// Applies `reader` to each element and keeps their order. The first element that is not an object
// or that the reader refuses fails the whole list; an empty array gives an empty vector.
template <class T, class Reader>
Read<std::vector<T>> read_list(const Json& array, Reader reader) {
  std::vector<T> out;
  for (const auto& item : array) {
    if (!item.is_object()) return std::unexpected(Unreadable{});
    auto value = reader(item);
    if (!value) return std::unexpected(value.error());
    out.push_back(std::move(*value));
  }
  return out;
}

Read<Recipient> read_recipient(const Json& json) {
  Recipient out;
  auto role = text_member(json, "role");
  auto recipient = text_member(json, "recipient");
  auto created_at = optional_text(json, "created_at");
  // The members are all fetched first and checked together, so nothing is dereferenced before it
  // is known to be readable. The readers below follow the same pattern.
  if (!role || !recipient || !created_at) return std::unexpected(Unreadable{});
  out.role = std::move(*role);
  out.recipient = std::move(*recipient);
  out.created_at = std::move(*created_at);
  return out;
}

Read<Encryption> read_encryption(const Json& json) {
  Encryption out;
  auto kind = text_member(json, "kind");
  auto suffix = text_member(json, "suffix");
  auto recipients = array_member(json, "recipients");
  if (!kind || !suffix || !recipients) return std::unexpected(Unreadable{});
  auto list = read_list<Recipient>(**recipients, read_recipient);
  if (!list) return std::unexpected(list.error());
  out.kind = std::move(*kind);
  out.suffix = std::move(*suffix);
  out.recipients = std::move(*list);
  return out;
}

Read<ManifestFile> read_file(const Json& json) {
  ManifestFile out;
  auto path = text_member(json, "path");
  auto sha256 = text_member(json, "sha256");
  auto size = number_member(json, "size");
  auto messages = number_member(json, "messages");
  auto closed = bool_member(json, "closed");
  auto plain_sha256 = optional_text(json, "plain_sha256");
  auto plain_size = optional_number(json, "plain_size");
  if (!path || !sha256 || !size || !messages || !closed || !plain_sha256 || !plain_size) {
    return std::unexpected(Unreadable{});
  }
  out.path = std::move(*path);
  out.sha256 = std::move(*sha256);
  out.size = *size;
  out.messages = *messages;
  out.closed = *closed;
  out.plain_sha256 = std::move(*plain_sha256);
  out.plain_size = *plain_size;
  return out;
}

// Unlike the plain optional members, remote_name may be null, so it is looked up by hand instead
// of through optional_text.
Read<ManifestFolder> read_folder(const Json& json) {
  ManifestFolder out;
  auto slug = text_member(json, "slug");
  auto files = array_member(json, "files");
  if (!slug || !files) return std::unexpected(Unreadable{});
  const auto remote = json.find("remote_name");
  if (remote != json.end()) {
    if (remote->is_null()) {
      // Sets the outer optional to hold an empty inner one, meaning null. Assigning std::nullopt
      // would clear the outer one and turn null into a missing member.
      out.remote_name = std::optional<std::string>{};
    } else if (remote->is_string()) {
      out.remote_name = std::optional<std::string>(remote->get<std::string>());
    } else {
      return std::unexpected(Unreadable{});
    }
  }
  auto list = read_list<ManifestFile>(**files, read_file);
  if (!list) return std::unexpected(list.error());
  out.slug = std::move(*slug);
  out.files = std::move(*list);
  return out;
}

Read<ManifestAccount> read_account(const Json& json) {
  ManifestAccount out;
  auto slug = text_member(json, "slug");
  auto provider = text_member(json, "provider");
  auto folders = array_member(json, "folders");
  if (!slug || !provider || !folders) return std::unexpected(Unreadable{});
  if (json.contains("uploads_stopped")) {
    auto stopped = bool_member(json, "uploads_stopped");
    if (!stopped) return std::unexpected(stopped.error());
    out.uploads_stopped = *stopped;
  }
  auto list = read_list<ManifestFolder>(**folders, read_folder);
  if (!list) return std::unexpected(list.error());
  out.slug = std::move(*slug);
  out.provider = std::move(*provider);
  out.folders = std::move(*list);
  return out;
}

// format and format_version are carried over without being compared with an expected value, so a
// caller that depends on them has to look at them itself.
Read<Manifest> read_manifest(const Json& json) {
  if (!json.is_object()) return std::unexpected(Unreadable{});
  Manifest out;
  auto format = text_member(json, "format");
  auto version = number_member(json, "format_version");
  auto created = text_member(json, "created_by");
  auto run_at = text_member(json, "run_at");
  auto accounts = array_member(json, "accounts");
  if (!format || !version || !created || !run_at || !accounts) return std::unexpected(Unreadable{});
  // Checked before the narrowing cast below, which would turn 4294967296 into 0.
  if (*version > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(Unreadable{});
  // Missing and null both mean no encryption; to_json writes null.
  const auto encryption = json.find("encryption");
  if (encryption != json.end() && !encryption->is_null()) {
    if (!encryption->is_object()) return std::unexpected(Unreadable{});
    auto value = read_encryption(*encryption);
    if (!value) return std::unexpected(value.error());
    out.encryption = std::move(*value);
  }
  auto list = read_list<ManifestAccount>(**accounts, read_account);
  if (!list) return std::unexpected(list.error());
  out.format = std::move(*format);
  out.format_version = static_cast<std::uint32_t>(*version);
  out.created_by = std::move(*created);
  out.run_at = std::move(*run_at);
  out.accounts = std::move(*list);
  return out;
}

// nlohmann keeps the last of two equal member names; a manifest that names a
// member twice is ambiguous, so the parse callback refuses it.
class DuplicateGuard {
 public:
  // Called by the parser for each event. Only the innermost open object's names are compared, so
  // {"a":{"x":1},"b":{"x":2}} passes while {"x":1,"x":2} sets the flag. Returning true keeps the
  // value; the verdict is read through duplicate() after the parse.
  bool operator()(int /*depth*/, nlohmann::json::parse_event_t event, Json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) {
      names_.emplace_back();
    } else if (event == Event::object_end) {
      if (!names_.empty()) names_.pop_back();
    } else if (event == Event::key && !names_.empty()) {
      if (!names_.back().insert(parsed.get<std::string>()).second) duplicate_ = true;
    }
    return true;
  }
  bool duplicate() const { return duplicate_; }

 private:
  // A stack with one set of names per object that is open at the moment, innermost last.
  std::vector<std::unordered_set<std::string>> names_;
  // Never goes back to false, so a guard serves a single parse.
  bool duplicate_ = false;
};

}  // namespace

// Equal manifests give the same text, because member order is fixed and lists keep the order they
// have in memory. write_manifest hashes exactly these bytes.
std::string Manifest::to_json() const {
  Json out = Json::object();
  out["format"] = format;
  out["format_version"] = format_version;
  out["created_by"] = created_by;
  out["run_at"] = run_at;
  if (encryption) {
    Json value = Json::object();
    value["kind"] = encryption->kind;
    value["suffix"] = encryption->suffix;
    Json recipients = Json::array();
    for (const auto& recipient : encryption->recipients) recipients.push_back(recipient_json(recipient));
    value["recipients"] = std::move(recipients);
    out["encryption"] = std::move(value);
  } else {
    // Written out as null, so that a plain destination can be told from a text that says nothing
    // about encryption.
    out["encryption"] = nullptr;
  }
  Json list = Json::array();
  for (const auto& account : accounts) list.push_back(account_json(account));
  out["accounts"] = std::move(list);
  // Folder names come from the server; a byte that is not UTF-8 is replaced
  // rather than failing the whole manifest.
  std::string text = out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  // The closing newline belongs to the text and so counts in the digest and size; the parser skips
  // it as white space.
  text += '\n';
  return text;
}

std::optional<Manifest> Manifest::from_json(std::string_view text) {
  DuplicateGuard guard;
  // The parser takes its callback by value, hence the lambda that refers to `guard`: passed
  // directly, a copy would collect the names and the flag read below would stay false. The last
  // argument turns exceptions off, so a syntax error shows up as a discarded value.
  Json parsed = Json::parse(
      text, [&guard](int depth, nlohmann::json::parse_event_t event, Json& value) { return guard(depth, event, value); },
      false);
  if (parsed.is_discarded() || guard.duplicate()) return std::nullopt;
  auto manifest = read_manifest(parsed);
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

std::string created_by() { return fmt::format("{} {} (Linux)", kProgramName, kProgramVersion); }

// "accounts/work/folders/inbox/2024-05.mbox" gives "work", "inbox" and "2024-05.mbox". An empty
// account, folder or rest gives nothing; the rest may hold more slashes. The three parts are views
// into `path` and are valid only as long as its text is.
std::optional<StorePath> split_store_path(std::string_view path) {
  constexpr std::string_view kAccounts = "accounts/";
  constexpr std::string_view kFolders = "/folders/";
  if (!path.starts_with(kAccounts)) return std::nullopt;
  const std::string_view after = path.substr(kAccounts.size());
  const auto account_end = after.find('/');
  if (account_end == std::string_view::npos || account_end == 0) return std::nullopt;
  const std::string_view account = after.substr(0, account_end);
  // Keeps the slash after the account, which is the first character of "/folders/".
  const std::string_view tail = after.substr(account_end);
  if (!tail.starts_with(kFolders)) return std::nullopt;
  const std::string_view in_folders = tail.substr(kFolders.size());
  const auto folder_end = in_folders.find('/');
  if (folder_end == std::string_view::npos || folder_end == 0) return std::nullopt;
  const std::string_view rest = in_folders.substr(folder_end + 1);
  if (rest.empty()) return std::nullopt;
  return StorePath{account, in_folders.substr(0, folder_end), rest};
}

std::optional<MboxMonth> mbox_month(std::string_view path) {
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // "YYYY-MM.mbox": exactly twelve bytes.
  if (name.size() != 12 || name[4] != '-' || !name.ends_with(".mbox")) return std::nullopt;
  // Accepts decimal digits only, without sign or space. At most four are passed in, so the value
  // cannot overflow.
  auto digits = [](std::string_view text) -> std::optional<int> {
    int value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const auto year = digits(name.substr(0, 4));
  const auto month = digits(name.substr(5, 2));
  // The shape test above lets "2024-13.mbox" through; the month range stops it here.
  if (!year || !month || *month < 1 || *month > 12) return std::nullopt;
  return MboxMonth{*year, static_cast<unsigned>(*month)};
}

// A month is closed once the UTC month of `time` lies after it: "2024-05.mbox" is open on 31 May
// 2024 and closed from 1 June. A path that names no month is never closed.
bool is_closed(std::string_view path, index::Time time) {
  const auto month = mbox_month(path);
  if (!month) return false;
  const auto day = utc_day(time);
  const int year = static_cast<int>(day.year());
  const unsigned current = static_cast<unsigned>(day.month());
  // The month decides only within the same year; December 2023 is before January 2024 although 12
  // is greater than 1.
  return month->year < year || (month->year == year && month->month < current);
}

// Uses hyphens in the time as well, as in "2024-05-03T07-08-09Z", which keeps colons out of the
// object key. Fixed widths make the names sort by time. Fractions are dropped, so two runs within
// one second share a stamp.
std::string manifest_stamp(index::Time run_at) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(run_at);
  const auto days = std::chrono::floor<std::chrono::days>(seconds);
  const std::chrono::year_month_day date{days};
  const std::chrono::hh_mm_ss time{seconds - days};
  return fmt::format("{:04}-{:02}-{:02}T{:02}-{:02}-{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count());
}

std::string archived_manifest_key(std::string_view prefix, index::Time run_at) {
  return fmt::format("{}manifests/{}.json", prefix, manifest_stamp(run_at));
}

std::string manifest_key(std::string_view prefix) { return fmt::format("{}manifest.json", prefix); }

// Lists only files that have a recorded object at this destination, with the sizes and digests
// from those rows rather than from the disk. An index error ends the whole build, so no partial
// manifest is returned.
index::Result<Manifest> manifest_of(const index::Index& index, std::int64_t sink_id, std::string_view prefix,
                                    std::span<const std::string> store_files, const ManifestRun& run,
                                    const keys::SinkEncryption* encryption) {
  const bool encrypted = encryption != nullptr;
  auto accounts = index.accounts();
  if (!accounts) return std::unexpected(accounts.error());
  // Points into `accounts`, which must stay unchanged while the map is in use. Accounts without a
  // slug cannot match a path and are left out.
  std::unordered_map<std::string, const index::Account*> by_slug;
  for (const auto& account : *accounts) {
    if (account.slug) by_slug.emplace(*account.slug, &account);
  }

  // account slug → folder slug → files, both in byte order of the slug.
  std::map<std::string, std::map<std::string, std::vector<ManifestFile>>> tree;
  for (const auto& path : store_files) {
    const auto parts = split_store_path(path);
    // Store files outside the accounts/…/folders/… layout are passed over without an error.
    if (!parts) continue;
    auto row = index.latest_remote_object(sink_id, object_key(prefix, path, encrypted));
    if (!row) return std::unexpected(row.error());
    // Not recorded at this destination, so the manifest must not claim it is there.
    if (!*row) continue;
    const auto& object = **row;
    // Counted against the size that was uploaded, as the local file may have grown since.
    auto messages = index.messages_within(path, object.size);
    if (!messages) return std::unexpected(messages.error());
    ManifestFile file;
    file.path = std::string(parts->rest);
    if (encrypted) file.path += ".age";
    // sha256 and size describe the object as stored, so a download can be checked before
    // decryption. With 1000 plain bytes stored as 1200, size is 1200 and plain_size below is 1000.
    file.sha256 = store::sha256_hex(object.stored ? object.stored->sha256 : object.sha256);
    file.size = object.stored ? object.stored->size : object.size;
    file.messages = *messages;
    // Judged by the time of the run, not the current clock, so all files of a run are measured
    // against the same month.
    file.closed = is_closed(path, run.run_at);
    if (encrypted) {
      file.plain_sha256 = store::sha256_hex(object.sha256);
      file.plain_size = object.size;
    }
    // Missing map levels are created on the way. Within a folder the files keep the order of
    // `store_files`.
    tree[std::string(parts->account)][std::string(parts->folder)].push_back(std::move(file));
  }

  auto live = index.sink_live_accounts(sink_id);
  if (!live) return std::unexpected(live.error());
  // A set, since the lookup is repeated for each account in the tree.
  const std::set<std::int64_t> live_ids(live->begin(), live->end());

  Manifest manifest;
  manifest.created_by = run.created_by;
  manifest.run_at = index::format_time(run.run_at);
  if (encrypted) manifest.encryption = Encryption{"age", ".age", encryption->records};
  // Only accounts with at least one listed file are in the tree, so an account with nothing
  // uploaded does not appear.
  for (auto& [account_slug, folders] : tree) {
    ManifestAccount account;
    account.slug = account_slug;
    std::unordered_map<std::string, std::string> names;  // folder slug → name on the server
    const auto known = by_slug.find(account_slug);
    if (known != by_slug.end()) {
      account.provider = known->second->provider;
      // The account is known but no longer among the destination's live ones: its files stay
      // listed and are marked as stopped.
      account.uploads_stopped = !live_ids.contains(known->second->id);
      // The manifest goes up as plain JSON even where the files are encrypted, so the folder names
      // on the server are not put into it there.
      if (!encrypted) {
        auto rows = index.folders(known->second->id);
        if (!rows) return std::unexpected(rows.error());
        for (const auto& folder : *rows) {
          if (folder.slug) names.emplace(*folder.slug, folder.remote_name);
        }
      }
    } else {
      // The index has no account with this slug any more, yet its files are still at the
      // destination and have to be listed.
      account.provider = "unknown";
      account.uploads_stopped = true;
    }
    for (auto& [folder_slug, files] : folders) {
      ManifestFolder folder;
      folder.slug = folder_slug;
      if (!encrypted) {
        const auto name = names.find(folder_slug);
        // A folder the index does not know gets null, as the inner optional is empty. For an
        // encrypted destination this line is skipped and the member is left out.
        folder.remote_name =
            name == names.end() ? std::optional<std::string>{} : std::optional<std::string>(name->second);
      }
      folder.files = std::move(files);
      account.folders.push_back(std::move(folder));
    }
    manifest.accounts.push_back(std::move(account));
  }
  return manifest;
}

// Tells two kinds of failure apart: an index error is returned as the error, while a failed put
// gives a normal result with `failure` set and `complete` still unset.
index::Result<ManifestWrite> write_manifest(index::Index& index, const sinks::Sink& sink, std::int64_t sink_id,
                                            std::string_view prefix, std::span<const std::string> store_files,
                                            const ManifestRun& run, const keys::SinkEncryption* encryption,
                                            std::stop_token stop) {
  auto manifest = manifest_of(index, sink_id, prefix, store_files, run, encryption);
  if (!manifest) return std::unexpected(manifest.error());
  const std::string text = manifest->to_json();
  // Text and digest are made once for both keys, so the dated copy and manifest.json hold
  // identical bytes.
  const store::Sha256 digest = store::sha256(text);
  const auto body = sinks::Body::bytes(sinks::Bytes(text.begin(), text.end()));
  const sinks::PutMeta meta{std::string("application/json"), digest};

  ManifestWrite outcome;
  // The archived copy goes first: if it cannot be stored, "manifest.json"
  // keeps describing the last run whose copy exists.
  for (const std::string& key : {archived_manifest_key(prefix, run.run_at), manifest_key(prefix)}) {
    auto stored = sink.put(key, body, meta, stop);
    if (!stored) {
      outcome.failure = std::move(stored.error());
      // bytes_up already includes a first object that went through, so the caller can still count
      // it.
      return outcome;
    }
    outcome.bytes_up += stored->size;
    index::NewRemoteObject object;
    object.sink_id = sink_id;
    object.key = key;
    object.local_path = "manifest.json";
    object.sha256 = digest;
    object.size = stored->size;
    object.version_id = stored->version_id;
    // Recorded right after its put, so that when the second object fails, the first is still known
    // to the index.
    auto recorded = index.record_remote_object(object, run.run_at);
    if (!recorded) return std::unexpected(recorded.error());
  }
  // Reached only when both objects are stored and recorded.
  outcome.complete = true;
  return outcome;
}

}  // namespace tolm::upload
