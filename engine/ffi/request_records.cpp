// Field tables of the request records and the two records tagged by "kind"
// (a destination and a schedule), whose entries are kept until the kind is
// known and then decoded against that kind's table.
#include "ffi/request_records.h"

#include <fmt/format.h>

namespace tolm::ffi {

using json::field;
using json::name_field;
using json::Presence;
using json::Record;
using json::Source;
using json::Status;

namespace {
// Short names for the tables below. In VerifyIn, for example, account_id is kRequired and deep is
// kDefaulted, which gives the documented request form {"account_id", "deep"?}.
constexpr Presence kRequired = Presence::Required;
constexpr Presence kOptional = Presence::Optional;
constexpr Presence kDefaulted = Presence::Defaulted;

// Common path of the parsers whose record has a shape_of table. The param argument is the name of
// the JSON argument being parsed, and withhold is set by those parsers whose record carries a
// password or a recovery value.
template <class R>
std::expected<R, FfiError> parse_named(std::string_view text, std::string_view param, bool withhold = false) {
  return json::parse<R>(text, param, withhold);
}
}  // namespace

// The pointer parameter has no name and is never read: its type alone selects the overload, so a
// null pointer of the right type is enough. The table is a function-local static, built on the
// first call with thread-safe initialisation and then shared, so the returned reference stays
// valid after the call. The other shape_of and variants_of overloads work the same way. No entry
// of this record is required, so an empty object is a complete configuration.
const Record<InitConfig>& shape_of(InitConfig*) {
  static const Record<InitConfig> table{"InitConfig", "struct",
      {name_field("keychain_access_group", kOptional, &InitConfig::keychain_access_group),
       name_field("test_keyring_file", kOptional, &InitConfig::test_keyring_file),
       name_field("test_oauth_authority", kOptional, &InitConfig::test_oauth_authority),
       name_field("test_outlook_imap", kOptional, &InitConfig::test_outlook_imap),
       name_field("log_dir", kOptional, &InitConfig::log_dir),
       field("log_process", kOptional, &InitConfig::log_process),
       field("log_level", kOptional, &InitConfig::log_level),
       field("log_stderr", kOptional, &InitConfig::log_stderr)}};
  return table;
}

const Record<DeleteBackupIn>& shape_of(DeleteBackupIn*) {
  static const Record<DeleteBackupIn> table{"DeleteBackupIn", "struct",
      {field("account_id", kRequired, &DeleteBackupIn::account_id),
       field("from_destinations", kDefaulted, &DeleteBackupIn::from_destinations)}};
  return table;
}

const Record<SinkDeleteIn>& shape_of(SinkDeleteIn*) {
  static const Record<SinkDeleteIn> table{"SinkDeleteIn", "struct",
      {field("account_id", kRequired, &SinkDeleteIn::account_id),
       field("sink_id", kRequired, &SinkDeleteIn::sink_id)}};
  return table;
}

// A caller that sends label names must give inbox, sent and drafts together; all_mail, trash and
// junk may each be left out.
const Record<LabelNamesIn>& shape_of(LabelNamesIn*) {
  static const Record<LabelNamesIn> table{"LabelNamesIn", "struct",
      {name_field("inbox", kRequired, &LabelNamesIn::inbox), name_field("sent", kRequired, &LabelNamesIn::sent),
       name_field("drafts", kRequired, &LabelNamesIn::drafts), name_field("all_mail", kOptional, &LabelNamesIn::all_mail),
       name_field("trash", kOptional, &LabelNamesIn::trash), name_field("junk", kOptional, &LabelNamesIn::junk)}};
  return table;
}

// A value chosen from a fixed list of names has a VariantSet in place of a field table, and so is
// described by variants_of, not shape_of.
const json::VariantSet& variants_of(SelectionIn*) {
  static const json::VariantSet set{{"missing", "all"}};
  return set;
}

const json::VariantSet& variants_of(FormatIn*) {
  static const json::VariantSet set{{"auto", "takeout", "plain"}};
  return set;
}

// Only account_id is required, so a request naming just the account is complete. The table
// describes each entry by itself and ties none to another: a request with both month and
// message_ids, for example, has to be sorted out by whoever uses the record.
const Record<RestoreIn>& shape_of(RestoreIn*) {
  static const Record<RestoreIn> table{"RestoreIn", "struct",
      {field("account_id", kRequired, &RestoreIn::account_id),
       field("folder_ids", kDefaulted, &RestoreIn::folder_ids),
       field("include_trash", kDefaulted, &RestoreIn::include_trash),
       field("include_junk", kDefaulted, &RestoreIn::include_junk),
       field("month", kOptional, &RestoreIn::month),
       name_field("to_folder", kOptional, &RestoreIn::to_folder),
       field("selection", kDefaulted, &RestoreIn::selection),
       field("connections", kOptional, &RestoreIn::connections),
       field("message_ids", kDefaulted, &RestoreIn::message_ids),
       field("dry_run", kDefaulted, &RestoreIn::dry_run),
       field("keep_folders", kOptional, &RestoreIn::keep_folders),
       field("label_names", kOptional, &RestoreIn::label_names),
       field("into_account_id", kOptional, &RestoreIn::into_account_id)}};
  return table;
}

const Record<VerifyIn>& shape_of(VerifyIn*) {
  static const Record<VerifyIn> table{"VerifyIn", "struct",
      {field("account_id", kRequired, &VerifyIn::account_id), field("deep", kDefaulted, &VerifyIn::deep)}};
  return table;
}

// Both account_id and account_name are optional here, so the table alone does not settle which
// account an import goes to. Only paths must be present.
const Record<ImportIn>& shape_of(ImportIn*) {
  static const Record<ImportIn> table{"ImportIn", "struct",
      {field("account_id", kOptional, &ImportIn::account_id),
       name_field("account_name", kOptional, &ImportIn::account_name),
       name_field("paths", kRequired, &ImportIn::paths),
       field("format", kDefaulted, &ImportIn::format),
       field("upload", kOptional, &ImportIn::upload),
       field("sink_ids", kOptional, &ImportIn::sink_ids)}};
  return table;
}

const Record<DiscoverIn>& shape_of(DiscoverIn*) {
  static const Record<DiscoverIn> table{"DiscoverIn", "struct", {name_field("paths", kRequired, &DiscoverIn::paths)}};
  return table;
}

const Record<ConfirmIn>& shape_of(ConfirmIn*) {
  static const Record<ConfirmIn> table{"ConfirmIn", "struct", {field("recovery", kRequired, &ConfirmIn::recovery)}};
  return table;
}

const Record<FinishIn>& shape_of(FinishIn*) {
  static const Record<FinishIn> table{"FinishIn", "struct",
      {field("request_id", kRequired, &FinishIn::request_id), field("redirect", kRequired, &FinishIn::redirect)}};
  return table;
}

// The password and oauth entries may both be absent as far as this table goes, and
// schedule_minutes and schedule may both be present; code that uses the record has to deal with
// those combinations. sink_ids must be given when an account is added, while AccountUpdate makes
// it optional. Because of the password, parse_account_add withholds.
const Record<AccountAdd>& shape_of(AccountAdd*) {
  static const Record<AccountAdd> table{"AccountAdd", "struct",
      {field("provider", kRequired, &AccountAdd::provider),
       name_field("username", kRequired, &AccountAdd::username),
       field("password", kDefaulted, &AccountAdd::password),
       field("oauth", kOptional, &AccountAdd::oauth),
       name_field("label", kOptional, &AccountAdd::label),
       name_field("host", kOptional, &AccountAdd::host),
       field("port", kOptional, &AccountAdd::port),
       field("security", kOptional, &AccountAdd::security),
       field("schedule_minutes", kOptional, &AccountAdd::schedule_minutes),
       field("schedule", kOptional, &AccountAdd::schedule),
       field("sink_ids", kRequired, &AccountAdd::sink_ids)}};
  return table;
}

const Record<FolderChoice>& shape_of(FolderChoice*) {
  static const Record<FolderChoice> table{"FolderChoice", "struct",
      {field("id", kRequired, &FolderChoice::id), field("included", kRequired, &FolderChoice::included)}};
  return table;
}

// Only the account's id is required, so one setting can be sent without repeating the others.
const Record<AccountUpdate>& shape_of(AccountUpdate*) {
  static const Record<AccountUpdate> table{"AccountUpdate", "struct",
      {field("account_id", kRequired, &AccountUpdate::account_id),
       name_field("label", kOptional, &AccountUpdate::label),
       field("schedule_minutes", kOptional, &AccountUpdate::schedule_minutes),
       field("schedule", kOptional, &AccountUpdate::schedule),
       field("folders", kDefaulted, &AccountUpdate::folders),
       field("enabled", kOptional, &AccountUpdate::enabled),
       field("sink_ids", kOptional, &AccountUpdate::sink_ids)}};
  return table;
}

// The password is optional here but defaulted in AccountAdd, so code that handles both records
// cannot treat the two members alike.
const Record<AccountReauth>& shape_of(AccountReauth*) {
  static const Record<AccountReauth> table{"AccountReauth", "struct",
      {field("account_id", kRequired, &AccountReauth::account_id),
       field("password", kOptional, &AccountReauth::password),
       field("oauth", kOptional, &AccountReauth::oauth)}};
  return table;
}

const Record<BeginIn>& shape_of(BeginIn*) {
  static const Record<BeginIn> table{"BeginIn", "struct",
      {name_field("username", kRequired, &BeginIn::username), field("tenant", kOptional, &BeginIn::tenant),
       field("client_id", kOptional, &BeginIn::client_id), field("byo", kDefaulted, &BeginIn::byo),
       field("redirect_uri", kOptional, &BeginIn::redirect_uri)}};
  return table;
}

const Record<SinkUpdate>& shape_of(SinkUpdate*) {
  static const Record<SinkUpdate> table{"SinkUpdate", "struct",
      {field("sink_id", kRequired, &SinkUpdate::sink_id), name_field("label", kOptional, &SinkUpdate::label),
       field("enabled", kOptional, &SinkUpdate::enabled), field("test", kDefaulted, &SinkUpdate::test),
       field("account_ids", kOptional, &SinkUpdate::account_ids)}};
  return table;
}

namespace {

// The variants of a schedule, each a struct of its own.
const Record<ScheduleIn::Manual>& manual_table() {
  // The empty list is deliberate: manual has no settings, yet it goes through the same decoding as
  // the other kinds so that stray entries are refused. {"kind": "manual", "minutes": 5} fails for
  // that reason.
  static const Record<ScheduleIn::Manual> table{"Schedule::Manual", "struct variant", {}};
  return table;
}
const Record<ScheduleIn::Interval>& interval_table() {
  static const Record<ScheduleIn::Interval> table{"Schedule::Interval", "struct variant",
      {field("minutes", kRequired, &ScheduleIn::Interval::minutes)}};
  return table;
}
const Record<ScheduleIn::Daily>& daily_table() {
  static const Record<ScheduleIn::Daily> table{"Schedule::Daily", "struct variant",
      {field("time", kRequired, &ScheduleIn::Daily::time)}};
  return table;
}
// Both entries are required, so a weekly schedule without a time is an error and gets no assumed
// hour. The same holds for monthly with day and time.
const Record<ScheduleIn::Weekly>& weekly_table() {
  static const Record<ScheduleIn::Weekly> table{"Schedule::Weekly", "struct variant",
      {field("weekday", kRequired, &ScheduleIn::Weekly::weekday), field("time", kRequired, &ScheduleIn::Weekly::time)}};
  return table;
}
const Record<ScheduleIn::Monthly>& monthly_table() {
  static const Record<ScheduleIn::Monthly> table{"Schedule::Monthly", "struct variant",
      {field("day", kRequired, &ScheduleIn::Monthly::day), field("time", kRequired, &ScheduleIn::Monthly::time)}};
  return table;
}

// The sink tables, like the schedule ones, are plain functions and not shape_of overloads, because
// the value of "kind" decides which one applies. They are marked "struct variant" where the tables
// of untagged records say "struct".
const Record<LocalSinkIn>& local_table() {
  static const Record<LocalSinkIn> table{"SinkAdd::Local", "struct variant",
      {name_field("label", kRequired, &LocalSinkIn::label), name_field("path", kRequired, &LocalSinkIn::path),
       name_field("prefix", kOptional, &LocalSinkIn::prefix), field("encrypt", kDefaulted, &LocalSinkIn::encrypt),
       field("account_ids", kRequired, &LocalSinkIn::account_ids),
       field("check_only", kDefaulted, &LocalSinkIn::check_only)}};
  return table;
}

// Note the two similar entries: account_id is a single optional value, while account_ids is
// required, as it is for a local sink. Confusing them in a request fails on the missing
// account_ids. secret_access_key is the reason parse_sink_add withholds.
const Record<S3SinkIn>& s3_table() {
  static const Record<S3SinkIn> table{"SinkAdd::S3", "struct variant",
      {name_field("label", kRequired, &S3SinkIn::label),
       field("preset", kOptional, &S3SinkIn::preset),
       name_field("endpoint", kOptional, &S3SinkIn::endpoint),
       field("region", kOptional, &S3SinkIn::region),
       field("virtual_host", kDefaulted, &S3SinkIn::virtual_host),
       name_field("bucket", kRequired, &S3SinkIn::bucket),
       field("account_id", kOptional, &S3SinkIn::account_id),
       field("access_key_id", kRequired, &S3SinkIn::access_key_id),
       field("secret_access_key", kRequired, &S3SinkIn::secret_access_key),
       field("allow_http", kDefaulted, &S3SinkIn::allow_http),
       name_field("prefix", kOptional, &S3SinkIn::prefix),
       field("encrypt", kDefaulted, &S3SinkIn::encrypt),
       field("account_ids", kRequired, &S3SinkIn::account_ids),
       field("check_only", kDefaulted, &S3SinkIn::check_only)}};
  return table;
}

// Second stage of a tagged record: the kept entries against the table of
// the chosen variant.
template <class V>
Status decode_variant(const json::Value& kept, bool withhold, const Record<V>& table, V& out) {
  // The lambda holds table and out by reference, and table.shape(out) ties the shared table to
  // this one object, so the entries land directly in out. On failure out may be partly filled,
  // which is why the callers pass a local and copy or move it only after success.
  return json::decode_kept(kept, withhold, [&](Source& source) { return source.record(table.shape(out)); });
}

}  // namespace

// The "kind" entry may stand anywhere in the object, so the other entries are kept first and
// decoded once it is known. For {"minutes": 30, "kind": "interval"} the index is 1, and the kept
// minutes entry is then read with interval_table. Whatever the kind, out.value is assigned only
// after its decoding succeeds, so a failure leaves out as it was.
Status decode_value(Source& source, ScheduleIn& out) {
  // The position of a name in this list is the index the switch below tests: "manual" is 0 and
  // "monthly" is 4. Reordering the names without the cases would decode one kind with another's
  // table.
  static const json::VariantSet kinds{{"manual", "interval", "daily", "weekly", "monthly"}};
  auto tagged = source.tagged("kind", kinds, "internally tagged enum Schedule");
  if (!tagged) return std::unexpected(std::move(tagged.error()));
  // A reference into tagged, which must therefore stay alive and unmoved until the variant is
  // decoded.
  const json::Value& kept = tagged->second;
  // The kept entries are decoded in a separate pass, so the setting has to be carried over by
  // hand. A schedule inside account_json is read with withholding on, one inside update_json with
  // it off, and this line serves both.
  bool withhold = source.withholds_strings();
  switch (tagged->first) {
    case 0: {
      ScheduleIn::Manual v;
      // A unit-like variant still refuses entries it does not have.
      if (Status s = decode_variant(kept, withhold, manual_table(), v); !s) return s;
      out.value = v;
      return {};
    }
    case 1: {
      ScheduleIn::Interval v;
      if (Status s = decode_variant(kept, withhold, interval_table(), v); !s) return s;
      out.value = v;
      return {};
    }
    case 2: {
      ScheduleIn::Daily v;
      if (Status s = decode_variant(kept, withhold, daily_table(), v); !s) return s;
      out.value = v;
      return {};
    }
    case 3: {
      ScheduleIn::Weekly v;
      if (Status s = decode_variant(kept, withhold, weekly_table(), v); !s) return s;
      out.value = v;
      return {};
    }
    // This is index 4, "monthly". A kind added to the list needs its own case, or it would end up
    // here and be decoded as monthly.
    default: {
      ScheduleIn::Monthly v;
      if (Status s = decode_variant(kept, withhold, monthly_table(), v); !s) return s;
      out.value = v;
      return {};
    }
  }
}

std::expected<InitConfig, FfiError> parse_init_config(std::string_view text) {
  return parse_named<InitConfig>(text, "config_json");
}
std::expected<DeleteBackupIn, FfiError> parse_delete_backup(std::string_view text) {
  // parse_sink_delete uses the same argument name, so "delete_json" alone does not tell which of
  // the two records was being parsed.
  return parse_named<DeleteBackupIn>(text, "delete_json");
}
std::expected<SinkDeleteIn, FfiError> parse_sink_delete(std::string_view text) {
  return parse_named<SinkDeleteIn>(text, "delete_json");
}
std::expected<RestoreIn, FfiError> parse_restore(std::string_view text) {
  return parse_named<RestoreIn>(text, "restore_json");
}
std::expected<VerifyIn, FfiError> parse_verify(std::string_view text) {
  return parse_named<VerifyIn>(text, "verify_json");
}
std::expected<ImportIn, FfiError> parse_import(std::string_view text) {
  return parse_named<ImportIn>(text, "import_json");
}
std::expected<DiscoverIn, FfiError> parse_discover(std::string_view text) {
  return parse_named<DiscoverIn>(text, "paths_json");
}
std::expected<ConfirmIn, FfiError> parse_confirm(std::string_view text) {
  // Withheld because the record's only entry is the recovery value.
  return parse_named<ConfirmIn>(text, "confirm_json", true);
}
std::expected<AccountAdd, FfiError> parse_account_add(std::string_view text) {
  return parse_named<AccountAdd>(text, "account_json", true);
}
std::expected<AccountUpdate, FfiError> parse_account_update(std::string_view text) {
  return parse_named<AccountUpdate>(text, "update_json");
}
std::expected<AccountReauth, FfiError> parse_account_reauth(std::string_view text) {
  // Withheld like account_json, since a new password can be in the text.
  return parse_named<AccountReauth>(text, "reauth_json", true);
}
std::expected<BeginIn, FfiError> parse_begin(std::string_view text) {
  return parse_named<BeginIn>(text, "request_json");
}
std::expected<SinkUpdate, FfiError> parse_sink_update(std::string_view text) {
  return parse_named<SinkUpdate>(text, "sink_json");
}

// SinkAdd is chosen by "kind" and has no table of its own, so it cannot go through parse_named.
// This function does the steps itself: read the text, find the kind, decode the kept entries with
// that kind's table, and put the argument's name in front of an error.
std::expected<SinkAdd, FfiError> parse_sink_add(std::string_view text) {
  static const json::VariantSet kinds{{"local", "s3"}};
  SinkAdd record;
  // Withholding is on for both kinds, because reading starts before the kind is known and the text
  // may hold an S3 secret key. The return type is spelled out since the lambda returns both
  // std::unexpected and an empty success value, from which no common type can be deduced.
  Status status = json::read_text(text, true, [&](Source& source) -> Status {
    auto tagged = source.tagged("kind", kinds, "internally tagged enum SinkAdd");
    if (!tagged) return std::unexpected(std::move(tagged.error()));
    // Index 0 is "local" and the else branch takes "s3", the only other name in kinds. A third
    // kind would need a branch of its own.
    if (tagged->first == 0) {
      LocalSinkIn local;
      if (Status s = decode_variant(tagged->second, true, local_table(), local); !s) return s;
      record.value = std::move(local);
    } else {
      S3SinkIn s3;
      // The literal true repeats the choice made for read_text; the second pass must not be looser
      // than the first, as this is where secret_access_key is decoded.
      if (Status s = decode_variant(tagged->second, true, s3_table(), s3); !s) return s;
      record.value = std::move(s3);
    }
    return {};
  });
  // Checked before record is returned, so a caller never receives a SinkAdd whose variant was not
  // decoded.
  if (!status) return std::unexpected(FfiError::invalid("sink_json: " + status.error().text()));
  return record;
}

}  // namespace tolm::ffi
