// The encryption key set on a real index and an in-memory secret store:
// creating, replacing, confirming, the refusals with their error records, and
// the recipients handed to encrypted destinations.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "core/keys/key_set.h"
#include "core/secrets/memory_secret_store.h"
#include "crypto/age/secret_identity.h"
#include "index_test_support.h"

namespace tolm::keys {
namespace {

using index::testing::open_fresh;
using index::testing::RawDb;
using index::testing::TempDir;
using namespace std::chrono_literals;

// 2025-03-01T08:15:00Z and an hour later.
const index::Time kCreated = index::Time(std::chrono::sys_days(std::chrono::year(2025) / 3 / 1)) + 8h + 15min;
// Reads as 09:15 in the expected strings, so a test can tell whether a time came from the first
// call or from a later one.
const index::Time kLater = kCreated + 1h;

// Passed to key_error to turn index failures into a record, so these tests choose the code and the
// "index: " prefix themselves.
FfiError index_conversion(const index::IndexError& error) {
  return FfiError(ErrorCode::Storage, "index: " + error.message());
}

// Tests compare whole records: the code, the message and, where there is one, the short reason
// such as "keys_exist". Rewording a message therefore breaks them.
FfiError record_of(const KeyError& error) { return key_error(error, &index_conversion); }

class KeySet : public ::testing::Test {
 protected:
  TempDir dir_;
  index::Index index_ = open_fresh(dir_);
  secrets::MemorySecretStore store_;

  // Opens a new connection on each call, so checks read what was committed to the file and not any
  // state held by index_.
  RawDb raw() { return RawDb(dir_.path / "index.sqlite"); }

  NewKeys create_keys(index::Time at = kCreated) {
    auto keys = create_key_set_replacing_unconfirmed(index_, store_, at);
    EXPECT_TRUE(keys.has_value()) << (keys ? "" : keys.error().message());
    // ASSERT macros cannot be used in a function that returns a value, and EXPECT carries on after
    // a failure. Stopping here avoids reading a result that holds no keys.
    if (!keys) std::abort();
    return std::move(*keys);
  }

  void add_sink_with_recipients(const std::string& recipients_json) {
    RawDb db = raw();
    // The JSON is pasted between single quotes, so it must not contain one itself. The row has
    // encrypt set to 1, which makes the sink count as a user of the keys.
    ASSERT_EQ(db.exec("INSERT INTO sinks (kind, label, config_json, encrypt, recipients_json) VALUES "
                      "('local', 'disk', '{}', 1, '" + recipients_json + "')"),
              "");
  }
};

TEST_F(KeySet, AFreshInstallationHasNoKeys) {
  auto current = status(index_);
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(key_status_json(*current), R"({"device":null,"recovery":null,"ready":false})");
}

TEST_F(KeySet, CreatingStoresTheDeviceSecretAndReturnsTheRecoverySecretOnce) {
  // The returned object is the one place the recovery secret appears: the store ends up with a
  // single item, the device secret, and the recovery row has no keyring_ref.
  NewKeys keys = create_keys();

  // The recovery secret opens the recovery recipient.
  auto recovery_identity = crypto::parse_identity(keys.recovery_secret.reveal());
  ASSERT_TRUE(recovery_identity.has_value());
  EXPECT_EQ(recovery_identity->recipient(), keys.recovery);

  // The device secret sits in the store under key-<32 hex>, and nowhere in the index.
  const auto names = store_.names();
  ASSERT_EQ(names.size(), 1u);
  // The prefix has 4 characters and the hex part 32, hence 36. The search starts at position 4
  // because "k", "y" and "-" in the prefix are not hex digits.
  EXPECT_TRUE(names[0].size() == 36 && names[0].starts_with("key-") &&
              names[0].find_first_not_of("0123456789abcdef", 4) == std::string::npos)
      << names[0];
  auto device_identity = crypto::parse_identity(store_.get(names[0])->reveal());
  ASSERT_TRUE(device_identity.has_value());
  EXPECT_EQ(device_identity->recipient(), keys.device);

  RawDb db = raw();
  // Sorting by role puts "device" before "recovery", which fixes the row order. The keyring_ref of
  // the device row must equal the name in the store, since it is the link from the index to the
  // secret.
  EXPECT_EQ(db.rows("SELECT role, recipient, keyring_ref, created_at, confirmed_at FROM crypto_keys ORDER BY role"),
            (std::vector<std::vector<std::string>>{
                {"device", keys.device.to_string(), names[0], "2025-03-01T08:15:00Z", "NULL"},
                {"recovery", keys.recovery.to_string(), "NULL", "2025-03-01T08:15:00Z", "NULL"}}));
  // Secret keys in the age format start with AGE-SECRET-KEY-, so this catches a secret written
  // where the public recipient belongs.
  EXPECT_EQ(db.value("SELECT count(*) FROM crypto_keys WHERE recipient LIKE 'AGE-SECRET%'"), "0");

  auto current = status(index_);
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->device, (KeyInfo{keys.device.to_string(), "2025-03-01T08:15:00Z", std::nullopt}));
  EXPECT_EQ(current->recovery, (KeyInfo{keys.recovery.to_string(), "2025-03-01T08:15:00Z", std::nullopt}));
  EXPECT_FALSE(current->ready);

  // The reply contains the recovery secret in plain text, so it is itself a SecretString and has
  // to be revealed before it can be compared.
  const SecretString reply = key_create_reply(keys);
  EXPECT_EQ(reply.reveal(), R"({"device":")" + keys.device.to_string() + R"(","recovery":")" +
                                keys.recovery.to_string() + R"(","recovery_secret":")" +
                                std::string(keys.recovery_secret.reveal()) + R"(","confirmed":false})");
}

TEST_F(KeySet, CreatingAgainBeforeConfirmationReplacesThePairAndItsKeychainItem) {
  NewKeys first = create_keys();
  const auto first_names = store_.names();
  NewKeys second = create_keys(kLater);

  EXPECT_NE(second.device, first.device);
  EXPECT_NE(second.recovery, first.recovery);
  const auto names = store_.names();
  // One name that differs from the first shows that the new item was added and the old one
  // removed. The index likewise still has two rows, not four, both from the second call.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_NE(names[0], first_names[0]);
  auto current = status(index_);
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->device->recipient, second.device.to_string());
  EXPECT_EQ(current->recovery->created_at, "2025-03-01T09:15:00Z");
  EXPECT_EQ(raw().value("SELECT count(*) FROM crypto_keys"), "2");
}

TEST_F(KeySet, WithoutReplaceAnUnconfirmedSetIsKept) {
  NewKeys keys = create_keys();
  // The last argument is the permission to replace. With false an unconfirmed pair is enough for a
  // refusal, and neither the rows nor the store item may change.
  auto again = create(index_, store_, kLater, false);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind(), KeyError::Kind::UnconfirmedExist);
  EXPECT_EQ(record_of(again.error()), FfiError(ErrorCode::InvalidArgument,
                                               "encryption keys exist whose recovery key was never confirmed",
                                               "keys_exist"));
  EXPECT_EQ(status(index_)->device->recipient, keys.device.to_string());
  EXPECT_EQ(store_.names().size(), 1u);
}

TEST_F(KeySet, TheRecoveryKeyIsConfirmedOnlyByItsOwnSecret) {
  NewKeys keys = create_keys();
  const std::string secret(keys.recovery_secret.reveal());
  const std::string device_secret(store_.get(store_.names()[0])->reveal());
  std::string mistyped = secret;
  // Swaps one character past the 16-character "AGE-SECRET-KEY-1" prefix for a different one. Q and
  // P both belong to the Bech32 alphabet, so the text still looks like a key but its checksum no
  // longer fits.
  mistyped[20] = mistyped[20] == 'Q' ? 'P' : 'Q';

  const FfiError mismatch(ErrorCode::InvalidArgument, "that is not the recovery key of this installation",
                          "recovery_mismatch");
  // Covers a well-formed key that belongs to another recipient, a damaged key and text that is no
  // key. The three give the same record, so callers need to handle just one kind of mismatch.
  for (const std::string& typed : {device_secret, mistyped, std::string("my dog's name")}) {
    auto refused = confirm_recovery(index_, typed, kLater);
    ASSERT_FALSE(refused.has_value()) << typed;
    EXPECT_EQ(record_of(refused.error()), mismatch) << typed;
  }
  EXPECT_FALSE(status(index_)->ready);

  // Typed back in lower case with stray white space.
  std::string lower = secret;
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char may hold.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_TRUE(confirm_recovery(index_, "  " + lower + "\n", kLater).has_value());
  auto current = status(index_);
  ASSERT_TRUE(current.has_value());
  // Readiness depends on the recovery key: the device key still has a null confirmed_at in the
  // JSON below, and the set is ready all the same.
  EXPECT_TRUE(current->ready);
  EXPECT_EQ(current->recovery->confirmed_at, "2025-03-01T09:15:00Z");
  EXPECT_EQ(key_status_json(*current),
            R"({"device":{"recipient":")" + keys.device.to_string() +
                R"(","created_at":"2025-03-01T08:15:00Z","confirmed_at":null},"recovery":{"recipient":")" +
                keys.recovery.to_string() +
                R"(","created_at":"2025-03-01T08:15:00Z","confirmed_at":"2025-03-01T09:15:00Z"},"ready":true})");

  // Confirming again keeps the first time.
  ASSERT_TRUE(confirm_recovery(index_, secret, kLater + 1h).has_value());
  EXPECT_EQ(status(index_)->recovery->confirmed_at, "2025-03-01T09:15:00Z");
}

TEST_F(KeySet, AConfirmedSetIsNeverReplaced) {
  NewKeys keys = create_keys();
  ASSERT_TRUE(confirm_recovery(index_, keys.recovery_secret.reveal(), kLater).has_value());
  const auto names = store_.names();

  auto again = create_key_set_replacing_unconfirmed(index_, store_, kLater);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(record_of(again.error()),
            FfiError(ErrorCode::InvalidArgument, "encryption keys already exist and their recovery key is confirmed",
                     "keys_exist"));
  EXPECT_EQ(store_.names(), names);
  // One call to set, the one from the first creation, shows that the refusal comes before a new
  // secret is written and that there is nothing to clean up.
  EXPECT_EQ(store_.set_calls(), 1);
  EXPECT_EQ(status(index_)->device->recipient, keys.device.to_string());
}

TEST_F(KeySet, ASetUsedByADestinationIsNotReplaced) {
  NewKeys keys = create_keys();
  // The pair is still unconfirmed, so replacement would otherwise be allowed. It would remove the
  // stored secret of the device key that this sink lists as a recipient.
  add_sink_with_recipients(R"([{"role":"device","recipient":")" + keys.device.to_string() + R"("}])");
  auto again = create_key_set_replacing_unconfirmed(index_, store_, kLater);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(record_of(again.error()),
            FfiError(ErrorCode::InvalidArgument, "the encryption keys are used by a destination", "keys_exist"));
  EXPECT_EQ(status(index_)->device->recipient, keys.device.to_string());
  EXPECT_EQ(store_.names().size(), 1u);
}

TEST_F(KeySet, AKeychainRefusalWritesNoRows) {
  store_.fail_set("cannot access the keychain (locked or denied): the default keyring is locked");
  auto keys = create_key_set_replacing_unconfirmed(index_, store_, kCreated);
  ASSERT_FALSE(keys.has_value());
  // The error's own message carries a "keychain: " prefix. The record below leaves it out, because
  // its code already says so.
  EXPECT_EQ(keys.error().message(), "keychain: cannot access the keychain (locked or denied): the default keyring is locked");
  EXPECT_EQ(record_of(keys.error()),
            FfiError(ErrorCode::Keychain, "cannot access the keychain (locked or denied): the default keyring is locked"));
  // The secret goes into the store before the rows are written, so a store that refuses leaves the
  // index without keys.
  EXPECT_EQ(raw().value("SELECT count(*) FROM crypto_keys"), "0");
}

TEST_F(KeySet, AFailedIndexUpdateRemovesTheNewKeychainItem) {
  {
    RawDb db = raw();
    ASSERT_EQ(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON crypto_keys BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              "");
  }
  auto keys = create_key_set_replacing_unconfirmed(index_, store_, kCreated);
  ASSERT_FALSE(keys.has_value());
  EXPECT_EQ(keys.error().kind(), KeyError::Kind::Index);
  EXPECT_EQ(record_of(keys.error()).code, 7u);
  // Read together, one set call and an empty store show that the item was written and then taken
  // back. Without that step a secret would remain that no row refers to.
  EXPECT_EQ(store_.set_calls(), 1);
  EXPECT_TRUE(store_.names().empty());
}

TEST_F(KeySet, AFailedRemovalOfTheReplacedItemDoesNotUndoTheReplacement) {
  NewKeys first = create_keys();
  store_.fail_remove("keychain failure: gone away");
  // create_keys aborts on an error, so getting past this line already shows that the failed
  // removal was not reported as a failure of the replacement.
  NewKeys second = create_keys(kLater);
  EXPECT_EQ(status(index_)->device->recipient, second.device.to_string());
  EXPECT_EQ(store_.remove_calls(), 1);
  EXPECT_EQ(store_.names().size(), 2u);  // the old item stayed behind
}

TEST_F(KeySet, NewDestinationsGetBothRecipientsOnlyOnceConfirmed) {
  auto none = recipients_for_new_sink(index_);
  ASSERT_FALSE(none.has_value());
  // Having no keys and having unconfirmed keys are told apart by code and reason: NotFound with
  // "no_keys" here, InvalidArgument with "recovery_unconfirmed" further down.
  EXPECT_EQ(record_of(none.error()), FfiError(ErrorCode::NotFound, "no encryption keys yet", "no_keys"));

  NewKeys keys = create_keys();
  auto unconfirmed = recipients_for_new_sink(index_);
  ASSERT_FALSE(unconfirmed.has_value());
  EXPECT_EQ(record_of(unconfirmed.error()),
            FfiError(ErrorCode::InvalidArgument, "the recovery key has not been confirmed yet", "recovery_unconfirmed"));

  ASSERT_TRUE(confirm_recovery(index_, keys.recovery_secret.reveal(), kLater).has_value());
  auto json = recipients_for_new_sink(index_);
  ASSERT_TRUE(json.has_value());
  // Just the device entry carries created_at. The order, device first and then recovery, also
  // matters, as the comparison with `expected` below is made on a list.
  EXPECT_EQ(*json, R"([{"role":"device","recipient":")" + keys.device.to_string() +
                       R"(","created_at":"2025-03-01T08:15:00Z"},{"role":"recovery","recipient":")" +
                       keys.recovery.to_string() + R"("}])");

  // What is stored with the destination reads back as its encryption.
  auto encryption = sink_encryption(true, *json);
  // Two levels have to be checked: the outer one says whether the stored text could be read, the
  // inner one whether the destination is encrypted at all.
  ASSERT_TRUE(encryption.has_value() && encryption->has_value());
  const std::vector<crypto::Recipient> expected = {keys.device, keys.recovery};
  EXPECT_EQ((*encryption)->recipients, expected);
  EXPECT_EQ((*encryption)->fingerprint, crypto::recipients_fingerprint(expected));
  EXPECT_EQ((*encryption)->records.size(), 2u);
}

TEST(SinkEncryption, UnreadableRecipientsRefuseTheDestination) {
  // A real recipient is used so that the entries containing it fail for a single reason: one is an
  // object where an array is needed, the other has a number as created_at.
  auto pair = crypto::generate();
  ASSERT_TRUE(pair.has_value());
  const std::string good = pair->recipient.to_string();
  const std::vector<std::optional<std::string>> stored = {
      std::nullopt,
      "[]",
      "not json",
      R"({"role":"device","recipient":")" + good + R"("})",
      R"([{"role":"device"}])",
      R"([{"role":"device","recipient":"age1notakey"}])",
      R"([{"role":"device","recipient":")" + good + R"(","created_at":5}])",
  };
  for (const auto& json : stored) {
    auto refused = sink_encryption(true, json);
    ASSERT_FALSE(refused.has_value()) << json.value_or("<null>");
    EXPECT_EQ(record_of(refused.error()),
              FfiError(ErrorCode::Storage, "the encryption keys of this destination are missing or invalid"));
  }
  // Without encryption, missing recipients are not an error: the call succeeds and holds no
  // encryption. The same nullopt is refused above when encryption is on.
  auto plain = sink_encryption(false, std::nullopt);
  ASSERT_TRUE(plain.has_value());
  EXPECT_FALSE(plain->has_value());
}

TEST(ManifestRecipient, TheDeviceCreationTimeIsWrittenWithWholeSeconds) {
  struct Case {
    std::string stored;
    std::string written;
  };
  // Fractions are cut off, not rounded: 08:15:00.999 becomes 08:15:00. An offset of +00:00 turns
  // into Z and other offsets stay as they are, with no conversion to UTC. Lower-case t and z
  // become capitals. Text that is not a valid time, such as 30 February or a value without a zone,
  // comes back unchanged.
  const std::vector<Case> cases = {
      {"2025-03-01T08:15:00Z", "2025-03-01T08:15:00Z"},
      {"2025-03-01T08:15:00.123+00:00", "2025-03-01T08:15:00Z"},
      {"2025-03-01t08:15:07.5z", "2025-03-01T08:15:07Z"},
      {"2025-03-01T08:15:00+02:00", "2025-03-01T08:15:00+02:00"},
      {"2025-03-01T08:15:00.999-05:30", "2025-03-01T08:15:00-05:30"},
      {"yesterday", "yesterday"},
      {"2025-02-30T08:15:00Z", "2025-02-30T08:15:00Z"},
      {"2025-03-01 08:15:00", "2025-03-01 08:15:00"},
  };
  for (const Case& c : cases) {
    index::CryptoKeyRow row;
    row.role = index::KeyRole::Device;
    row.recipient = "age1example";
    row.created_at = c.stored;
    EXPECT_EQ(manifest_recipient(row).created_at, c.written) << c.stored;
  }
  index::CryptoKeyRow recovery;
  recovery.role = index::KeyRole::Recovery;
  recovery.recipient = "age1other";
  recovery.created_at = "2025-03-01T08:15:00Z";
  const auto record = manifest_recipient(recovery);
  EXPECT_EQ(record.role, "recovery");
  // The row does have a creation time, but the record for the recovery key leaves it out, in line
  // with the JSON made for new sinks.
  EXPECT_FALSE(record.created_at.has_value());
}

}  // namespace
}  // namespace tolm::keys
