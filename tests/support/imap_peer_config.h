// How the engine's IMAP client signs in to a real server of the test peers
// (imap_peers.h): implicit TLS to the server's host, which TOLM_REQUIRE_IMAP_PEER
// has made trusted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "imap_peers.h"
#include "sources/imap/imap_source.h"

namespace tolm::test {

// As `user` on the server's own port, or on `port` (a proxy in front of it,
// Dovecot's instance without CONDSTORE and QRESYNC).
inline imap::ImapConfig peer_config(const ImapPeer& peer, const std::string& user, const std::string& password,
                                    std::optional<std::uint16_t> port = std::nullopt) {
  imap::ImapConfig config;
  config.host = peer.host;
  config.username = user;
  config.password = SecretString(password);
  config.port = port.value_or(peer.port);
  return config;
}

}  // namespace tolm::test
