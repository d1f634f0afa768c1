// The settings of an IMAP session for a stored account, and the folders a new
// account starts with.
//
// Pure functions but for `register_folders`, which writes through the
// index writer its caller holds (the job thread).
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "core/config/config_error.h"
#include "core/index/index.h"
#include "crypto/secret_string.h"
#include "sources/imap/imap_source.h"
#include "sources/imap/types.h"

namespace tolm::config {

// Host, user name and port (993 when the account has none) of the account,
// with the given password (empty for XOAUTH2 sessions), moved into the
// result. The security text is checked first: "tls", or "plain_loopback"
// (no TLS, loopback hosts only); anything else is refused, then an account
// without a host.
std::expected<imap::ImapConfig, ConfigError> imap_config(const index::Account& account, SecretString password);

// Registers the selectable folders the server listed, in list order, and
// returns how many were registered. Gmail accounts keep only the all-mail
// folder (included), the trash (included) and the spam folder (not included):
// the rest of a Gmail mailbox is reached through all-mail and its labels.
// Other accounts get every selectable folder, all included but the junk
// folder. A folder already known keeps its inclusion and only takes the
// role. The first index error stops the registration; earlier folders stay.
std::expected<std::uint64_t, index::IndexError> register_folders(index::Index& index, std::int64_t account_id,
                                                                 bool gmail,
                                                                 std::span<const imap::RemoteFolder> folders);

}  // namespace tolm::config
