// The real IMAP servers of tests/peers, as one parameter of the tests that
// must hold on every server: Dovecot (tests/peers/dovecot, with its second
// instance that hides CONDSTORE, QRESYNC and LITERAL+), Courier-IMAP
// (tests/peers/courier) and Cyrus IMAP (tests/peers/cyrus). Each publishes its
// address, two users and the CA that signs its certificate, Dovecot and
// Courier also where they keep their users' Maildir folders; what differs
// between them and matters to a test is named here (Courier keeps every
// folder below "INBOX." and lacks CONDSTORE, QRESYNC, LITERAL+ and
// SPECIAL-USE; Cyrus keeps them below "INBOX/" and makes the missing levels
// above a folder it creates), and a test gets users of its own the same way
// on each.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dovecot_user.h"
#include "peer_env.h"
#include "run_program.h"

namespace tolm::test {

enum class ImapServer { Dovecot, DovecotPlainCaps, Courier, Cyrus };

struct ImapPeer {
  ImapServer server = ImapServer::Dovecot;
  std::string host;
  std::uint16_t port = 0;
  std::string user, password;    // the first user
  std::string user2, password2;  // the second user
  std::string ca;                // the CA file that signs the server's certificate
  // What a new folder's name starts with, and what separates the levels of
  // a name: Courier creates folders only below INBOX, with ".", Cyrus
  // below INBOX with "/".
  std::string folder_prefix;
  std::string delimiter = "/";
  // Dovecot's second instance without CONDSTORE, QRESYNC and LITERAL+;
  // Courier has none of these itself.
  std::optional<std::uint16_t> plain_caps_port;
  // The folder that holds one Maildir folder per user ("<user>/Maildir");
  // none on Cyrus, which keeps mail in a store of its own.
  std::filesystem::path mail_root;
  // How a user is added: Dovecot's configuration (its password file lies
  // beside it), or Courier's or Cyrus's add-user program and its state folder.
  std::string conf;
  std::string add_user_program, state;

  bool has_special_use() const { return server != ImapServer::Courier; }
  bool has_qresync() const { return server == ImapServer::Dovecot; }
  std::string folder(const std::string& name) const { return folder_prefix + name; }
  // The Maildir folder that holds `folder` of `user` on disk (Dovecot and
  // Courier; Cyrus has none): both keep a folder "a<delimiter>b" as ".a.b"
  // beside INBOX's cur, new and tmp.
  std::filesystem::path maildir(const std::string& user, const std::string& folder) const {
    const std::filesystem::path root = mail_root / user / "Maildir";
    if (folder == "INBOX") return root;
    std::string leaf = folder.starts_with(folder_prefix) ? folder.substr(folder_prefix.size()) : folder;
    for (std::size_t at = leaf.find(delimiter); at != std::string::npos; at = leaf.find(delimiter, at + 1)) {
      leaf.replace(at, delimiter.size(), ".");
    }
    return root / ("." + leaf);
  }
};

inline const char* imap_server_name(ImapServer server) {
  switch (server) {
    case ImapServer::Dovecot: return "Dovecot";
    case ImapServer::DovecotPlainCaps: return "DovecotPlainCaps";
    case ImapServer::Courier: return "Courier";
    case ImapServer::Cyrus: return "Cyrus";
  }
  return "unknown";
}

// How GoogleTest names the parameter in its messages.
inline void PrintTo(ImapServer server, std::ostream* out) { *out << imap_server_name(server); }

// The server implementations: what restores and backups must hold on.
inline std::vector<ImapServer> all_imap_servers() { return {ImapServer::Dovecot, ImapServer::Courier}; }

// The same and Cyrus: the tests that look into no Maildir folder on disk.
inline std::vector<ImapServer> imap_servers_with_cyrus() {
  return {ImapServer::Dovecot, ImapServer::Courier, ImapServer::Cyrus};
}

// The same, with Dovecot also as a server without CONDSTORE and QRESYNC:
// the tests of what changed between two backups, which take another path
// there.
inline std::vector<ImapServer> imap_servers_and_plain_caps() {
  return {ImapServer::Dovecot, ImapServer::DovecotPlainCaps, ImapServer::Courier};
}

// The server's variables, or nothing when one is missing; `missing` names it.
inline std::optional<ImapPeer> imap_peer(ImapServer server, std::string* missing) {
  const char* prefix = server == ImapServer::Courier ? "TOLM_TEST_COURIER_"
                       : server == ImapServer::Cyrus ? "TOLM_TEST_CYRUS_"
                                                     : "TOLM_TEST_IMAP_";
  ImapPeer peer;
  peer.server = server;
  auto get = [&](const std::string& name, std::string& out) {
    auto value = peer_env((prefix + name).c_str());
    if (!value) {
      if (missing != nullptr && missing->empty()) *missing = prefix + name;
      return false;
    }
    out = *value;
    return true;
  };
  std::string port, mail_root;
  bool complete = get("HOST", peer.host) & get("USER", peer.user) & get("PASSWORD", peer.password) &
                  get("USER2", peer.user2) & get("PASSWORD2", peer.password2) & get("CA", peer.ca);
  switch (server) {
    case ImapServer::Dovecot:
      complete = complete & get("PORT", port) & get("CONF", peer.conf) & get("MAIL_ROOT", mail_root);
      if (auto plain = peer_env("TOLM_TEST_IMAP_PLAIN_CAPS_PORT")) {
        peer.plain_caps_port = static_cast<std::uint16_t>(std::stoi(*plain));
      }
      break;
    case ImapServer::DovecotPlainCaps:
      complete = complete & get("PLAIN_CAPS_PORT", port) & get("PLAIN_CAPS_CONF", peer.conf);
      // The instance keeps its own users and mail beside its configuration.
      if (complete) mail_root = (std::filesystem::path(peer.conf).parent_path() / "mail").string();
      break;
    case ImapServer::Courier:
      complete = complete & get("PORT", port) & get("MAIL_ROOT", mail_root) &
                 get("ADD_USER", peer.add_user_program) & get("STATE", peer.state);
      peer.folder_prefix = "INBOX.";
      peer.delimiter = ".";
      break;
    case ImapServer::Cyrus:
      complete = complete & get("PORT", port) & get("ADD_USER", peer.add_user_program) & get("STATE", peer.state);
      peer.folder_prefix = "INBOX/";
      break;
  }
  if (!complete) return std::nullopt;
  peer.port = static_cast<std::uint16_t>(std::stoi(port));
  peer.mail_root = mail_root;
  return peer;
}

// A name no other test of this run gives a user or folder of the shared
// server: `prefix`, this test program's process id, the time it first asked
// and a count. Process ids come round again while the servers run (a whole
// test run starts tens of thousands of processes), and a user named again
// would find the mailbox of the test before it.
inline std::string unique_name(const std::string& prefix) {
  static const auto started = std::chrono::system_clock::now().time_since_epoch() / std::chrono::microseconds(1);
  static int counter = 0;
  return prefix + std::to_string(::getpid()) + "t" + std::to_string(started) + "x" + std::to_string(++counter);
}

// Gives the server a user with `password` and an empty mailbox, for one
// test alone; sign-ins that follow a success find the user.
inline ::testing::AssertionResult add_imap_user(const ImapPeer& peer, const std::string& user,
                                                const std::string& password) {
  if (peer.add_user_program.empty()) return add_dovecot_user(peer.conf, user, password, peer.mail_root);
  const ProgramRun run = run_program({peer.add_user_program, peer.state, user, password});
  if (run.status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << peer.add_user_program << " " << user << " exited with " << run.status;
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
