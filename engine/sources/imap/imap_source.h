// One signed-in IMAP4rev1 session: implicit TLS (or plain TCP to this
// machine only), LOGIN or SASL XOAUTH2, capabilities, and the folder, fetch
// and append operations of the Source and RestoreTarget interfaces.
//
// Each session runs its own event loop on the thread that calls it; a call
// returns when the server has answered or a limit has passed (connect and
// TLS handshake 30 s each, no progress for `idle` in either direction, each
// later command `command`). A session is used by one thread at a time; it may
// move between threads between calls. Sessions are independent of each other.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "crypto/secret_string.h"
#include "sources/imap/imap_error.h"
#include "sources/imap/restore_target.h"
#include "sources/imap/source.h"
#include "sources/imap/token_source.h"
#include "sources/imap/types.h"

namespace tolm::imap {

struct ImapConfig {
  std::string host;  // host name or IP literal; also the TLS server name
  std::string username;
  SecretString password;  // LOGIN password; unused with a token source
  std::uint16_t port = 993;
  bool plain_loopback = false;  // no TLS, and only to this machine
};

struct ImapTimeouts {
  std::chrono::milliseconds idle{std::chrono::seconds(300)};
  std::chrono::milliseconds command{std::chrono::seconds(7200)};
};

struct ServerCaps {
  bool condstore = false;
  bool qresync = false;
  bool special_use = false;
  bool uidplus = false;
  bool gmail = false;
  bool literal_plus = false;
  bool literal_minus = false;
  bool multiappend = false;  // "MULTIAPPEND" (RFC 3502)
  bool unselect = false;  // "UNSELECT" (RFC 3691)
  bool namespaces = false;  // "NAMESPACE" (RFC 2342)
  // Field names and values, for the "imap connected" event.
  std::string debug() const;
  friend bool operator==(const ServerCaps&, const ServerCaps&) = default;
};

// True for "localhost" (any case), 127.x.y.z and exactly ::1.
bool is_loopback_host(std::string_view host);

// LIST attributes → (role, selectable). Names compare without ASCII case.
std::pair<SpecialUse, bool> folder_attributes(std::span<const std::string> attributes);

// An IMAP quoted string of a folder name; a name holding NUL, CR or LF is
// refused ("folder name not sendable").
std::expected<std::string, ImapError> quoted(std::string_view name);

// The APPEND command line (without tag). Only the system flags other than
// \Recent and keywords that are valid IMAP atoms are sent; `dropped_flags`
// (when given) receives how many were left out.
std::expected<std::string, ImapError> append_command(const RemoteFolder& folder, const AppendMessage& message,
                                                     bool non_synchronising, std::size_t* dropped_flags = nullptr);

class ImapSource final : public Source, public RestoreTarget {
 public:
  // `stop` cuts the opening wherever it waits (name lookup, TCP, TLS, the
  // greeting, the sign-in) and becomes the session's stop token (see
  // set_stop_token); a stopped opening fails with the cancelled I/O error.
  static std::expected<ImapSource, ImapError> connect_with(const ImapConfig& config, const ImapTimeouts& timeouts,
                                                           std::shared_ptr<AccessTokenSource> token,
                                                           std::stop_token stop = {});
  // The password of a LOGIN session, asked for once the connection is open
  // and the server has greeted (it may still be read from the keyring while
  // the connection opens): called once, on the opening's thread; nothing
  // means there is none, and the opening ends before LOGIN with the
  // cancelled I/O error.
  using PasswordLater = std::function<std::optional<SecretString>()>;
  // As connect_with for a LOGIN session, with `config`'s password taken
  // from `password` just before LOGIN; reconnections sign in with it.
  static std::expected<ImapSource, ImapError> connect_then_login(const ImapConfig& config,
                                                                 const ImapTimeouts& timeouts,
                                                                 PasswordLater password, std::stop_token stop = {});
  static std::expected<ImapSource, ImapError> connect_xoauth2(const ImapConfig& config,
                                                              std::shared_ptr<AccessTokenSource> token);

  ImapSource(ImapSource&&) noexcept;
  ImapSource& operator=(ImapSource&&) noexcept;
  ~ImapSource() override;

  // LOGOUT, then the connection is closed whether or not the server answered.
  std::expected<void, ImapError> logout();

  // Cancellation of the job that owns the session: once `stop` is
  // requested, the exchange in progress is cut by closing the connection (it
  // fails as a lost connection at once, not at its time-out), and so is
  // every later one. The caller tells a cancellation from a real loss by
  // asking its own stop token.
  void set_stop_token(std::stop_token stop);

  const ServerCaps& caps() const;

  // The personal namespace as the server's NAMESPACE answer gives it (its
  // first personal entry); the top level (empty prefix) without a NAMESPACE
  // capability or without a personal namespace, and then nothing is sent.
  // An answer that cannot be read is a refusal (Command), not a lost session.
  SourceResult<Namespace> personal_namespace() override;
  const std::optional<std::string>& selected() const;
  std::uint32_t selected_messages() const;

  // Source
  SourceResult<std::vector<RemoteFolder>> list_folders() override;
  SourceResult<FolderStatus> folder_status(const RemoteFolder& folder) override;
  SourceResult<FolderStatus> examine(const RemoteFolder& folder) override;
  SourceResult<std::vector<std::uint32_t>> uids_after(std::uint32_t after) override;
  SourceResult<std::vector<std::uint32_t>> all_uids() override;
  SourceResult<std::vector<std::pair<std::uint32_t, std::uint32_t>>> sizes(
      std::span<const std::uint32_t> uids) override;
  SourceResult<std::vector<FetchedMessage>> fetch(std::span<const std::uint32_t> uids) override;
  void sizes_ahead(std::span<const std::uint32_t> uids) override;
  void fetch_ahead(std::span<const std::uint32_t> uids) override;
  void all_uids_ahead() override;
  void flags_ahead(std::optional<std::uint64_t> since) override;
  SourceResult<std::vector<FlagUpdate>> flags(std::optional<std::uint64_t> since) override;
  SourceResult<ChangesSince> changes_since(const RemoteFolder& folder, std::uint32_t expected_uidvalidity,
                                           std::uint64_t modseq) override;
  SourceResult<void> reconnect() override;

  // RestoreTarget
  SourceResult<RemoteFolder> create_folder(std::string_view name) override;
  AppendResult append(const RemoteFolder& folder, const AppendMessage& message) override;
  std::vector<AppendResult> append_many(const RemoteFolder& folder, std::span<const AppendMessage> messages) override;
  SourceResult<std::vector<ExistingMessage>> existing_messages(std::span<const std::uint32_t> uids) override;
  SourceResult<void> copy_uids(std::span<const std::uint32_t> uids, const RemoteFolder& folder) override;

  struct Impl;

 private:
  // connect_with and connect_then_login: a token session, or LOGIN with the
  // password given just before it.
  static std::expected<ImapSource, ImapError> open(ImapConfig config, const ImapTimeouts& timeouts,
                                                   std::shared_ptr<AccessTokenSource> token,
                                                   const PasswordLater* password, std::stop_token stop);
  explicit ImapSource(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolm::imap
