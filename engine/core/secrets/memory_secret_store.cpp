// The in-memory secret store.
#include "core/secrets/memory_secret_store.h"

namespace tolm::secrets {

// The call is counted before the error is looked at, so failed attempts count too. A failure
// leaves the stored items as they were.
std::expected<void, std::string> MemorySecretStore::set(std::string_view name, const SecretString& secret) {
  std::lock_guard lock(mutex_);
  ++state_.set_calls;
  if (state_.set_error) return std::unexpected(*state_.set_error);
  // Replaces the secret if the name is already present.
  state_.items.insert_or_assign(std::string(name), secret);
  return {};
}

// Not affected by fail_set or fail_remove. The result is built while the lock is held, so a later
// set or remove does not disturb it.
std::expected<SecretString, std::string> MemorySecretStore::get(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto found = state_.items.find(name);
  if (found == state_.items.end()) return std::unexpected(std::string("no such item"));
  return found->second;
}

std::expected<void, std::string> MemorySecretStore::remove(std::string_view name) {
  std::lock_guard lock(mutex_);
  ++state_.remove_calls;
  if (state_.remove_error) return std::unexpected(*state_.remove_error);
  // Removing a name that is not there counts as success.
  if (auto found = state_.items.find(name); found != state_.items.end()) state_.items.erase(found);
  return {};
}

// The error stays in force: every later set fails with it, as set does not clear it.
void MemorySecretStore::fail_set(std::string error) {
  std::lock_guard lock(mutex_);
  state_.set_error = std::move(error);
}

// Works like fail_set, for remove; the two errors are independent.
void MemorySecretStore::fail_remove(std::string error) {
  std::lock_guard lock(mutex_);
  state_.remove_error = std::move(error);
}

bool MemorySecretStore::contains(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return state_.items.find(name) != state_.items.end();
}

// Copies the names under the lock, so the list is a snapshot that later changes do not touch.
std::vector<std::string> MemorySecretStore::names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [name, secret] : state_.items) out.push_back(name);
  return out;
}

int MemorySecretStore::set_calls() const {
  std::lock_guard lock(mutex_);
  return state_.set_calls;
}

int MemorySecretStore::remove_calls() const {
  std::lock_guard lock(mutex_);
  return state_.remove_calls;
}

}  // namespace tolm::secrets
