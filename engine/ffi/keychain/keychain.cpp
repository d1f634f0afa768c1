// Secret Service calls through libsecret. Each operation opens its own
// SecretService proxy and drops it afterwards, so nothing lingers between
// calls.
#include "ffi/keychain/keychain.h"

#include <libsecret/secret.h>

#include <memory>
#include <utility>

namespace tolm::ffi::secrets {
namespace {

using Kind = KeychainFailure::Kind;

struct GObjectUnref {
  void operator()(gpointer object) const noexcept {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// GError has no reference count, so it is freed outright. g_error_free does not take null, which
// is fine here because unique_ptr never calls its deleter for an empty pointer.
struct GErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct HashTableUnref {
  void operator()(GHashTable* table) const noexcept { g_hash_table_unref(table); }
};
struct SecretValueUnref {
  void operator()(SecretValue* value) const noexcept { secret_value_unref(value); }
};

// Compared as text, because a D-Bus error name that GLib has no registered domain for reaches the
// caller only inside the GError.
constexpr const char* kIsLockedError = "org.freedesktop.Secret.Error.IsLocked";

// Built once on first use and kept for the whole process; callers borrow the pointer and must not
// unref it. With SECRET_SCHEMA_NONE the schema name takes part in matching, so changing it or an
// attribute name would leave items stored earlier unfound. The three names must agree with the
// keys set in attributes_of.
const SecretSchema* item_schema() {
  static SecretSchema* const schema =
      secret_schema_new("com.dunmarrow.tolm.Secret", SECRET_SCHEMA_NONE, "service", SECRET_SCHEMA_ATTRIBUTE_STRING,
                        "account", SECRET_SCHEMA_ATTRIBUTE_STRING, "group", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

// Leaves the attribute name empty and the limit zero; only the too-long kind has a use for them in
// map_err.
KeychainFailure failure(Kind kind, std::string detail = {}) { return KeychainFailure{kind, std::move(detail), {}, 0}; }

// Sorts a GLib error into the failure kinds.
KeychainFailure classify(GError* error) {
  // Covers a libsecret call that reports failure without setting an error; map_err then yields
  // "keychain failure: unknown failure".
  if (error == nullptr) return failure(Kind::Service, "unknown failure");
  // Denied and cancelled calls count as locked too, since in each case the keyring exists but did
  // not let this call in.
  bool locked = g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
                g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED) ||
                g_error_matches(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED) ||
                g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (g_dbus_error_is_remote_error(error)) {
    // The name has to be read before the strip below: stripping removes the "GDBus.Error:<name>: "
    // prefix that carries it, leaving only the readable part for the message. The returned name is
    // a fresh allocation, and g_free accepts null.
    gchar* name = g_dbus_error_get_remote_error(error);
    locked = locked || (name != nullptr && std::string_view(name) == kIsLockedError);
    g_free(name);
    g_dbus_error_strip_remote_error(error);
  }
  // Copied into a string because the GError is freed as soon as take returns.
  const std::string message = error->message != nullptr ? error->message : "";
  // Tested before the not-found case, so an error that counts as locked keeps its message as
  // detail.
  if (locked) return failure(Kind::NoAccess, message);
  if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT)) return failure(Kind::NotFound);
  return failure(Kind::Service, message);
}

// Takes ownership of the error and nulls the caller's pointer, so it can neither leak nor be freed
// twice. A null error is allowed and is handled by classify.
KeychainFailure take(GError*& error) {
  GErrorPtr owned(std::exchange(error, nullptr));
  return classify(owned.get());
}

// One Secret Service proxy for the length of one operation. libsecret's
// shared instance would live for the whole process, bound to the bus it
// first saw; an own proxy is dropped after the call, and with it the last
// reference to the session bus connection, so the next call connects to the
// bus the environment names then.
class Session {
 public:
  // The only way to get a Session, so a Session handed to a caller starts with a non-null service.
  // No flags are passed, so collections are not loaded up front; require_unlocked_default fetches
  // the one it needs.
  static std::expected<Session, KeychainFailure> open() {
    GError* error = nullptr;
    GObjectPtr<SecretService> service(
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, &error));
    if (!service) return std::unexpected(take(error));
    // Losing the bus must fail this call, not end the process.
    if (GDBusConnection* connection = g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get()))) {
      g_dbus_connection_set_exit_on_close(connection, FALSE);
    }
    return Session(std::move(service));
  }

  SecretService* service() const { return service_.get(); }

  // Items go to the default collection (the login keyring). A locked one is
  // reported rather than unlocked: unlocking would start a password prompt.
  std::expected<void, KeychainFailure> require_unlocked_default() {
    GError* error = nullptr;
    GObjectPtr<SecretCollection> collection(
        secret_collection_for_alias_sync(service(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    if (error != nullptr) return std::unexpected(take(error));
    // A null collection without an error means the default alias points at nothing. The error is
    // tested first so that a failed call is not mistaken for this.
    if (!collection) return std::unexpected(failure(Kind::NoAccess, "there is no default keyring"));
    if (secret_collection_get_locked(collection.get())) {
      return std::unexpected(failure(Kind::NoAccess, "the default keyring is locked"));
    }
    return {};
  }

 private:
  explicit Session(GObjectPtr<SecretService> service) : service_(std::move(service)) {}
  GObjectPtr<SecretService> service_;
};

// All three keys are set even when the entry has no group. The service matches items that carry
// every given attribute, so leaving "group" out would also match items of other groups. With it,
// account "a" with no group and account "a" in group "g" stay two separate items.
std::unique_ptr<GHashTable, HashTableUnref> attributes_of(const os::Entry& entry) {
  std::unique_ptr<GHashTable, HashTableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
  // The table borrows the strings; `entry` outlives every use of it.
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(entry.service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(entry.account.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("group"), const_cast<char*>(entry.group.c_str()));
  return table;
}

// The attributes are passed on as C strings, so a text with a NUL inside would be cut there and
// name a different item. D-Bus strings must also be valid UTF-8. Empty text is not refused here;
// entry tests for it.
bool is_attribute_text(std::string_view text) {
  return text.find('\0') == std::string_view::npos &&
         g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// Turns an internal result into the public one: the failure goes through map_err, the value is
// moved out. The void case needs its own branch because there is no value to dereference.
template <class T>
std::expected<T, FfiError> mapped(std::expected<T, KeychainFailure> result) {
  if (!result) return std::unexpected(os::map_err(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// Reads in stages, each with its own failure kind: no service, locked keyring, no match, locked
// item, unreadable secret, wrong format. The search does not ask for unlocking, so it raises no
// prompt, and it must ask for the secrets to be loaded, or secret_item_get_secret would have
// nothing to return.
std::expected<SecretString, KeychainFailure> read_item(const os::Entry& entry) {
  auto session = Session::open();
  if (!session) return std::unexpected(session.error());
  if (auto unlocked = session->require_unlocked_default(); !unlocked) return std::unexpected(unlocked.error());
  auto attributes = attributes_of(entry);
  GError* error = nullptr;
  GList* items = secret_service_search_sync(session->service(), item_schema(), attributes.get(),
                                            SECRET_SEARCH_LOAD_SECRETS, nullptr, &error);
  if (error != nullptr) return std::unexpected(take(error));
  // Keep the first item; release the list.
  GObjectPtr<SecretItem> item(items != nullptr ? static_cast<SecretItem*>(g_object_ref(items->data)) : nullptr);
  // The item kept above holds its own reference, so it survives the release of the list. An empty
  // list is fine here.
  g_list_free_full(items, g_object_unref);
  if (!item) return std::unexpected(failure(Kind::NotFound));
  // The search is not limited to the default collection, so a match can sit in another keyring
  // that is locked even though the check above passed.
  if (secret_item_get_locked(item.get())) return std::unexpected(failure(Kind::NoAccess, "the item is locked"));

  // The text pointer fetched below points into this value, so the value must stay alive until the
  // SecretString is built.
  std::unique_ptr<SecretValue, SecretValueUnref> value(secret_item_get_secret(item.get()));
  if (!value) return std::unexpected(failure(Kind::NoAccess, "the secret could not be read"));
  // Only text stored as text/plain is ours.
  const gchar* text = secret_value_get_text(value.get());
  // secret_value_get_text gives null for any content type other than text/plain.
  if (text == nullptr) return std::unexpected(failure(Kind::BadFormat));
  gsize length = 0;
  // Called only for the length; the validation and the result then cover exactly the stored bytes
  // rather than stopping at a terminator.
  secret_value_get(value.get(), &length);
  if (!g_utf8_validate(text, static_cast<gssize>(length), nullptr)) return std::unexpected(failure(Kind::BadFormat));
  return SecretString(std::string_view(text, length));
}

std::expected<void, KeychainFailure> write_item(const os::Entry& entry, const SecretString& secret) {
  auto session = Session::open();
  if (!session) return std::unexpected(session.error());
  if (auto unlocked = session->require_unlocked_default(); !unlocked) return std::unexpected(unlocked.error());
  auto attributes = attributes_of(entry);
  // The length is passed explicitly, so the secret need not end in a NUL. The content type must
  // stay text/plain, or read_item would refuse the item as badly formatted.
  std::unique_ptr<SecretValue, SecretValueUnref> value(
      secret_value_new(secret.reveal().data(), static_cast<gssize>(secret.size()), "text/plain"));
  // The label is what keyring managers display: account "mail-1" shows as "Tolm (mail-1)". Lookups
  // go by the attributes, not by this text.
  const std::string label = "Tolm (" + entry.account + ")";
  GError* error = nullptr;
  // Replaces an item with the same attributes rather than adding a second.
  const gboolean stored = secret_service_store_sync(session->service(), item_schema(), attributes.get(),
                                                    SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr,
                                                    &error);
  if (!stored) return std::unexpected(take(error));
  return {};
}

std::expected<void, KeychainFailure> remove_item(const os::Entry& entry) {
  auto session = Session::open();
  if (!session) return std::unexpected(session.error());
  // Needed for a truthful result: clearing touches only unlocked items, so with a locked keyring
  // it would match nothing and look like a successful removal.
  if (auto unlocked = session->require_unlocked_default(); !unlocked) return std::unexpected(unlocked.error());
  auto attributes = attributes_of(entry);
  GError* error = nullptr;
  // FALSE without an error means nothing matched: already gone, which is fine.
  secret_service_clear_sync(session->service(), item_schema(), attributes.get(), nullptr, &error);
  if (error != nullptr) return std::unexpected(take(error));
  return {};
}

}  // namespace

namespace os {

// Validates the names before any bus traffic. An absent group is stored as an empty one, so a
// group given as empty text is refused; otherwise the two would address the same item. A refusal
// carries no detail and reads just "keychain error".
std::expected<Entry, FfiError> entry(const std::optional<std::string>& access_group, std::string_view reference) {
  const bool valid = !reference.empty() && is_attribute_text(reference) &&
                     (!access_group || (!access_group->empty() && is_attribute_text(*access_group)));
  if (!valid) return std::unexpected(map_err(failure(Kind::Other)));
  return Entry{std::string(kKeychainService), std::string(reference), access_group.value_or(std::string())};
}

std::expected<SecretString, FfiError> get(const std::optional<std::string>& access_group, std::string_view reference) {
  auto described = entry(access_group, reference);
  if (!described) return std::unexpected(described.error());
  return mapped(read_item(*described));
}

std::expected<void, FfiError> set(const std::optional<std::string>& access_group, std::string_view reference,
                                  const SecretString& secret) {
  auto described = entry(access_group, reference);
  if (!described) return std::unexpected(described.error());
  return mapped(write_item(*described, secret));
}

std::expected<void, FfiError> remove(const std::optional<std::string>& access_group, std::string_view reference) {
  auto described = entry(access_group, reference);
  if (!described) return std::unexpected(described.error());
  return mapped(remove_item(*described));
}

// Every kind gets the same error code, so callers can tell them apart only by the message. A
// locked keyring, for example, gives "cannot access the keychain (locked or denied): the default
// keyring is locked".
FfiError map_err(const KeychainFailure& failure) {
  switch (failure.kind) {
    case Kind::Service:
      return FfiError(ErrorCode::Keychain, "keychain failure: " + failure.detail);
    case Kind::NoAccess:
      return FfiError(ErrorCode::Keychain, "cannot access the keychain (locked or denied): " + failure.detail);
    case Kind::NotFound:
      return FfiError(ErrorCode::Keychain, "the password is not in the keychain (remove and add this entry again)");
    case Kind::BadFormat:
      return FfiError(ErrorCode::Keychain, "the keychain entry is not in the expected format");
    case Kind::AttributeTooLong:
      return FfiError(ErrorCode::Keychain, "keychain attribute " + failure.attribute + " exceeds " +
                                               std::to_string(failure.limit) + " bytes");
    // Leaves the switch for the generic text below, which also serves names refused by entry.
    case Kind::Other:
      break;
  }
  return FfiError(ErrorCode::Keychain, "keychain error");
}

}  // namespace os

// Passes on only the message of the error and drops its code, as get and remove below do too. The
// access group of this object applies to each call.
std::expected<void, std::string> Secrets::set(std::string_view name, const SecretString& secret) {
  auto stored = os::set(access_group_, name, secret);
  if (!stored) return std::unexpected(stored.error().message);
  return {};
}

std::expected<SecretString, std::string> Secrets::get(std::string_view name) {
  auto secret = os::get(access_group_, name);
  if (!secret) return std::unexpected(secret.error().message);
  return std::move(*secret);
}

std::expected<void, std::string> Secrets::remove(std::string_view name) {
  // Nothing can be stored under an empty name, since entry refuses it, so removing one counts as
  // done. Without this line it would fail with "keychain error", as set and get do for an empty
  // name.
  if (name.empty()) return {};
  auto removed = os::remove(access_group_, name);
  if (!removed) return std::unexpected(removed.error().message);
  return {};
}

}  // namespace tolm::ffi::secrets
