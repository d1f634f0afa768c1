// A SecretStore held in memory, for tests of code that keeps secrets. It can
// be told to fail, to show what callers do when the keychain refuses.
// Any thread; one mutex guards the items.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/secrets/secret_store.h"

namespace tolm::secrets {

class MemorySecretStore final : public SecretStore {
 public:
  std::expected<void, std::string> set(std::string_view name, const SecretString& secret) override;
  std::expected<SecretString, std::string> get(std::string_view name) override;
  std::expected<void, std::string> remove(std::string_view name) override;

  // Every following call of that operation fails with `error` (nothing to
  // clear the failure).
  void fail_set(std::string error);
  void fail_remove(std::string error);

  bool contains(std::string_view name) const;
  std::vector<std::string> names() const;
  // Number of calls that reached the store, per operation.
  int set_calls() const;
  int remove_calls() const;

 private:
  struct State {
    std::map<std::string, SecretString, std::less<>> items;
    std::optional<std::string> set_error;
    std::optional<std::string> remove_error;
    int set_calls = 0;
    int remove_calls = 0;
  };
  mutable std::mutex mutex_;
  State state_;
};

}  // namespace tolm::secrets
