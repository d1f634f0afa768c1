// The real IMAP servers of tests/peers, as one parameter of the tests that
// must hold on every server: Dovecot (tests/peers/dovecot) and Courier-IMAP
// (tests/peers/courier). Each publishes its address, two users and the CA
// that signs its certificate; what differs between them and matters to a
// test is named here (Courier keeps every folder below "INBOX.", and lacks
// CONDSTORE, QRESYNC and LITERAL+).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "peer_env.h"

namespace tolm::test {

enum class ImapServer { Dovecot, Courier };

struct ImapPeer {
  ImapServer server = ImapServer::Dovecot;
  std::string host;
  std::uint16_t port = 0;
  std::string user, password;    // the first user
  std::string user2, password2;  // the second user
  std::string ca;                // the CA file that signs the server's certificate
  // What a new folder's name starts with: Courier creates folders only
  // below INBOX, with "." between the levels.
  std::string folder_prefix;
  // Dovecot's second instance without CONDSTORE, QRESYNC and LITERAL+;
  // Courier has none of these itself.
  std::optional<std::uint16_t> plain_caps_port;

  std::string folder(const std::string& name) const { return folder_prefix + name; }
};

inline const char* imap_server_name(ImapServer server) {
  return server == ImapServer::Dovecot ? "Dovecot" : "Courier";
}

// The servers to run a parameterised test on.
inline std::vector<ImapServer> all_imap_servers() { return {ImapServer::Dovecot, ImapServer::Courier}; }

// The server's variables, or nothing when one is missing; `missing` names it.
inline std::optional<ImapPeer> imap_peer(ImapServer server, std::string* missing) {
  const char* prefix = server == ImapServer::Dovecot ? "TOLM_TEST_IMAP_" : "TOLM_TEST_COURIER_";
  ImapPeer peer;
  peer.server = server;
  auto get = [&](const char* name, std::string& out) {
    auto value = peer_env((std::string(prefix) + name).c_str());
    if (!value) {
      if (missing != nullptr && missing->empty()) *missing = std::string(prefix) + name;
      return false;
    }
    out = *value;
    return true;
  };
  std::string port;
  const bool complete = get("HOST", peer.host) & get("PORT", port) & get("USER", peer.user) &
                        get("PASSWORD", peer.password) & get("USER2", peer.user2) &
                        get("PASSWORD2", peer.password2) & get("CA", peer.ca);
  if (!complete) return std::nullopt;
  peer.port = static_cast<std::uint16_t>(std::stoi(port));
  if (server == ImapServer::Dovecot) {
    if (auto plain = peer_env("TOLM_TEST_IMAP_PLAIN_CAPS_PORT")) {
      peer.plain_caps_port = static_cast<std::uint16_t>(std::stoi(*plain));
    }
  } else {
    peer.folder_prefix = "INBOX.";
  }
  return peer;
}

}  // namespace tolm::test

// Reads the server's variables into `var` (an ImapPeer) and trusts its CA,
// or skips (fails under scripts/test) when they are missing.
#define TOLM_REQUIRE_IMAP_PEER(var, server)                                                     \
  ::tolm::test::ImapPeer var;                                                                   \
  do {                                                                                          \
    std::string tolm_missing_;                                                                  \
    auto tolm_peer_ = ::tolm::test::imap_peer(server, &tolm_missing_);                          \
    if (!tolm_peer_) {                                                                          \
      if (::tolm::test::peers_required()) FAIL() << "peer variable " << tolm_missing_ << " is not set"; \
      GTEST_SKIP() << "peer variable " << tolm_missing_ << " is not set (run scripts/test)";    \
    }                                                                                           \
    var = *tolm_peer_;                                                                          \
    ::setenv("SSL_CERT_FILE", var.ca.c_str(), 1);                                               \
  } while (0)
