// The inside of ImapSource: the session state, its event loop, and the
// shared routines every operation runs its commands through (time limits,
// the result check that prefers a server's stated BYE reason, the emptying
// of the unsolicited queue, the selected-folder guard).
//
// Internal to the IMAP session (this header pulls in Asio).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <asio.hpp>

#include "sources/imap/imap_connection.h"
#include "sources/imap/imap_source.h"

namespace tolm::imap {

template <typename T>
using ImapResult = std::expected<T, ImapError>;

inline ImapError connection_lost_error() { return ImapError::imap(ProtocolError::connection_lost()); }

namespace detail {

// One connection and the event loop it runs on. The loop is declared first
// so that it outlives the connection's sockets and timers.
struct Session {
  asio::io_context io{1};
  std::unique_ptr<Connection> connection;
  // While the session opens: closes what the opening waits on (the
  // resolver, the TCP socket, the TLS stream's socket), so that a stop
  // request ends the wait at once. Once the connection exists, closing it
  // does that. Both run on the loop's thread only.
  std::function<void()> cut_opening;
  bool stopped = false;
  // Closes whatever the session waits on; posted by a stop request.
  void cut() {
    stopped = true;
    if (connection) {
      connection->close();
    } else if (cut_opening) {
      cut_opening();
    }
  }
};

// Runs a task on the session's loop on the calling thread until it is done.
template <typename T>
T run_blocking(asio::io_context& io, asio::awaitable<T> task) {
  std::optional<T> result;
  std::exception_ptr failure;
  asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
    if (e) {
      failure = e;
    } else {
      result.emplace(std::move(value));
    }
  });
  io.restart();
  while (!result && !failure) {
    if (io.run_one() == 0) break;
  }
  io.poll();
  if (result) return std::move(*result);
  std::string what = "internal failure";
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  if constexpr (requires { T(std::unexpect, ImapError::imap(ProtocolError::parse(what))); }) {
    return T(std::unexpect, ImapError::imap(ProtocolError::parse(what)));
  } else {
    return T{};
  }
}

// A command sent ahead of its reading (Source::sizes_ahead, fetch_ahead,
// all_uids_ahead, flags_ahead), and what has been read of its answer so far.
struct Ahead {
  enum class Kind { Sizes, Fetch, Search, Flags };
  Kind kind = Kind::Sizes;
  std::string command;                // as sent, without its tag
  std::vector<std::uint32_t> sorted;  // the UIDs a size request or fetch asks for
  std::string tag;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  std::vector<FetchedMessage> messages;
  std::uint64_t bytes = 0;
  std::vector<std::uint32_t> found;  // UID SEARCH
  std::vector<FlagUpdate> updates;   // a flag listing
  std::optional<ProtocolError> unreadable;  // a response of its answer that could not be parsed
  std::optional<ProtocolResult<void>> done;  // its tagged status, once read
};

// Opens the stream, reads the greeting, signs in, reads capabilities and
// enables QRESYNC when offered. With `password`, `config`'s password is
// taken from it after the greeting, before LOGIN.
asio::awaitable<ImapResult<ServerCaps>> open_session(Session& session, ImapConfig& config,
                                                     const ImapTimeouts& timeouts, AccessTokenSource* token,
                                                     const ImapSource::PasswordLater* password = nullptr);

}  // namespace detail

struct ImapSource::Impl {
  ImapConfig config;
  ImapTimeouts timeouts;
  std::shared_ptr<AccessTokenSource> token;
  std::unique_ptr<detail::Session> session;
  ServerCaps caps;
  std::optional<std::string> selected;
  std::uint32_t selected_messages = 0;
  // The last EXAMINE's answer carried [READ-ONLY].
  bool selected_read_only = false;
  // The answer of the last EXAMINE, with the number of commands sent up to
  // it: while nothing else has gone out since, the selection is as fresh as
  // a new EXAMINE would make it.
  struct Examined {
    std::string raw;
    FolderStatus status;
    std::uint64_t commands_sent = 0;
  };
  std::optional<Examined> examined;
  std::stop_token stop;

  detail::Connection& connection() { return *session->connection; }

  // Commands sent ahead, oldest first. The call that asks the same reads
  // its answer; every other operation first reads the answers still
  // outstanding and drops them (block).
  std::deque<detail::Ahead> ahead;

  // Runs `task` after the answers of every command sent ahead were read
  // and dropped.
  template <typename T>
  T block(asio::awaitable<T> task) {
    if (!ahead.empty()) (void)run(settle_ahead());
    return run(std::move(task));
  }

  // A requested stop closes the connection from the session's own loop (the
  // stopping thread only posts), so the task fails wherever it waits.
  template <typename T>
  T run(asio::awaitable<T> task) {
    if (!stop.stop_possible()) return detail::run_blocking(session->io, std::move(task));
    detail::Session* current = session.get();
    std::stop_callback on_stop(stop, [current] { asio::post(current->io, [current] { current->cut(); }); });
    return detail::run_blocking(session->io, std::move(task));
  }

  // The operation under a deadline of `limit`; its protocol-layer error is
  // converted with `convert`; expiry gives Timeout.
  template <typename T>
  asio::awaitable<ImapResult<T>> timed(std::chrono::milliseconds limit, asio::awaitable<detail::ProtocolResult<T>> op,
                                       ImapError (*convert)(ProtocolError) = &from_protocol_error) {
    connection().arm_deadline(limit);
    auto result = co_await std::move(op);
    connection().disarm_deadline();
    if (connection().deadline_passed()) co_return std::unexpected(ImapError::simple(ImapError::Kind::Timeout));
    if (!result) co_return std::unexpected(convert(std::move(result.error())));
    if constexpr (std::is_void_v<T>) {
      co_return ImapResult<void>{};
    } else {
      co_return std::move(*result);
    }
  }

  // A network failure, time-out or lost connection is replaced by the
  // throttling or quota reason of a BYE the server queued before it went.
  template <typename T>
  ImapResult<T> checked(ImapResult<T> result) {
    if (result) return result;
    const ImapError& error = result.error();
    const bool transport = error.kind() == ImapError::Kind::Io || error.kind() == ImapError::Kind::Timeout ||
                           (error.kind() == ImapError::Kind::Imap &&
                            (error.protocol_error()->kind == ProtocolError::Kind::Io ||
                             error.protocol_error()->kind == ProtocolError::Kind::ConnectionLost));
    if (!transport) return result;
    if (auto reason = bye_reason()) return std::unexpected(std::move(*reason));
    return result;
  }

  std::optional<ImapError> bye_reason();
  void drain_unsolicited();
  ImapResult<void> require_selected() const;

  // Sends `command` (a size request or fetch of `uids`, a search or a flag
  // listing) and queues it in `ahead`.
  asio::awaitable<ImapResult<void>> send_ahead(detail::Ahead::Kind kind, std::string command,
                                               std::span<const std::uint32_t> uids);
  // The command sent ahead as `command`, with its answer read to the end
  // (answers of the others read meanwhile go to them), taken out of the
  // queue. When none was sent, the others are read and dropped and the
  // command is sent now.
  asio::awaitable<ImapResult<detail::Ahead>> claim_ahead(detail::Ahead::Kind kind, std::string command,
                                                         std::span<const std::uint32_t> uids);
  asio::awaitable<detail::ProtocolResult<void>> read_ahead_until(const std::string& tag);
  asio::awaitable<ImapResult<void>> settle_ahead();

  asio::awaitable<ImapResult<FolderStatus>> examine_folder(const RemoteFolder& folder);
  // Leaves the selected folder before messages are appended (see
  // imap_append.cpp); a refusal keeps the selection and is no error.
  asio::awaitable<ImapResult<void>> leave_selected();
  asio::awaitable<ImapResult<std::optional<AppendedUid>>> read_done(const std::string& tag);
  asio::awaitable<ImapResult<void>> write_literal(std::string_view bytes);
  asio::awaitable<ImapResult<std::optional<AppendedUid>>> append_sync(const RemoteFolder& folder,
                                                                      const AppendMessage& message);
  asio::awaitable<std::vector<ImapResult<std::optional<AppendedUid>>>> append_pipelined(
      const RemoteFolder& folder, std::span<const AppendMessage> batch);
  asio::awaitable<std::vector<ImapResult<std::optional<AppendedUid>>>> append_all(
      const RemoteFolder& folder, std::span<const AppendMessage> messages);
};

template <typename T>
SourceResult<T> to_source(ImapResult<T> result) {
  if (!result) return std::unexpected(SourceError::from(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The tagged status of an APPEND (or another command read with read_done).
ImapResult<void> done_status(wire::Status status, const wire::ResponseText& text);
// An untagged BYE met while waiting: throttling/quota when its text says so,
// else the lost connection; nothing for any other response.
std::optional<ImapError> check_bye(const wire::Response& response);

}  // namespace tolm::imap
