// Creating, confirming and reading the key set, and handing its recipients
// to encrypted destinations.
#include "core/keys/key_set.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

#include "core/error/log.h"
#include "core/store/store_id.h"
#include "crypto/age/secret_identity.h"

namespace tolm::keys {
namespace {

// Makes a device key and a recovery key, tracks whether the user has proved to hold the recovery
// key, and hands both recipients to encrypted destinations. The index keeps the recipients and a
// reference to the device secret, the secret store keeps that secret, and the recovery secret
// leaves only in the result of create(). confirm_recovery() must succeed before
// recipients_for_new_sink() gives anything out. sink_encryption() later turns the recorded JSON
// back into usable recipients, and the functions at the end write the JSON replies.
constexpr std::string_view kLogTarget = "tolm_core::keys";

// The result points into `rows`, so it holds only while that vector lives unchanged; null means no
// row has the role.
const index::CryptoKeyRow* first_of(const std::vector<index::CryptoKeyRow>& rows, index::KeyRole role) {
  auto found = std::find_if(rows.begin(), rows.end(), [role](const auto& row) { return row.role == role; });
  return found == rows.end() ? nullptr : &*found;
}

KeyInfo info_of(const index::CryptoKeyRow& row) { return KeyInfo{row.recipient, row.created_at, row.confirmed_at}; }

bool is_encryption_keys_conflict(const index::IndexError& error) {
  return error.kind() == index::IndexError::Kind::Conflict;
}

// --- RFC 3339 re-formatting -----------------------------------------------------

bool read_digits(std::string_view text, std::size_t position, std::size_t count, int& value) {
  // Every failure returns before `value` is written, so the caller's number stays as it was.
  if (position + count > text.size()) return false;
  const char* first = text.data() + position;
  const char* last = first + count;
  if (!std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; })) return false;
  // The result needs no check: the characters are known to be digits, and the two or four asked
  // for here fit an int.
  std::from_chars(first, last, value);
  return true;
}

// 2024 and 2000 are leap years, 1900 is not: it divides by 100 but not by 400.
bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, since it indexes the table; the caller tests that earlier in the same
// condition.
int days_in_month(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// "2025-03-01T08:15:00.5+02:00" → "2025-03-01T08:15:00+02:00"; an offset of
// zero is written "Z". Nothing when the text is not an RFC 3339 date-time.
std::optional<std::string> rfc3339_whole_seconds(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The length test comes before the first direct index, so text[4] to text[16] exist whenever
  // they are read.
  if (!read_digits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' || !read_digits(text, 5, 2, month) ||
      text[7] != '-' || !read_digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
      !read_digits(text, 11, 2, hour) || text[13] != ':' || !read_digits(text, 14, 2, minute) || text[16] != ':' ||
      !read_digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  // A leap second, written as second 60, is refused, and so is 29 February outside a leap year.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return std::nullopt;
  }
  std::size_t position = 19;
  if (position < text.size() && text[position] == '.') {
    const std::size_t digits_start = ++position;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9') ++position;
    // A point needs at least one digit after it: "08:15:00.Z" gives nothing.
    if (position == digits_start) return std::nullopt;
  }
  std::string offset;
  // `position` is at most the text's size, so substr cannot throw. A time without an offset leaves
  // this empty and fails the length test below.
  const std::string_view zone = text.substr(position);
  if (zone == "Z" || zone == "z") {
    offset.push_back('Z');
  } else {
    int offset_hours = 0, offset_minutes = 0;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !read_digits(zone, 1, 2, offset_hours) ||
        zone[3] != ':' || !read_digits(zone, 4, 2, offset_minutes) || offset_hours > 23 || offset_minutes > 59) {
      return std::nullopt;
    }
    // Both "+00:00" and "-00:00" become "Z". Any other offset is kept as read, and the clock time
    // is never shifted to UTC.
    offset = offset_hours == 0 && offset_minutes == 0 ? std::string("Z") : std::string(zone);
  }
  // The separator is written as "T" whatever case it was read in.
  return std::string(text.substr(0, 10)) + "T" + std::string(text.substr(11, 8)) + offset;
}

// --- JSON helpers -----------------------------------------------------------------

nlohmann::ordered_json key_info_object(const KeyInfo& info) {
  nlohmann::ordered_json object;
  object["recipient"] = info.recipient;
  object["created_at"] = info.created_at;
  // An unconfirmed key still has the field, with null as its value.
  object["confirmed_at"] = info.confirmed_at ? nlohmann::ordered_json(*info.confirmed_at) : nlohmann::ordered_json();
  return object;
}

// The JSON string literal of `text`, appended to `out` (which has room).
void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      constexpr std::string_view kHex = "0123456789abcdef";
      out.append("\\u00");
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

// Must count exactly what append_json_string() writes, because key_create_reply() reserves by it.
// For a"b that is 2 quotes + 1 + 2 + 1 = 6.
std::size_t json_string_size(std::string_view text) {
  std::size_t size = 2;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    size += (c == '"' || c == '\\') ? 2 : byte < 0x20 ? 6 : 1;
  }
  return size;
}

}  // namespace

// Works in an order that keeps the old set usable until the new one is recorded: check the present
// rows, generate both keys, store the device secret, write the rows, and only then remove the old
// secrets. A failure before the rows are written leaves the old rows and their secrets in place.
std::expected<NewKeys, KeyError> create(index::Index& index, secrets::SecretStore& store, index::Time now,
                                        bool replace) {
  auto rows = index.current_keys();
  if (!rows) return std::unexpected(KeyError::index(rows.error()));
  std::vector<std::int64_t> replaced_ids;
  if (!rows->empty()) {
    // One confirmed row is enough to refuse, whatever `replace` says.
    const bool confirmed = std::any_of(rows->begin(), rows->end(), [](const auto& row) { return row.confirmed_at; });
    if (confirmed) return std::unexpected(KeyError::Kind::AlreadyExist);
    if (!replace) return std::unexpected(KeyError::Kind::UnconfirmedExist);
    // Every row is checked before anything changes, so a single recipient in use stops the whole
    // replacement.
    for (const index::CryptoKeyRow& row : *rows) {
      auto in_use = index.recipient_in_use(row.recipient);
      if (!in_use) return std::unexpected(KeyError::index(in_use.error()));
      if (*in_use) return std::unexpected(KeyError::Kind::InUse);
      replaced_ids.push_back(row.id);
    }
  }

  auto device = crypto::generate();
  if (!device) return std::unexpected(KeyError::Kind::Random);
  auto recovery = crypto::generate();
  if (!recovery) return std::unexpected(KeyError::Kind::Random);

  const std::string keyring_ref = "key-" + recovery::new_store_id();
  {
    // The device secret exists as text only for the keychain call.
    const SecretString device_secret = device->identity.to_secret_string();
    // The secret is stored before the rows are written, so no row names a secret that was never
    // saved.
    if (auto stored = store.set(keyring_ref, device_secret); !stored) {
      return std::unexpected(KeyError::keychain(stored.error()));
    }
  }
  const std::string device_text = device->recipient.to_string();
  const std::string recovery_text = recovery->recipient.to_string();

  auto recorded = rows->empty()
                      ? index.add_key_set(device_text, keyring_ref, recovery_text, now)
                      : index.replace_unconfirmed_key_set(replaced_ids, device_text, keyring_ref, recovery_text, now);
  if (!recorded) {
    // The new secret must not outlive the rows that would have named it.
    (void)store.remove(keyring_ref);
    // A conflict gets the same answer as a confirmed set found at the start; other index errors
    // are passed on as they are.
    if (is_encryption_keys_conflict(recorded.error())) return std::unexpected(KeyError::Kind::AlreadyExist);
    return std::unexpected(KeyError::index(recorded.error()));
  }

  if (!rows->empty()) {
    for (const index::CryptoKeyRow& row : *rows) {
      if (!row.keyring_ref) continue;
      // The new rows are already recorded, so a failure here only leaves an unused secret behind.
      // Returning an error instead would lose the recovery secret, which the caller has not
      // received yet.
      if (auto removed = store.remove(*row.keyring_ref); !removed) {
        log::event(log::Level::Warn, kLogTarget, "the replaced device key could not be removed from the keychain");
      }
    }
    log::event(log::Level::Info, kLogTarget, "unconfirmed encryption keys replaced");
  }
  return NewKeys{recovery->identity.to_secret_string(), device->recipient, recovery->recipient};
}

std::expected<NewKeys, KeyError> create_key_set_replacing_unconfirmed(index::Index& index, secrets::SecretStore& store,
                                                                      index::Time now) {
  return create(index, store, now, true);
}

std::expected<KeyStatus, KeyError> status(const index::Index& index) {
  auto rows = index.current_keys();
  if (!rows) return std::unexpected(KeyError::index(rows.error()));
  KeyStatus result;
  if (const auto* device = first_of(*rows, index::KeyRole::Device)) result.device = info_of(*device);
  if (const auto* recovery = first_of(*rows, index::KeyRole::Recovery)) result.recovery = info_of(*recovery);
  // Only the recovery key's confirmation counts; the device key merely has to exist.
  result.ready = result.device && result.recovery && result.recovery->confirmed_at;
  return result;
}

std::expected<void, KeyError> confirm_recovery(index::Index& index, std::string_view typed, index::Time now) {
  auto rows = index.current_keys();
  if (!rows) return std::unexpected(KeyError::index(rows.error()));
  const auto* recovery_row = first_of(*rows, index::KeyRole::Recovery);
  if (recovery_row == nullptr) return std::unexpected(KeyError::Kind::NoKeys);
  auto identity = crypto::parse_identity(typed);
  if (!identity) return std::unexpected(KeyError::Kind::InvalidIdentity);
  const std::string recipient = identity->recipient().to_string();
  // The recovery secret is not kept, so the typed identity is judged by the recipient derived from
  // it.
  if (recipient != recovery_row->recipient) return std::unexpected(KeyError::Kind::WrongRecovery);
  if (auto confirmed = index.confirm_recovery_key(recipient, now); !confirmed) {
    return std::unexpected(KeyError::index(confirmed.error()));
  }
  return {};
}

upload::manifest::Recipient manifest_recipient(const index::CryptoKeyRow& row) {
  upload::manifest::Recipient record;
  record.recipient = row.recipient;
  if (row.role == index::KeyRole::Device) {
    record.role = "device";
    // A creation time that cannot be read as RFC 3339 is passed on as stored. Only the device
    // record gets one.
    record.created_at = rfc3339_whole_seconds(row.created_at).value_or(row.created_at);
  } else {
    record.role = "recovery";
  }
  return record;
}

std::expected<std::string, KeyError> recipients_for_new_sink(const index::Index& index) {
  auto rows = index.current_keys();
  if (!rows) return std::unexpected(KeyError::index(rows.error()));
  const auto* device = first_of(*rows, index::KeyRole::Device);
  const auto* recovery = first_of(*rows, index::KeyRole::Recovery);
  if (device == nullptr || recovery == nullptr) return std::unexpected(KeyError::Kind::NoKeys);
  // Refusing here keeps a new destination from being encrypted to a recovery key the user may not
  // hold.
  if (!recovery->confirmed_at) return std::unexpected(KeyError::Kind::NotConfirmed);
  return upload::manifest::recipients_to_json({manifest_recipient(*device), manifest_recipient(*recovery)});
}

std::expected<std::optional<SinkEncryption>, KeyError> sink_encryption(
    bool encrypt, const std::optional<std::string>& recipients_json) {
  // An empty optional is a success and means no encryption; `recipients_json` is then not looked
  // at.
  if (!encrypt) return std::optional<SinkEncryption>{};
  if (!recipients_json) return std::unexpected(KeyError::Kind::SinkKeysInvalid);
  auto records = upload::manifest::recipients_from_json(*recipients_json);
  if (!records || records->empty()) return std::unexpected(KeyError::Kind::SinkKeysInvalid);
  SinkEncryption encryption;
  for (const auto& record : *records) {
    auto recipient = crypto::parse_recipient(record.recipient);
    // One unreadable recipient fails the whole list; skipping it would encrypt to fewer keys than
    // were recorded.
    if (!recipient) return std::unexpected(KeyError::Kind::SinkKeysInvalid);
    encryption.recipients.push_back(*recipient);
  }
  // Computed from the parsed recipients, not from the text of the records.
  encryption.fingerprint = crypto::recipients_fingerprint(encryption.recipients);
  encryption.records = std::move(*records);
  return std::optional<SinkEncryption>(std::move(encryption));
}

std::string key_info_json(const KeyInfo& info) { return key_info_object(info).dump(); }

std::string key_status_json(const KeyStatus& status) {
  nlohmann::ordered_json object;
  object["device"] = status.device ? key_info_object(*status.device) : nlohmann::ordered_json();
  object["recovery"] = status.recovery ? key_info_object(*status.recovery) : nlohmann::ordered_json();
  object["ready"] = status.ready;
  return object.dump();
}

// Builds the JSON by hand in a single buffer, which then moves into the SecretString, so the
// recovery secret passes through no JSON object on the way.
SecretString key_create_reply(const NewKeys& keys) {
  const std::string device = keys.device.to_string();
  const std::string recovery = keys.recovery.to_string();
  const std::string_view secret = keys.recovery_secret.reveal();
  constexpr std::string_view kDevice = "{\"device\":";
  constexpr std::string_view kRecovery = ",\"recovery\":";
  constexpr std::string_view kSecret = ",\"recovery_secret\":";
  // Fixed to false, as the reply describes a set that was just created.
  constexpr std::string_view kEnd = ",\"confirmed\":false}";
  // Each piece appended below must be counted here. With too small a sum the string would grow
  // while being filled, and could leave a copy of the secret in the freed buffer.
  const std::size_t size = kDevice.size() + json_string_size(device) + kRecovery.size() +
                           json_string_size(recovery) + kSecret.size() + json_string_size(secret) + kEnd.size();
  std::string reply;
  reply.reserve(size);
  reply.append(kDevice);
  append_json_string(reply, device);
  reply.append(kRecovery);
  append_json_string(reply, recovery);
  reply.append(kSecret);
  append_json_string(reply, secret);
  reply.append(kEnd);
  return SecretString(std::move(reply));
}

}  // namespace tolm::keys
