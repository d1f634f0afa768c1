// Account row -> IMAP session settings; the folders of a new account.
#include "jobs/config/imap_config.h"

#include <optional>
#include <string>

namespace tolm::config {

// Builds IMAP session settings from a stored account and records a server's folder list in the
// index. The two functions are independent: the first touches no index, and the second takes
// folders already listed. A null host and an empty one are refused alike.
std::expected<imap::ImapConfig, ConfigError> imap_config(const index::Account& account, SecretString password) {
  bool plain_loopback = false;
  if (account.security == "tls") {
    plain_loopback = false;
  } else if (account.security == "plain_loopback") {
    plain_loopback = true;
  } else {
    return std::unexpected(ConfigError::unknown_security(account.security));
  }
  if (!account.host || account.host->empty()) return std::unexpected(ConfigError::no_host());
  imap::ImapConfig config;
  config.host = *account.host;
  config.username = account.username;
  config.password = std::move(password);
  config.port = account.port.value_or(993);
  config.plain_loopback = plain_loopback;
  return config;
}

std::expected<std::uint64_t, index::IndexError> register_folders(index::Index& index, std::int64_t account_id,
                                                                 bool gmail,
                                                                 std::span<const imap::RemoteFolder> folders) {
  std::uint64_t registered = 0;
  for (const auto& folder : folders) {
    if (!folder.selectable) continue;
    using imap::SpecialUse;
    // Folders outside these three roles are skipped for Gmail and do not count as registered.
    if (gmail && folder.special_use != SpecialUse::All && folder.special_use != SpecialUse::Trash &&
        folder.special_use != SpecialUse::Junk) {
      continue;
    }
    std::optional<std::string> role;
    // A folder without a special use is passed on with no role, not with a role named after None.
    if (folder.special_use != SpecialUse::None) role = std::string(imap::special_use_name(folder.special_use));
    // Junk is still registered, but with inclusion off.
    bool included = folder.special_use != SpecialUse::Junk;
    auto id = index.upsert_folder(account_id, folder.name, role, included, folder.delimiter.value_or(""));
    if (!id) return std::unexpected(id.error());
    // Skipped folders are not counted, so the result can be smaller than the list.
    ++registered;
  }
  return registered;
}

}  // namespace tolm::config
