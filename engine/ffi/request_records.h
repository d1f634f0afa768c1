// The request records of the exported functions, decoded strictly by the
// one reader (json_reader.h). Field order is the order of the array form
// and of the names listed when a key is unknown.
//
// Texts that name something outside the engine (paths, folder and mailbox
// names, labels, user and host names) are read with json::name_field and
// refuse a NUL character.
//
// Records that carry a secret (a password, an access key secret, a
// recovery key, an OAuth redirect with its code) keep it in a SecretString
// and their refusals never quote a text of the request.
//
// Pure decoding; any thread may call these.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error/ffi_error.h"
#include "crypto/secret_string.h"
#include "ffi/json_reader.h"

namespace tolm::ffi {

using json::PathText;

// Engine start options.
struct InitConfig {
  std::optional<std::string> keychain_access_group;
  std::optional<PathText> test_keyring_file;
  std::optional<std::string> test_oauth_authority;
  std::optional<std::string> test_outlook_imap;
  std::optional<PathText> log_dir;
  std::optional<std::string> log_process;
  std::optional<std::string> log_level;
  std::optional<bool> log_stderr;
};

struct DeleteBackupIn {
  std::int64_t account_id = 0;
  bool from_destinations = false;
};

struct SinkDeleteIn {
  std::int64_t account_id = 0;
  std::int64_t sink_id = 0;
};

enum class SelectionIn { Missing, All };

struct LabelNamesIn {
  std::string inbox;
  std::string sent;
  std::string drafts;
  std::optional<std::string> all_mail;
  std::optional<std::string> trash;
  std::optional<std::string> junk;
};

struct RestoreIn {
  std::int64_t account_id = 0;
  std::vector<std::int64_t> folder_ids;
  bool include_trash = false;
  bool include_junk = false;
  std::optional<std::string> month;
  std::optional<std::string> to_folder;
  SelectionIn selection = SelectionIn::Missing;
  std::optional<std::uint8_t> connections;
  std::vector<std::int64_t> message_ids;
  bool dry_run = false;
  std::optional<bool> keep_folders;
  std::optional<LabelNamesIn> label_names;
  std::optional<std::int64_t> into_account_id;
};

struct VerifyIn {
  std::int64_t account_id = 0;
  bool deep = false;
};

enum class FormatIn { Auto, Takeout, Plain };

struct ImportIn {
  std::optional<std::int64_t> account_id;
  std::optional<std::string> account_name;
  std::vector<PathText> paths;
  FormatIn format = FormatIn::Auto;
  std::optional<bool> upload;
  std::optional<std::vector<std::int64_t>> sink_ids;
};

struct DiscoverIn {
  std::vector<PathText> paths;
};

struct ConfirmIn {
  SecretString recovery;
};

// When an account is backed up: tagged by "kind"; times are minutes after
// midnight. Ranges are judged when the schedule is applied, not here.
struct ScheduleIn {
  struct Manual {};
  struct Interval {
    std::uint32_t minutes = 0;
  };
  struct Daily {
    std::uint16_t time = 0;
  };
  struct Weekly {
    std::uint8_t weekday = 0;
    std::uint16_t time = 0;
  };
  struct Monthly {
    std::uint8_t day = 0;
    std::uint16_t time = 0;
  };
  std::variant<Manual, Interval, Daily, Weekly, Monthly> value;
};

struct FinishIn {
  std::string request_id;
  SecretString redirect;  // carries the authorisation code
};

struct AccountAdd {
  std::string provider;
  std::string username;
  SecretString password;
  std::optional<FinishIn> oauth;
  std::optional<std::string> label;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::optional<std::string> security;
  std::optional<std::uint32_t> schedule_minutes;
  std::optional<ScheduleIn> schedule;
  std::vector<std::int64_t> sink_ids;
};

struct FolderChoice {
  std::int64_t id = 0;
  bool included = false;
};

struct AccountUpdate {
  std::int64_t account_id = 0;
  std::optional<std::string> label;
  std::optional<std::uint32_t> schedule_minutes;
  std::optional<ScheduleIn> schedule;
  std::vector<FolderChoice> folders;
  std::optional<bool> enabled;
  std::optional<std::vector<std::int64_t>> sink_ids;
};

struct AccountReauth {
  std::int64_t account_id = 0;
  std::optional<SecretString> password;
  std::optional<FinishIn> oauth;
};

struct BeginIn {
  std::string username;
  std::optional<std::string> tenant;
  std::optional<std::string> client_id;
  bool byo = false;
  std::optional<std::string> redirect_uri;
};

struct LocalSinkIn {
  std::string label;
  std::string path;
  std::optional<std::string> prefix;
  bool encrypt = false;
  std::vector<std::int64_t> account_ids;
  bool check_only = false;  // check the place, add nothing
};

struct S3SinkIn {
  std::string label;
  std::optional<std::string> preset;
  std::optional<std::string> endpoint;
  std::optional<std::string> region;
  bool virtual_host = false;
  std::string bucket;
  std::optional<std::string> account_id;
  std::string access_key_id;
  SecretString secret_access_key;
  bool allow_http = false;
  std::optional<std::string> prefix;
  bool encrypt = false;
  std::vector<std::int64_t> account_ids;
  bool check_only = false;  // check the place, add nothing
};

struct SinkAdd {
  std::variant<LocalSinkIn, S3SinkIn> value;
};

struct SinkUpdate {
  std::int64_t sink_id = 0;
  std::optional<std::string> label;
  std::optional<bool> enabled;
  bool test = false;
  std::optional<std::vector<std::int64_t>> account_ids;
};

// Tables of the records, found by the reader through argument-dependent lookup.
const json::Record<InitConfig>& shape_of(InitConfig*);
const json::Record<DeleteBackupIn>& shape_of(DeleteBackupIn*);
const json::Record<SinkDeleteIn>& shape_of(SinkDeleteIn*);
const json::Record<LabelNamesIn>& shape_of(LabelNamesIn*);
const json::Record<RestoreIn>& shape_of(RestoreIn*);
const json::Record<VerifyIn>& shape_of(VerifyIn*);
const json::Record<ImportIn>& shape_of(ImportIn*);
const json::Record<DiscoverIn>& shape_of(DiscoverIn*);
const json::Record<ConfirmIn>& shape_of(ConfirmIn*);
const json::Record<FinishIn>& shape_of(FinishIn*);
const json::Record<AccountAdd>& shape_of(AccountAdd*);
const json::Record<FolderChoice>& shape_of(FolderChoice*);
const json::Record<AccountUpdate>& shape_of(AccountUpdate*);
const json::Record<AccountReauth>& shape_of(AccountReauth*);
const json::Record<BeginIn>& shape_of(BeginIn*);
const json::Record<SinkUpdate>& shape_of(SinkUpdate*);
const json::VariantSet& variants_of(SelectionIn*);
const json::VariantSet& variants_of(FormatIn*);
json::Status decode_value(json::Source& source, ScheduleIn& out);

// Decoders of each request record under the parameter name of its export:
// refusals are code 1 "<param>: <reader message>".
std::expected<InitConfig, FfiError> parse_init_config(std::string_view text);
std::expected<DeleteBackupIn, FfiError> parse_delete_backup(std::string_view text);
std::expected<SinkDeleteIn, FfiError> parse_sink_delete(std::string_view text);
std::expected<RestoreIn, FfiError> parse_restore(std::string_view text);
std::expected<VerifyIn, FfiError> parse_verify(std::string_view text);
std::expected<ImportIn, FfiError> parse_import(std::string_view text);
std::expected<DiscoverIn, FfiError> parse_discover(std::string_view text);
std::expected<ConfirmIn, FfiError> parse_confirm(std::string_view text);
std::expected<AccountAdd, FfiError> parse_account_add(std::string_view text);
std::expected<AccountUpdate, FfiError> parse_account_update(std::string_view text);
std::expected<AccountReauth, FfiError> parse_account_reauth(std::string_view text);
std::expected<BeginIn, FfiError> parse_begin(std::string_view text);
std::expected<SinkAdd, FfiError> parse_sink_add(std::string_view text);
std::expected<SinkUpdate, FfiError> parse_sink_update(std::string_view text);

}  // namespace tolm::ffi
