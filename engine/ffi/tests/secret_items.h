// The program's items in the test Secret Service, read through libsecret
// itself rather than through the keychain code under test.
#pragma once

#include <libsecret/secret.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tolm::ffi::testing_support {

// The schema the keychain stores its items under.
inline const SecretSchema* secret_test_schema() {
  static SecretSchema* schema =
      secret_schema_new("com.dunmarrow.tolm.Secret", SECRET_SCHEMA_NONE, "service", SECRET_SCHEMA_ATTRIBUTE_STRING,
                        "account", SECRET_SCHEMA_ATTRIBUTE_STRING, "group", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

// Items of one access group: those of one account, or every one without an
// account. -1 (and a test failure) when the service cannot be asked.
inline int count_secret_items(const std::optional<std::string>& account, const std::string& group) {
  // An own service proxy, not libsecret's process-wide one, which would keep
  // this process bound to one bus.
  GError* error = nullptr;
  SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, &error);
  if (service == nullptr) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return -1;
  }
  GHashTable* attributes =
      account ? secret_attributes_build(secret_test_schema(), "service", "com.dunmarrow.tolm", "account",
                                        account->c_str(), "group", group.c_str(), nullptr)
              : secret_attributes_build(secret_test_schema(), "service", "com.dunmarrow.tolm", "group", group.c_str(),
                                        nullptr);
  GList* items =
      secret_service_search_sync(service, secret_test_schema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  if (error != nullptr) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return -1;
  }
  const int count = static_cast<int>(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  return count;
}

}  // namespace tolm::ffi::testing_support
