// The keychain against a real Secret Service (gnome-keyring-daemon on a
// private bus, started by tests/peers/secret-service): items are stored,
// replaced, read and removed; a locked keyring and a missing service give
// the keychain error. The bus address is set for this process only.
#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>
#include <random>
#include <string>

#include "ffi/keychain/keychain.h"
#include "peer_env.h"
#include "secret_items.h"

namespace tolm::ffi::secrets {
namespace {

using testing_support::count_secret_items;
using testing_support::secret_test_schema;

// Runs the os functions, and the Secrets class over them, against whichever bus the environment
// names. Tests on the Keychain fixture use a working service and fresh item names, then look at
// results both through the same functions and by counting or writing items with libsecret
// directly. The KeychainUnavailable tests point the process at a locked keyring, a bus without the
// service or no bus, and check which error text comes back. The bus has to be chosen before the
// first keychain call of a test.
constexpr const char* kNotInKeychain = "the password is not in the keychain (remove and add this entry again)";

// Appends 32 random hex digits to the kind, as in "sink-" plus 32 digits, so that items left in
// the keyring by other tests or earlier runs are not met by accident.
std::string fresh_reference(const char* kind) {
  std::random_device random;
  std::string out = std::string(kind) + "-";
  const char* digits = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) out.push_back(digits[random() % 16]);
  return out;
}

// Overwrites the variable and nothing puts the old value back, so each test here picks its bus
// before touching the keychain. A switch in mid-process takes effect only if the keychain connects
// anew afterwards.
void use_bus(const std::string& address) { ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1); }

// Puts the process on the working bus before every test of the fixture, whatever address an
// earlier test left behind.
class Keychain : public ::testing::Test {
 protected:
  void SetUp() override {
    TOLM_REQUIRE_PEER_ENV(address, "TOLM_TEST_DBUS_ADDRESS");
    use_bus(address);
  }
};

TEST_F(Keychain, StoredSecretsReadBackAndAreReplacedInPlace) {
  const std::string reference = fresh_reference("account");
  ASSERT_TRUE(os::set(std::nullopt, reference, SecretString(std::string_view("first secret"))).has_value());
  auto first = os::get(std::nullopt, reference);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_EQ(first->reveal(), "first secret");

  ASSERT_TRUE(os::set(std::nullopt, reference, SecretString(std::string_view("second secret"))).has_value());
  auto second = os::get(std::nullopt, reference);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->reveal(), "second secret");
  // Reading back the second value would not reveal a stale first item beside it, so the items are
  // counted as well.
  EXPECT_EQ(count_secret_items(reference, ""), 1);
}

TEST_F(Keychain, RemovedAndNeverStoredItemsAreNotFound) {
  const std::string reference = fresh_reference("sink");
  auto never = os::get(std::nullopt, reference);
  ASSERT_FALSE(never.has_value());
  // Compares the whole error here; the check after the removal below looks at the message alone.
  EXPECT_EQ(never.error(), FfiError(ErrorCode::Keychain, kNotInKeychain));

  ASSERT_TRUE(os::set(std::nullopt, reference, SecretString(std::string_view("s3 keys"))).has_value());
  ASSERT_TRUE(os::remove(std::nullopt, reference).has_value());
  EXPECT_EQ(count_secret_items(reference, ""), 0);
  auto gone = os::get(std::nullopt, reference);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().message, kNotInKeychain);
  // Removing what is already gone succeeds.
  EXPECT_TRUE(os::remove(std::nullopt, reference).has_value());
}

TEST_F(Keychain, ItemsWithAndWithoutAnAccessGroupStayApart) {
  // Both items share one reference, so the access group is all that can keep them apart.
  const std::string reference = fresh_reference("key");
  const std::optional<std::string> group = std::string("TEAMID.com.dunmarrow.tolm");
  ASSERT_TRUE(os::set(std::nullopt, reference, SecretString(std::string_view("legacy"))).has_value());
  ASSERT_TRUE(os::set(group, reference, SecretString(std::string_view("protected"))).has_value());
  EXPECT_EQ(os::get(std::nullopt, reference)->reveal(), "legacy");
  EXPECT_EQ(os::get(group, reference)->reveal(), "protected");

  ASSERT_TRUE(os::remove(group, reference).has_value());
  EXPECT_FALSE(os::get(group, reference).has_value());
  // Removing the grouped item must not take the other one with it, although the reference is the
  // same.
  EXPECT_EQ(os::get(std::nullopt, reference)->reveal(), "legacy");
  EXPECT_TRUE(os::remove(std::nullopt, reference).has_value());
}

TEST_F(Keychain, ASecretThatIsNotTextIsRefused) {
  const std::string reference = fresh_reference("account");
  // Written behind our back as binary data under our attributes.
  const char bytes[] = {'\x01', '\xff', '\x00', '\x02'};
  // The length is passed explicitly because the third byte is zero and would otherwise end the
  // value early. The 0xff byte cannot occur in UTF-8 text.
  SecretValue* value = secret_value_new(bytes, sizeof bytes, "application/octet-stream");
  GError* error = nullptr;
  // These attributes have to match the ones os::get searches by. If they differed, the read below
  // would report a missing item and never reach the format check.
  GHashTable* attributes = secret_attributes_build(secret_test_schema(), "service", "com.dunmarrow.tolm", "account",
                                                   reference.c_str(), "group", "", nullptr);
  SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(secret_service_store_sync(service, secret_test_schema(), attributes, SECRET_COLLECTION_DEFAULT, "binary",
                                        value, nullptr, &error));
  g_hash_table_unref(attributes);
  secret_value_unref(value);
  g_object_unref(service);

  // The item is found but its content is refused, which has a message different from that of a
  // missing item.
  auto read = os::get(std::nullopt, reference);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), FfiError(ErrorCode::Keychain, "the keychain entry is not in the expected format"));
  // Removal does not depend on the content being readable, and it clears the planted item from the
  // keyring.
  EXPECT_TRUE(os::remove(std::nullopt, reference).has_value());
}

TEST_F(Keychain, ReferencesThatCannotNameAnItemAreRefused) {
  // The explicit length 8 keeps the zero byte inside the second name: four characters, the zero,
  // then three more. Without it the string would stop at "key-". The third name ends in bytes that
  // are not valid UTF-8.
  const std::vector<std::string> references = {"", std::string("key-\0abc", 8), "key-\xff\xfe"};
  for (const std::string& reference : references) {
    auto refused = os::set(std::nullopt, reference, SecretString(std::string_view("x")));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), FfiError(ErrorCode::Keychain, "keychain error"));
  }
}

TEST_F(Keychain, SecretsStoreSpeaksInMessageTexts) {
  // The access group is fixed when the store is built and decides the kind it reports: none gives
  // "legacy", a group gives "protected".
  Secrets store(std::nullopt);
  EXPECT_EQ(store.keychain_kind(), "legacy");
  EXPECT_EQ(Secrets(std::string("group")).keychain_kind(), "protected");
  const std::string name = fresh_reference("key");
  ASSERT_TRUE(store.set(name, SecretString(std::string_view("AGE-SECRET-KEY-1TEST"))).has_value());
  EXPECT_EQ(store.get(name)->reveal(), "AGE-SECRET-KEY-1TEST");
  ASSERT_TRUE(store.remove(name).has_value());
  auto missing = store.get(name);
  ASSERT_FALSE(missing.has_value());
  // The store's error is the bare message text, where os::get returns an FfiError with a code.
  EXPECT_EQ(missing.error(), kNotInKeychain);
}

// --- an unusable keychain ------------------------------------------------------------

TEST(KeychainUnavailable, ALockedKeyringGivesTheAccessError) {
  TOLM_REQUIRE_PEER_ENV(address, "TOLM_TEST_DBUS_LOCKED_ADDRESS");
  use_bus(address);
  const std::string reference = fresh_reference("account");
  const std::string prefix = "cannot access the keychain (locked or denied): ";

  auto stored = os::set(std::nullopt, reference, SecretString(std::string_view("secret")));
  ASSERT_FALSE(stored.has_value());
  // The same code 8 is expected when the service is missing, so the start of the message is what
  // tells a locked keyring from an absent service.
  EXPECT_EQ(stored.error().code, 8u);
  EXPECT_TRUE(stored.error().message.starts_with(prefix)) << stored.error().message;
  EXPECT_FALSE(stored.error().reason.has_value());

  auto read = os::get(std::nullopt, reference);
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().message.starts_with(prefix)) << read.error().message;

  // Removal must report the locked keyring too and not pass it off as an item that is already
  // gone.
  auto removed = os::remove(std::nullopt, reference);
  ASSERT_FALSE(removed.has_value());
  EXPECT_TRUE(removed.error().message.starts_with(prefix)) << removed.error().message;
}

TEST(KeychainUnavailable, NoSecretServiceGivesTheServiceFailure) {
  TOLM_REQUIRE_PEER_ENV(empty_bus, "TOLM_TEST_DBUS_EMPTY_ADDRESS");
  // A bus without the service, and no bus at all.
  for (const std::string& address : {empty_bus, std::string("unix:path=/nonexistent/tolm-no-bus")}) {
    // Set again in each round, since the second address has to replace the first before the next
    // call.
    use_bus(address);
    auto stored = os::set(std::nullopt, fresh_reference("key"), SecretString(std::string_view("secret")));
    ASSERT_FALSE(stored.has_value()) << address;
    EXPECT_EQ(stored.error().code, 8u);
    EXPECT_TRUE(stored.error().message.starts_with("keychain failure: ")) << stored.error().message;
    // Never a silent fallback: reading fails the same way.
    auto read = os::get(std::nullopt, fresh_reference("key"));
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().message.starts_with("keychain failure: ")) << read.error().message;
  }
}

TEST(KeychainUnavailable, RemovingAnEmptyNameNeedsNoKeychain) {
  use_bus("unix:path=/nonexistent/tolm-no-bus");
  Secrets store(std::nullopt);
  EXPECT_TRUE(store.remove("").has_value());
  // The same store on the same dead bus does fail here, which shows that the success above came
  // without asking the keychain.
  auto named = store.remove("key-00000000000000000000000000000000");
  ASSERT_FALSE(named.has_value());
  EXPECT_TRUE(named.error().starts_with("keychain failure: ")) << named.error();
}

}  // namespace
}  // namespace tolm::ffi::secrets
