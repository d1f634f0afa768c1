// Strict decoding of request records: accepted texts and the exact refusals.
#include "ffi/request_records.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace tolm::ffi {
namespace {

using Decoder = std::function<std::expected<void, FfiError>(std::string_view)>;

// Feeds JSON texts to the request parsers and compares either the decoded record or the exact
// refusal. Refusals are table rows: decoder() turns parsers with different record types into one
// Decoder type, a Refusal pairs such a decoder with a text and the message it must give, and
// RefusalTest runs each row of the instantiated tables. Accepted texts are checked by the plain
// tests at the end, which call the parsers directly because they need the record itself. A change
// of wording, key order or column in a parser therefore shows up as a failing row.
template <class R>
Decoder decoder(std::expected<R, FfiError> (*parse)(std::string_view)) {
  // Captures the function pointer by value, so the returned closure stays usable after decoder()
  // has returned. The type `R` is deduced from the parser and vanishes behind the std::function.
  return [parse](std::string_view text) -> std::expected<void, FfiError> {
    auto result = parse(text);
    // Only the error is passed on; a decoded record is dropped here, as the refusal tables have no
    // use for it.
    if (!result) return std::unexpected(result.error());
    return {};
  };
}

// One row of a refusal table. Rows are copied into the test parameters, so a row owns its text and
// message, while the name points at a string literal.
struct Refusal {
  // Becomes part of the test's name, so googletest needs it to be unique within its table and made
  // of letters, digits and underscores only.
  const char* name;
  Decoder decode;
  std::string text;
  // The whole message, with the prefix naming the request text and, where the decoder gives one,
  // the position.
  std::string message;
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of Refusal.
// Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

// Holds no state: what a run needs comes from its parameter, so rows can't influence each other.
class RefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(RefusalTest, RefusesWithExactMessage) {
  const Refusal& c = GetParam();
  auto result = c.decode(c.text);
  // Must stop the test here, since reading error() from a result that holds a value is undefined
  // behaviour.
  ASSERT_FALSE(result.has_value()) << c.text;
  EXPECT_EQ(result.error().code, 1u);
  // Compared as a whole and not searched for a part, so wording, quoting, the order of the
  // expected keys and the column are all fixed by the row.
  EXPECT_EQ(result.error().message, c.message);
  // A decoding refusal has a code and a message but no reason, unlike sign-in errors, which carry
  // one such as `oauth_expired`.
  EXPECT_FALSE(result.error().reason.has_value());
}

// The prefix in a message names the request text and not the parser: parse_discover refuses as
// `paths_json`, parse_begin as `request_json` and parse_init_config as `config_json`. Renaming a
// parser leaves the expected messages alone; renaming a prefix breaks each row that uses it.
const Decoder kVerify = decoder(&parse_verify);
const Decoder kRestore = decoder(&parse_restore);
const Decoder kImport = decoder(&parse_import);
const Decoder kDelete = decoder(&parse_delete_backup);
// Shares the prefix `delete_json` and the required `account_id` with kDelete, so their two rows
// expect the same message and only the row names tell them apart.
const Decoder kSinkDelete = decoder(&parse_sink_delete);
const Decoder kConfirm = decoder(&parse_confirm);
const Decoder kDiscover = decoder(&parse_discover);
const Decoder kAccountAdd = decoder(&parse_account_add);
const Decoder kAccountUpdate = decoder(&parse_account_update);
const Decoder kReauth = decoder(&parse_account_reauth);
const Decoder kBegin = decoder(&parse_begin);
// Shares the prefix `sink_json` with kSinkUpdate. Its refusals carry a position when `kind` itself
// is at fault, but not when a field of the chosen kind is: a missing `kind` ends in `column 13`, a
// missing `access_key_id` has no ending.
const Decoder kSinkAdd = decoder(&parse_sink_add);
const Decoder kSinkUpdate = decoder(&parse_sink_update);
const Decoder kInit = decoder(&parse_init_config);

// Goes behind `expected ` in the message. The order counts twice: the text is compared exactly,
// and the array form in SinkAddKindMayStandAnywhere fills the fields in this same order. `path` is
// missing because it belongs to the local kind, which is what the row with `path` in an s3 sink
// relies on.
const std::string kS3Keys =
    "one of `label`, `preset`, `endpoint`, `region`, `virtual_host`, `bucket`, `account_id`, `access_key_id`, "
    "`secret_access_key`, `allow_http`, `prefix`, `encrypt`, `account_ids`, `check_only`";
// Three or more keys are introduced by `one of` and separated by commas; two are joined by `or`,
// as with `account_id` and `deep`. A key added to the restore request has to be added here at its
// place.
const std::string kRestoreKeys =
    "one of `account_id`, `folder_ids`, `include_trash`, `include_junk`, `month`, `to_folder`, `selection`, "
    "`connections`, `message_ids`, `dry_run`, `keep_folders`, `label_names`, `into_account_id`";

// An unknown key is refused where it ends, a missing one only at the closing bracket: `{"foo":1}`
// also lacks `account_id`, yet names `foo`, at the key's closing quote in column 6. When several
// are missing, the first in field order is named. A number of the wrong type is reported at its
// last digit, so `5.0` from column 15 gives 17. For a short array the length is the index of the
// first field without a default: two elements for an account give 10, since `sink_ids` is the
// eleventh field. `kind` isn't counted in a sink's array.
INSTANTIATE_TEST_SUITE_P(
    Records, RefusalTest,
    testing::Values(
        Refusal{"missing_required", kVerify, "{}", "verify_json: missing field `account_id` at line 1 column 2"},
        Refusal{"unknown_key_first", kVerify, R"({"folders":1})",
                "verify_json: unknown field `folders`, expected `account_id` or `deep` at line 1 column 10"},
        Refusal{"unknown_before_missing", kVerify, R"({"foo":1})",
                "verify_json: unknown field `foo`, expected `account_id` or `deep` at line 1 column 6"},
        Refusal{"duplicate_equal_values", kVerify, R"({"account_id":1,"account_id":1})",
                "verify_json: duplicate field `account_id` at line 1 column 28"},
        Refusal{"float_for_integer", kVerify, R"({"account_id":5.0})",
                "verify_json: invalid type: floating point `5.0`, expected i64 at line 1 column 17"},
        Refusal{"string_for_integer", kVerify, R"({"account_id":"5"})",
                "verify_json: invalid type: string \"5\", expected i64 at line 1 column 17"},
        Refusal{"exponent_for_integer", kVerify, R"({"account_id":1e3})",
                "verify_json: invalid type: floating point `1000.0`, expected i64 at line 1 column 17"},
        Refusal{"integer_above_i64", kVerify, R"({"account_id":9223372036854775808})",
                "verify_json: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 33"},
        Refusal{"integer_above_u64", kVerify, R"({"account_id":18446744073709551616})",
                "verify_json: invalid type: floating point `1.8446744073709552e19`, expected i64 at line 1 column 34"},
        Refusal{"deep_without_account", kVerify, R"({"deep":true})",
                "verify_json: missing field `account_id` at line 1 column 13"},
        Refusal{"trailing_value", kVerify, R"({"account_id":1} {})", "verify_json: trailing characters at line 1 column 18"},
        Refusal{"null_defaulted_bool", kVerify, R"({"account_id":1,"deep":null})",
                "verify_json: invalid type: null, expected a boolean at line 1 column 27"},
        Refusal{"whole_value_string", kVerify, R"("x")", "verify_json: invalid type: string \"x\", expected struct VerifyIn at line 1 column 3"},
        Refusal{"whole_value_null", kVerify, "null", "verify_json: invalid type: null, expected struct VerifyIn at line 1 column 4"},
        Refusal{"empty_text", kVerify, "", "verify_json: EOF while parsing a value at line 1 column 0"},
        Refusal{"line_counting", kVerify, "{\n  \"deep\": false\n}", "verify_json: missing field `account_id` at line 3 column 1"},
        Refusal{"unclosed_object", kVerify, R"({"account_id":1)", "verify_json: EOF while parsing an object at line 1 column 15"},
        Refusal{"trailing_comma_object", kVerify, R"({"account_id":1,})", "verify_json: trailing comma at line 1 column 17"},
        Refusal{"missing_colon", kVerify, R"({"account_id" 1})", "verify_json: expected `:` at line 1 column 15"},
        Refusal{"key_not_string", kVerify, R"({account_id:1})", "verify_json: key must be a string at line 1 column 2"},
        Refusal{"bad_literal", kVerify, R"({"account_id":1,"deep":tru})", "verify_json: expected ident at line 1 column 27"},
        Refusal{"leading_zero", kVerify, R"({"account_id":01})", "verify_json: invalid number at line 1 column 16"},
        Refusal{"array_form_short", kVerify, "[]", "verify_json: invalid length 0, expected struct VerifyIn with 2 elements at line 1 column 2"},
        Refusal{"array_form_surplus", kVerify, "[1,true,3]", "verify_json: trailing characters at line 1 column 9"},
        Refusal{"array_form_trailing_comma", kVerify, "[1,true,]", "verify_json: trailing comma at line 1 column 9"},
        Refusal{"delete_empty", kDelete, "{}", "delete_json: missing field `account_id` at line 1 column 2"},
        Refusal{"sink_delete_empty", kSinkDelete, "{}", "delete_json: missing field `account_id` at line 1 column 2"},
        Refusal{"import_empty", kImport, "{}", "import_json: missing field `paths` at line 1 column 2"},
        Refusal{"import_null_format", kImport, R"({"paths":[],"format":null})", "import_json: expected value at line 1 column 22"},
        Refusal{"import_unknown_format", kImport, R"({"paths":[],"format":"mbox"})",
                "import_json: unknown variant `mbox`, expected one of `auto`, `takeout`, `plain` at line 1 column 28"},
        Refusal{"confirm_null", kConfirm, R"({"recovery":null})", "confirm_json: invalid type: null, expected a string at line 1 column 16"},
        Refusal{"confirm_array_empty", kConfirm, "[]", "confirm_json: invalid length 0, expected struct ConfirmIn with 1 element at line 1 column 2"},
        Refusal{"discover_array_empty", kDiscover, "[]", "paths_json: invalid length 0, expected struct DiscoverIn with 1 element at line 1 column 2"},
        Refusal{"restore_unknown_key", kRestore, R"({"folders":[]})",
                "restore_json: unknown field `folders`, expected " + kRestoreKeys + " at line 1 column 10"},
        Refusal{"restore_null_dry_run", kRestore, R"({"account_id":1,"dry_run":null})",
                "restore_json: invalid type: null, expected a boolean at line 1 column 30"},
        Refusal{"restore_connections_256", kRestore, R"({"account_id":1,"connections":256})",
                "restore_json: invalid value: integer `256`, expected u8 at line 1 column 33"},
        Refusal{"restore_connections_negative", kRestore, R"({"account_id":1,"connections":-1})",
                "restore_json: invalid value: integer `-1`, expected u8 at line 1 column 32"},
        Refusal{"restore_labels_incomplete", kRestore, R"({"account_id":1,"label_names":{"inbox":"I","sent":"S"}})",
                "restore_json: missing field `drafts` at line 1 column 54"},
        Refusal{"restore_labels_text", kRestore, R"({"account_id":1,"label_names":"x"})",
                "restore_json: invalid type: string \"x\", expected struct LabelNamesIn at line 1 column 33"},
        Refusal{"restore_selection_case", kRestore, R"({"account_id":1,"selection":"All"})",
                "restore_json: unknown variant `All`, expected `missing` or `all` at line 1 column 34"},
        Refusal{"restore_selection_number", kRestore, R"({"account_id":1,"selection":1})",
                "restore_json: expected value at line 1 column 29"},
        Refusal{"restore_folder_float", kRestore, R"({"account_id":1,"folder_ids":[1.5]})",
                "restore_json: invalid type: floating point `1.5`, expected i64 at line 1 column 33"},
        Refusal{"add_missing_provider_first", kAccountAdd, R"({"username":"u"})",
                "account_json: missing field `provider` at line 1 column 16"},
        Refusal{"add_null_password", kAccountAdd, R"({"provider":"imap","username":"u","password":null,"sink_ids":[]})",
                "account_json: invalid type: null, expected a string at line 1 column 49"},
        Refusal{"add_port_too_big", kAccountAdd, R"({"provider":"imap","username":"u","port":70000,"sink_ids":[]})",
                "account_json: invalid value: integer `70000`, expected u16 at line 1 column 46"},
        Refusal{"add_port_negative", kAccountAdd, R"({"provider":"imap","username":"u","port":-1,"sink_ids":[]})",
                "account_json: invalid value: integer `-1`, expected u16 at line 1 column 43"},
        Refusal{"add_schedule_minutes_overflow", kAccountAdd,
                R"({"provider":"imap","username":"u","schedule_minutes":4294967296,"sink_ids":[]})",
                "account_json: invalid value: integer `4294967296`, expected u32 at line 1 column 63"},
        Refusal{"add_array_form_short", kAccountAdd, R"(["gmail","a@b.c"])",
                "account_json: invalid length 10, expected struct AccountAdd with 11 elements at line 1 column 17"},
        Refusal{"add_unknown_key", kAccountAdd, R"({"folders":1})",
                "account_json: unknown field `folders`, expected one of `provider`, `username`, `password`, `oauth`, "
                "`label`, `host`, `port`, `security`, `schedule_minutes`, `schedule`, `sink_ids` at line 1 column 10"},
        Refusal{"add_whole_number", kAccountAdd, "5", "account_json: invalid type: integer `5`, expected struct AccountAdd at line 1 column 1"},
        Refusal{"add_schedule_string", kAccountAdd, R"({"provider":"imap","username":"u","schedule":7,"sink_ids":[]})",
                "account_json: invalid type: integer `7`, expected internally tagged enum Schedule at line 1 column 46"},
        Refusal{"add_schedule_without_kind", kAccountAdd,
                R"({"provider":"imap","username":"u","schedule":{"minutes":60},"sink_ids":[]})",
                "account_json: missing field `kind` at line 1 column 59"},
        Refusal{"add_schedule_unknown_key", kAccountAdd,
                R"({"provider":"imap","username":"u","schedule":{"minutes":60,"kind":"interval","x":1},"sink_ids":[]})",
                "account_json: unknown field `x`, expected `minutes` at line 1 column 83"},
        Refusal{"update_label_twice", kAccountUpdate, R"({"account_id":1,"label":null,"label":"x"})",
                "update_json: duplicate field `label` at line 1 column 36"},
        Refusal{"update_null_folders", kAccountUpdate, R"({"account_id":1,"folders":null})",
                "update_json: invalid type: null, expected a sequence at line 1 column 30"},
        Refusal{"update_choice_without_included", kAccountUpdate, R"({"account_id":1,"folders":[{"id":3}]})",
                "update_json: missing field `included` at line 1 column 35"},
        Refusal{"begin_null_byo", kBegin, R"({"username":"a@b.c","byo":null})",
                "request_json: invalid type: null, expected a boolean at line 1 column 30"},
        Refusal{"sink_add_kind_case", kSinkAdd, R"({"kind":"S3"})",
                "sink_json: unknown variant `S3`, expected `local` or `s3` at line 1 column 13"},
        Refusal{"sink_add_kind_number", kSinkAdd, R"({"kind":1})",
                "sink_json: invalid type: integer `1`, expected variant identifier at line 1 column 9"},
        Refusal{"sink_add_without_kind", kSinkAdd, R"({"label":"x"})", "sink_json: missing field `kind` at line 1 column 13"},
        Refusal{"sink_add_kind_twice", kSinkAdd, R"({"kind":"s3","kind":"s3"})",
                "sink_json: duplicate field `kind` at line 1 column 19"},
        Refusal{"sink_add_s3_without_key_id", kSinkAdd,
                R"({"kind":"s3","label":"l","bucket":"b","secret_access_key":"k","account_ids":[]})",
                "sink_json: missing field `access_key_id`"},
        Refusal{"sink_add_s3_first_missing", kSinkAdd, R"({"kind":"s3","access_key_id":"a","secret_access_key":"k"})",
                "sink_json: missing field `label`"},
        Refusal{"sink_add_s3_path_key", kSinkAdd, R"({"kind":"s3","path":"/x"})",
                "sink_json: unknown field `path`, expected " + kS3Keys},
        Refusal{"sink_add_null_encrypt", kSinkAdd, R"({"kind":"local","label":"l","path":"/p","encrypt":null,"account_ids":[]})",
                "sink_json: invalid type: null, expected a boolean"},
        Refusal{"sink_add_null_account_ids", kSinkAdd, R"({"kind":"local","label":"l","path":"/p","account_ids":null})",
                "sink_json: invalid type: null, expected a sequence"},
        Refusal{"sink_add_account_id_above_i64", kSinkAdd,
                R"({"kind":"local","label":"l","path":"/p","account_ids":[9223372036854775808]})",
                "sink_json: invalid value: integer `9223372036854775808`, expected i64"},
        Refusal{"sink_add_empty_array", kSinkAdd, "[]", "sink_json: missing field `kind` at line 1 column 2"},
        Refusal{"sink_add_array_short", kSinkAdd, R"(["local","l"])",
                "sink_json: invalid length 1, expected struct variant SinkAdd::Local with 6 elements"},
        Refusal{"sink_add_array_long", kSinkAdd, R"(["local","l","/p",null,false,[],false,1])",
                "sink_json: invalid length 7, expected 6 elements in sequence"},
        Refusal{"sink_update_unknown", kSinkUpdate, R"({"x":1})",
                "sink_json: unknown field `x`, expected one of `sink_id`, `label`, `enabled`, `test`, `account_ids` at line 1 column 4"},
        Refusal{"sink_update_null_test", kSinkUpdate, R"({"sink_id":1,"test":null})",
                "sink_json: invalid type: null, expected a boolean at line 1 column 24"},
        Refusal{"init_unknown", kInit, R"({"log":1})",
                "config_json: unknown field `log`, expected one of `keychain_access_group`, `test_keyring_file`, "
                "`test_oauth_authority`, `test_outlook_imap`, `log_dir`, `log_process`, `log_level`, `log_stderr` at line 1 column 6"},
        Refusal{"init_dir_number", kInit, R"({"log_dir":1})", "config_json: invalid type: integer `1`, expected path string at line 1 column 12"},
        Refusal{"string_control_char", kVerify, "{\"a\x01\":1}", "verify_json: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        Refusal{"string_bad_escape", kVerify, R"({"a\q":1})", "verify_json: invalid escape at line 1 column 5"},
        Refusal{"string_lone_surrogate", kVerify, R"({"\udc00":1})", "verify_json: lone leading surrogate in hex escape at line 1 column 8"},
        Refusal{"string_unfinished", kVerify, R"({"acc)", "verify_json: EOF while parsing a string at line 1 column 5"},
        Refusal{"recursion_limit", kSinkAdd, "{\"kind\":\"local\",\"x\":" + std::string(200, '['),
                "sink_json: recursion limit exceeded at line 1 column 147"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A NUL in a text that becomes a path, a mailbox or folder name, a stored
// label, a user or a host name would cut it short where it turns into a C
// string ("/x/dest\0/../../y" naming "/x/dest", "\0" the working directory).
INSTANTIATE_TEST_SUITE_P(
    NulInNames, RefusalTest,
    testing::Values(
        Refusal{"sink_add_path_cut_short", kSinkAdd,
                R"({"kind":"local","label":"l","path":"/x/dest\u0000/../../y","account_ids":[]})",
                "sink_json: NUL character in field `path`"},
        Refusal{"sink_add_path_only_nul", kSinkAdd, R"({"kind":"local","label":"l","path":"\u0000","account_ids":[]})",
                "sink_json: NUL character in field `path`"},
        Refusal{"sink_add_local_label", kSinkAdd, R"({"kind":"local","label":"a\u0000b","path":"/p","account_ids":[]})",
                "sink_json: NUL character in field `label`"},
        Refusal{"sink_add_local_prefix", kSinkAdd,
                R"(["local","l","/p","mail\u0000/x",false,[]])", "sink_json: NUL character in field `prefix`"},
        Refusal{"sink_add_s3_bucket", kSinkAdd,
                R"({"kind":"s3","label":"l","endpoint":"https://e","bucket":"b\u0000","access_key_id":"a","secret_access_key":"s","account_ids":[]})",
                "sink_json: NUL character in field `bucket`"},
        Refusal{"sink_add_s3_endpoint", kSinkAdd,
                R"({"kind":"s3","label":"l","endpoint":"https://e\u0000.evil","bucket":"b","access_key_id":"a","secret_access_key":"s","account_ids":[]})",
                "sink_json: NUL character in field `endpoint`"},
        Refusal{"sink_update_label", kSinkUpdate, R"({"sink_id":1,"label":"\u0000"})",
                "sink_json: NUL character in field `label` at line 1 column 30"},
        Refusal{"import_second_path", kImport, R"({"paths":["/a","/b\u0000c"]})",
                "import_json: NUL character in field `paths` at line 1 column 28"},
        Refusal{"import_account_name", kImport, R"({"account_name":"old\u0000mail","paths":[]})",
                "import_json: NUL character in field `account_name` at line 1 column 31"},
        Refusal{"discover_path", kDiscover, R"({"paths":["\u0000"]})",
                "paths_json: NUL character in field `paths` at line 1 column 20"},
        Refusal{"restore_to_folder", kRestore, R"({"account_id":1,"to_folder":"Restored\u0000"})",
                "restore_json: NUL character in field `to_folder` at line 1 column 45"},
        Refusal{"restore_label_name", kRestore,
                R"({"account_id":1,"label_names":{"inbox":"INBOX","sent":"Sent\u0000","drafts":"Drafts"}})",
                "restore_json: NUL character in field `sent` at line 1 column 66"},
        Refusal{"account_add_username", kAccountAdd,
                R"({"provider":"imap","username":"u\u0000@x","password":"p","sink_ids":[]})",
                "account_json: NUL character in field `username` at line 1 column 41"},
        Refusal{"account_add_host", kAccountAdd,
                R"({"provider":"imap","username":"u","host":"mail.example.org\u0000.evil","sink_ids":[]})",
                "account_json: NUL character in field `host` at line 1 column 70"},
        Refusal{"account_add_label", kAccountAdd,
                R"({"provider":"imap","username":"u","label":"\u0000","sink_ids":[]})",
                "account_json: NUL character in field `label` at line 1 column 50"},
        Refusal{"account_update_label", kAccountUpdate, R"({"account_id":1,"label":"Work\u0000"})",
                "update_json: NUL character in field `label` at line 1 column 37"},
        Refusal{"begin_username", kBegin, R"({"username":"a@b\u0000"})",
                "request_json: NUL character in field `username` at line 1 column 24"},
        Refusal{"init_log_dir", kInit, R"({"log_dir":"/var/log/tolm\u0000/x"})",
                "config_json: NUL character in field `log_dir` at line 1 column 35"},
        Refusal{"init_keyring_file", kInit, R"({"test_keyring_file":"\u0000"})",
                "config_json: NUL character in field `test_keyring_file` at line 1 column 30"},
        Refusal{"init_outlook_imap", kInit, R"({"test_outlook_imap":"127.0.0.1\u0000:993"})",
                "config_json: NUL character in field `test_outlook_imap` at line 1 column 43"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A refusal shows at most the first 200 characters of a text the caller
// sent, then "…" and the text's whole length, wherever the text stands.
INSTANTIATE_TEST_SUITE_P(
    LongTexts, RefusalTest,
    testing::Values(
        Refusal{"unknown_key_cut", kVerify, "{\"" + std::string(300, 'k') + "\":1}",
                "verify_json: unknown field `" + std::string(200, 'k') +
                    "`… (300 bytes), expected `account_id` or `deep` at line 1 column 303"},
        Refusal{"unknown_key_at_the_cap_whole", kVerify, "{\"" + std::string(200, 'k') + "\":1}",
                "verify_json: unknown field `" + std::string(200, 'k') +
                    "`, expected `account_id` or `deep` at line 1 column 203"},
        Refusal{"unknown_variant_cut", kImport, R"({"paths":[],"format":")" + std::string(201, 'f') + "\"}",
                "import_json: unknown variant `" + std::string(200, 'f') +
                    "`… (201 bytes), expected one of `auto`, `takeout`, `plain` at line 1 column 225"},
        // Characters, not bytes: 200 two-byte characters are shown whole.
        Refusal{"string_value_cut_at_characters", kVerify,
                R"({"account_id":")" + [] {
                  // A lambda, because std::string can repeat a single char but not a two-byte
                  // sequence.
                  std::string s;
                  // 250 characters of two bytes each give 500 bytes, the length the message names.
                  // The column counts bytes too: 14 up to the colon, the opening quote, 500 bytes
                  // and the closing quote make 516.
                  for (int i = 0; i < 250; ++i) s += "\xC3\xA9";
                  return s;
                }() + "\"}",
                "verify_json: invalid type: string \"" + [] {
                  std::string s;
                  // 200 characters are 400 bytes here. A cap applied to bytes would stop after 100
                  // of them, and one with an odd byte limit could split a character and leave
                  // invalid UTF-8 in the message.
                  for (int i = 0; i < 200; ++i) s += "\xC3\xA9";
                  return s;
                }() + "\"… (500 bytes), expected i64 at line 1 column 516"},
        Refusal{"unknown_sink_key_cut", kSinkAdd, R"({"kind":"local",")" + std::string(1000, 'z') + "\":1}",
                "sink_json: unknown field `" + std::string(200, 'z') +
                    "`… (1000 bytes), expected one of `label`, `path`, `prefix`, `encrypt`, `account_ids`, `check_only`"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// Guards the size of the error itself: a caller who sends megabytes must not get megabytes back in
// the message or in whatever prints it.
TEST(RequestRecords, AHugeUnknownKeyGivesASmallRefusal) {
  const std::string key(10'000'000, 'k');
  auto refused = parse_verify("{\"" + key + "\":1}");
  ASSERT_FALSE(refused.has_value());
  // The message comes to about 310 bytes: 200 of the key and the rest fixed wording, length and
  // position. The limit leaves room for small changes of wording but not for a second quote of the
  // key.
  EXPECT_LT(refused.error().message.size(), 400u);
  // The length given is that of the whole key, not of the part shown, so the reader can tell how
  // much was cut.
  EXPECT_NE(refused.error().message.find("… (10000000 bytes)"), std::string::npos) << refused.error().message;
}

// Tells apart three ways a field can have no value: left out, given as null, or given as an empty
// list. Which of them are accepted, and whether they mean the same, depends on the field.
TEST(RequestRecords, OptionalAndDefaultedFieldsTakeTheirDefaults) {
  auto restore = parse_restore(R"({"account_id":4})");
  ASSERT_TRUE(restore.has_value());
  EXPECT_EQ(restore->account_id, 4);
  EXPECT_TRUE(restore->folder_ids.empty());
  EXPECT_FALSE(restore->dry_run);
  // A restore that doesn't say what to select takes the narrower choice, `missing`, and not `all`.
  EXPECT_EQ(restore->selection, SelectionIn::Missing);
  EXPECT_FALSE(restore->month.has_value());
  EXPECT_FALSE(restore->keep_folders.has_value());

  // Null is accepted for `keep_folders` and reads like a missing key, whereas null for `dry_run`
  // is refused in the table above, since that field has a default but isn't optional. 255 is the
  // largest value `connections` can hold; the table refuses 256. A choice without content may also
  // be written as an object with a null value, so `{"all":null}` means the same as `"all"`.
  auto with_nulls = parse_restore(R"({"account_id":4,"keep_folders":null,"connections":255,"selection":{"all":null}})");
  ASSERT_TRUE(with_nulls.has_value()) << with_nulls.error().message;
  EXPECT_FALSE(with_nulls->keep_folders.has_value());
  EXPECT_EQ(with_nulls->connections, std::optional<std::uint8_t>(255));
  EXPECT_EQ(with_nulls->selection, SelectionIn::All);

  // Leaves out `format`, which then becomes Auto; a null there is refused in the table above.
  auto import = parse_import(R"({"paths":["/a","/b"],"sink_ids":null})");
  ASSERT_TRUE(import.has_value());
  EXPECT_EQ(import->format, FormatIn::Auto);
  EXPECT_EQ(import->paths.size(), 2u);
  EXPECT_EQ(import->paths[1].text, "/b");
  // Null leaves `sink_ids` unset, which the next case keeps apart from an empty list.
  EXPECT_FALSE(import->sink_ids.has_value());
  auto import_empty_sinks = parse_import(R"({"paths":[],"sink_ids":[]})");
  ASSERT_TRUE(import_empty_sinks.has_value());
  // Checked before the list is read, because an unset optional must not be dereferenced. A list
  // that is present but empty stays present: code using the record can tell no answer about sinks
  // from the answer that there are none.
  ASSERT_TRUE(import_empty_sinks->sink_ids.has_value());
  EXPECT_TRUE(import_empty_sinks->sink_ids->empty());
}

// Records are also accepted as arrays, where the position stands in for the key. Reordering the
// fields of a record thus changes what such a text means, even though the object form still works.
TEST(RequestRecords, ArrayFormFillsFieldsInOrder) {
  // The space after the comma is allowed; `[7]` would do as well if only `account_id` were wanted,
  // since `deep` has a default.
  auto verify = parse_verify("[7, true]");
  ASSERT_TRUE(verify.has_value());
  EXPECT_EQ(verify->account_id, 7);
  EXPECT_TRUE(verify->deep);
  // An empty array passes here because no field of this record is required, while the same text is
  // refused for parse_verify, whose first field has no default.
  auto config = parse_init_config("[]");
  ASSERT_TRUE(config.has_value());
  EXPECT_FALSE(config->log_dir.has_value());
}

// Follows the password through the two account requests, which treat a missing one differently,
// and reads a schedule whose shape depends on its `kind`.
TEST(RequestRecords, AccountAddKeepsPasswordAsSecretAndDecodesSchedule) {
  // Inside the schedule, `time` comes before `kind`, so the decoder can't count on the tag being
  // the first key.
  auto add = parse_account_add(
      R"({"provider":"gmail","username":"a@b.c","password":"pw","schedule":{"time":90,"kind":"daily"},"sink_ids":[2,3]})");
  ASSERT_TRUE(add.has_value()) << add.error().message;
  EXPECT_EQ(add->password.reveal(), "pw");
  ASSERT_TRUE(add->schedule.has_value());
  // Stops the test if another kind was decoded; std::get on the wrong alternative would throw
  // instead of giving a readable failure.
  ASSERT_TRUE(std::holds_alternative<ScheduleIn::Daily>(add->schedule->value));
  EXPECT_EQ(std::get<ScheduleIn::Daily>(add->schedule->value).time, 90);
  EXPECT_EQ(add->sink_ids, (std::vector<std::int64_t>{2, 3}));

  // The least an account can be added with: provider, username and a list of sinks, which may be
  // empty but not left out.
  auto minimal = parse_account_add(R"({"provider":"gmail","username":"a@b.c","sink_ids":[]})");
  ASSERT_TRUE(minimal.has_value());
  // A password left out becomes an empty secret here, not an unset optional, so code using the
  // record has to test for empty. Null isn't a way to leave it out: the table above refuses it.
  EXPECT_TRUE(minimal->password.empty());
  EXPECT_FALSE(minimal->port.has_value());

  auto reauth = parse_account_reauth(R"({"account_id":1,"password":null})");
  ASSERT_TRUE(reauth.has_value());
  // Here the password is optional and null is allowed. Code shared by both requests must not
  // assume that one check for a missing password fits the two.
  EXPECT_FALSE(reauth->password.has_value());
}

// `kind` decides which other keys are allowed, so keys standing before it can only be judged once
// it is known. The two object texts differ only in where `kind` stands and must give equal
// records.
TEST(RequestRecords, SinkAddKindMayStandAnywhere) {
  auto first = parse_sink_add(R"({"kind":"local","label":"L","path":"/p","account_ids":[1]})");
  auto last = parse_sink_add(R"({"label":"L","path":"/p","account_ids":[1],"kind":"local"})");
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_TRUE(last.has_value()) << last.error().message;
  // Both results were asserted to hold a value before this; std::get would still throw if a text
  // were decoded as the other kind of sink.
  const auto& a = std::get<LocalSinkIn>(first->value);
  const auto& b = std::get<LocalSinkIn>(last->value);
  EXPECT_EQ(a.label, b.label);
  EXPECT_EQ(a.path, "/p");
  EXPECT_EQ(a.account_ids, b.account_ids);

  // In array form `kind` must lead, and the rest follow the order in kS3Keys: label `L`, no
  // preset, the endpoint, no region, virtual_host true, bucket `bkt`, no account_id, the key id
  // `AK`, the secret `SK`, allow_http false, no prefix, encrypt false and an empty account_ids.
  // The last field, `check_only`, is left off and takes its default.
  auto s3 = parse_sink_add(
      R"(["s3","L",null,"https://e",null,true,"bkt",null,"AK","SK",false,null,false,[]])");
  ASSERT_TRUE(s3.has_value()) << s3.error().message;
  const auto& conf = std::get<S3SinkIn>(s3->value);
  // The only true among the three flags given, so a shift by one place would show here or in the
  // bucket and secret below.
  EXPECT_TRUE(conf.virtual_host);
  EXPECT_EQ(conf.bucket, "bkt");
  EXPECT_EQ(conf.secret_access_key.reveal(), "SK");
}

// Requests that may carry a password or key must not repeat the caller's string values in a
// refusal, since messages can end up in logs or on a screen. Other requests do quote them:
// parse_verify answers `"5"` with `string "5"`.
TEST(RequestRecords, RefusalsOfSecretRequestsNeverQuoteTheirTexts) {
  // The password lands where a nested record is expected.
  auto add = parse_account_add(R"(["imap","u","pw","hunter2-secret"])");
  // The fourth place of an account array is `oauth`, a nested record, so a plain string there has
  // to be refused.
  ASSERT_FALSE(add.has_value());
  // Searches for the start of the secret only, so a shortened quote would be caught as well.
  EXPECT_EQ(add.error().message.find("hunter2"), std::string::npos) << add.error().message;
  // Makes sure the refusal is about the misplaced string itself. Had the decoder stopped earlier
  // for another reason, the check above would pass without proving anything.
  EXPECT_NE(add.error().message.find("invalid type: string"), std::string::npos);

  // Here the secret stands where it belongs and the fault is the number given for `label`, so the
  // check is that an error in one field doesn't bring its neighbours into the message.
  auto sink = parse_sink_add(R"({"kind":"s3","secret_access_key":"hunter2-secret","label":1})");
  ASSERT_FALSE(sink.has_value());
  EXPECT_EQ(sink.error().message.find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace tolm::ffi
