// The write side of an IMAP session, for restores: CREATE, APPEND (pipelined
// batches with non-synchronising literals where the server allows, else one
// synchronising APPEND per message), the Message-ID probe and UID COPY.
#include <array>
#include <chrono>

#include <fmt/format.h>

#include "sources/imap/imap_log.h"
#include "sources/imap/imap_session.h"
#include "sources/imap/utf7.h"

namespace tolm::imap {
namespace {

using Clock = std::chrono::steady_clock;
using AppendImapResult = ImapResult<std::optional<AppendedUid>>;

constexpr std::size_t kBatchMessages = 32;
constexpr std::size_t kBatchBytes = 8u << 20;
constexpr std::size_t kLiteralMinusMax = 4096;

std::uint64_t elapsed_ms(Clock::time_point start) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_atom(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x21 || u > 0x7E) return false;
    switch (c) {
      case '(': case ')': case '{': case '%': case '*': case '"': case '\\': case ']': return false;
      default: break;
    }
  }
  return true;
}

// The flag as it may be sent, or nothing when it must be left out: the
// system flags except \Recent (which only the server sets), and keywords
// that are valid atoms. Anything else could break the command line.
std::optional<std::string_view> sendable_flag(std::string_view flag) {
  static constexpr std::array<std::string_view, 5> kSystem = {"\\Seen", "\\Answered", "\\Flagged", "\\Deleted",
                                                              "\\Draft"};
  for (std::string_view system : kSystem) {
    if (iequals(flag, system)) return system;
  }
  if (is_atom(flag)) return flag;
  return std::nullopt;
}

std::string imap_date(std::chrono::sys_seconds instant) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto days = std::chrono::floor<std::chrono::days>(instant);
  const std::chrono::year_month_day date{days};
  const std::chrono::hh_mm_ss time{instant - days};
  return fmt::format("{:02}-{}-{:04} {:02}:{:02}:{:02} +0000", static_cast<unsigned>(date.day()),
                     kMonths[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                     time.hours().count(), time.minutes().count(), time.seconds().count());
}

// APPENDUID v u (or u:u) → the UID; any other code or a set of several
// UIDs → nothing.
std::optional<AppendedUid> appended_uid(const wire::ResponseText& text) {
  if (!text.code || !iequals(*text.code, "APPENDUID")) return std::nullopt;
  const std::string_view args = text.code_args;
  std::size_t pos = 0;
  auto validity = wire::parse_number(args, pos);
  if (!validity || *validity > UINT32_MAX || pos >= args.size() || args[pos] != ' ') return std::nullopt;
  ++pos;
  auto set = wire::parse_sequence_set(args, pos);
  if (!set || pos != args.size() || set->size() != 1 || set->front().first != set->front().last) return std::nullopt;
  return AppendedUid{static_cast<std::uint32_t>(*validity), set->front().first};
}

}  // namespace

std::expected<std::string, ImapError> append_command(const RemoteFolder& folder, const AppendMessage& message,
                                                     bool non_synchronising, std::size_t* dropped_flags) {
  auto name = quoted(folder.raw);
  if (!name) return std::unexpected(name.error());
  std::string flags;
  std::size_t dropped = 0;
  for (const std::string& flag : message.flags) {
    const auto sendable = sendable_flag(flag);
    if (!sendable) {
      ++dropped;
      continue;
    }
    if (!flags.empty()) flags += ' ';
    flags += *sendable;
  }
  if (dropped_flags != nullptr) *dropped_flags = dropped;
  return fmt::format("APPEND {} ({}) \"{}\" {{{}{}}}", *name, flags, imap_date(message.internal_date), message.raw.size(),
                     non_synchronising ? "+" : "");
}

namespace {

std::expected<std::string, ImapError> logged_append_command(const RemoteFolder& folder, const AppendMessage& message,
                                                            bool non_synchronising) {
  std::size_t dropped = 0;
  auto command = append_command(folder, message, non_synchronising, &dropped);
  if (command && dropped > 0) detail::log(LogLevel::Debug, "append flags dropped", {{"count", dropped}});
  return command;
}

asio::awaitable<detail::ProtocolResult<void>> literal_bytes(detail::Connection& connection, std::string_view bytes) {
  if (auto data = co_await connection.write_bytes(bytes); !data) co_return data;
  if (auto end = co_await connection.write_bytes("\r\n"); !end) co_return end;
  co_return co_await connection.flush();
}

}  // namespace

asio::awaitable<ImapResult<void>> ImapSource::Impl::write_literal(std::string_view bytes) {
  co_return co_await timed(timeouts.command, literal_bytes(connection(), bytes));
}

asio::awaitable<AppendImapResult> ImapSource::Impl::read_done(const std::string& tag) {
  while (true) {
    auto response = co_await timed(timeouts.command, connection().read_response());
    if (!response) co_return std::unexpected(response.error());
    if (auto* tagged = std::get_if<wire::Tagged>(&*response)) {
      if (tagged->tag != tag) continue;
      if (auto status = done_status(tagged->status, tagged->text); !status) co_return std::unexpected(status.error());
      co_return appended_uid(tagged->text);
    }
    if (auto bye = check_bye(*response)) co_return std::unexpected(std::move(*bye));
  }
}

asio::awaitable<AppendImapResult> ImapSource::Impl::append_sync(const RemoteFolder& folder,
                                                                const AppendMessage& message) {
  const auto start = Clock::now();
  auto command = logged_append_command(folder, message, false);
  if (!command) co_return std::unexpected(command.error());
  auto tag = co_await timed(timeouts.command, connection().send_command(*command));
  if (!tag) co_return checked<std::optional<AppendedUid>>(std::unexpected(tag.error()));
  while (true) {
    auto response = co_await timed(timeouts.command, connection().read_response());
    if (!response) co_return checked<std::optional<AppendedUid>>(std::unexpected(response.error()));
    if (std::holds_alternative<wire::Continuation>(*response)) {
      const std::uint64_t continuation_ms = elapsed_ms(start);
      if (auto written = co_await write_literal(message.raw); !written) {
        co_return checked<std::optional<AppendedUid>>(std::unexpected(written.error()));
      }
      auto done = checked(co_await read_done(*tag));
      if (done) {
        detail::log(LogLevel::Debug, "append",
                    {{"bytes", message.raw.size()},
                     {"continuation_ms", continuation_ms},
                     {"total_ms", elapsed_ms(start)}});
      }
      co_return done;
    }
    if (auto* tagged = std::get_if<wire::Tagged>(&*response); tagged && tagged->tag == *tag) {
      if (tagged->status == wire::Status::Ok) {
        co_return std::unexpected(ImapError::protocol("APPEND answered before its literal"));
      }
      auto status = done_status(tagged->status, tagged->text);
      co_return checked<std::optional<AppendedUid>>(std::unexpected(status.error()));
    }
    if (auto bye = check_bye(*response)) co_return checked<std::optional<AppendedUid>>(std::unexpected(std::move(*bye)));
  }
}

asio::awaitable<std::vector<AppendImapResult>> ImapSource::Impl::append_pipelined(
    const RemoteFolder& folder, std::span<const AppendMessage> batch) {
  const auto start = Clock::now();
  std::vector<std::variant<std::string, ImapError>> sends;
  sends.reserve(batch.size());
  std::optional<ImapError> transport;
  std::uint64_t bytes = 0;
  for (const AppendMessage& message : batch) {
    bytes += message.raw.size();
    auto command = logged_append_command(folder, message, true);
    if (!command) {
      sends.emplace_back(command.error());
      continue;
    }
    auto tag = co_await timed(timeouts.command, connection().send_command(*command));
    if (!tag) {
      transport = tag.error();
      break;
    }
    if (auto written = co_await write_literal(message.raw); !written) {
      transport = written.error();
      break;
    }
    sends.emplace_back(std::move(*tag));
  }

  std::vector<AppendImapResult> results;
  results.reserve(batch.size());
  bool dead = transport.has_value();
  for (auto& sent : sends) {
    if (auto* error = std::get_if<ImapError>(&sent)) {
      results.emplace_back(std::unexpected(std::move(*error)));
      continue;
    }
    if (dead) {
      results.emplace_back(std::unexpected(connection_lost_error()));
      continue;
    }
    auto result = checked(co_await read_done(std::get<std::string>(sent)));
    if (!result && result.error().session_fatal()) dead = true;
    results.push_back(std::move(result));
  }
  if (transport) results.emplace_back(checked<std::optional<AppendedUid>>(std::unexpected(std::move(*transport))));
  while (results.size() < batch.size()) results.emplace_back(std::unexpected(connection_lost_error()));
  detail::log(LogLevel::Debug, "append pipelined",
              {{"count", batch.size()}, {"bytes", bytes}, {"ms", elapsed_ms(start)}});
  co_return results;
}

// An APPEND must not depend on what the session has selected: a server may
// refuse every APPEND into the folder the session has EXAMINEd ("NO Current
// box is selected READ-ONLY."), and retrying on the same session meets the
// same refusal. So nothing stays selected while messages go out: UNSELECT
// where the server offers it, else CLOSE, which removes nothing from a
// folder opened read-only (RFC 3501 6.4.2) and is therefore sent only when
// the EXAMINE answer said [READ-ONLY]. The caller examines again before it
// reads the folder (existing_messages, copy_uids need a selection).
asio::awaitable<ImapResult<void>> ImapSource::Impl::leave_selected() {
  if (!selected) co_return ImapResult<void>{};
  const char* command = caps.unselect ? "UNSELECT" : selected_read_only ? "CLOSE" : nullptr;
  if (command == nullptr) co_return ImapResult<void>{};
  auto answered = checked(co_await timed(timeouts.command, connection().run(command, {})));
  if (!answered) {
    if (answered.error().session_fatal()) co_return std::unexpected(answered.error());
    detail::log(LogLevel::Debug, "folder not left before append", {{"answer", answered.error().message()}});
    co_return ImapResult<void>{};
  }
  selected.reset();
  selected_messages = 0;
  selected_read_only = false;
  examined.reset();
  drain_unsolicited();
  co_return ImapResult<void>{};
}

asio::awaitable<std::vector<AppendImapResult>> ImapSource::Impl::append_all(const RemoteFolder& folder,
                                                                            std::span<const AppendMessage> messages) {
  std::vector<AppendImapResult> results;
  results.reserve(messages.size());
  if (auto left = co_await leave_selected(); !left) {
    results.emplace_back(std::unexpected(std::move(left.error())));
    while (results.size() < messages.size()) results.emplace_back(std::unexpected(connection_lost_error()));
    co_return results;
  }
  const auto eligible = [this](const AppendMessage& message) {
    return caps.literal_plus || (caps.literal_minus && message.raw.size() <= kLiteralMinusMax);
  };
  std::size_t next = 0;
  while (next < messages.size()) {
    if (!results.empty() && !results.back() && results.back().error().session_fatal()) {
      while (results.size() < messages.size()) results.emplace_back(std::unexpected(connection_lost_error()));
      break;
    }
    if (!eligible(messages[next])) {
      results.push_back(co_await append_sync(folder, messages[next]));
      ++next;
      continue;
    }
    std::size_t end = next + 1;
    std::size_t total = messages[next].raw.size();
    while (end < messages.size() && eligible(messages[end]) && end - next < kBatchMessages &&
           total + messages[end].raw.size() <= kBatchBytes) {
      total += messages[end].raw.size();
      ++end;
    }
    auto batch = co_await append_pipelined(folder, messages.subspan(next, end - next));
    for (auto& result : batch) results.push_back(std::move(result));
    next = end;
  }
  drain_unsolicited();
  co_return results;
}

std::vector<AppendResult> ImapSource::append_many(const RemoteFolder& folder, std::span<const AppendMessage> messages) {
  std::vector<AppendResult> out;
  if (messages.empty()) return out;
  out.reserve(messages.size());
  Impl& s = *impl_;
  // A name that cannot be sent fails every message before anything is sent.
  if (auto name = quoted(folder.raw); !name) {
    for (std::size_t i = 0; i < messages.size(); ++i) out.emplace_back(std::unexpected(SourceError::from(name.error())));
    return out;
  }
  if (!s.session) {
    for (std::size_t i = 0; i < messages.size(); ++i) {
      out.emplace_back(std::unexpected(SourceError::from(connection_lost_error())));
    }
    return out;
  }
  auto results = s.block(s.append_all(folder, messages));
  for (auto& result : results) {
    if (result) {
      out.emplace_back(*result);
    } else {
      out.emplace_back(std::unexpected(SourceError::from(std::move(result.error()))));
    }
  }
  // A failure of the loop itself (never expected) still gives one result per message.
  while (out.size() < messages.size()) out.emplace_back(std::unexpected(unanswered()));
  return out;
}

AppendResult ImapSource::append(const RemoteFolder& folder, const AppendMessage& message) {
  auto results = append_many(folder, std::span<const AppendMessage>(&message, 1));
  if (results.empty()) return std::unexpected(SourceError::from(connection_lost_error()));
  return std::move(results.front());
}

SourceResult<RemoteFolder> ImapSource::create_folder(std::string_view name) {
  Impl& s = *impl_;
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  const std::string encoded = utf7::encode(name);
  auto task = [&s, &encoded]() -> asio::awaitable<ImapResult<void>> {
    auto wire_name = quoted(encoded);
    if (!wire_name) co_return std::unexpected(wire_name.error());
    auto answered = s.checked(co_await s.timed(s.timeouts.command, s.connection().run("CREATE " + *wire_name, {})));
    if (!answered) co_return std::unexpected(answered.error());
    s.drain_unsolicited();
    co_return ImapResult<void>{};
  };
  auto created = s.block(task());
  if (!created) return std::unexpected(SourceError::from(std::move(created.error())));
  return RemoteFolder{std::string(name), encoded, std::nullopt, SpecialUse::None, true};
}

SourceResult<std::vector<ExistingMessage>> ImapSource::existing_messages(std::span<const std::uint32_t> uids) {
  Impl& s = *impl_;
  if (auto selected = s.require_selected(); !selected) return std::unexpected(SourceError::from(selected.error()));
  if (uids.empty()) return std::vector<ExistingMessage>{};
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  auto task = [&s, uids]() -> asio::awaitable<ImapResult<std::vector<ExistingMessage>>> {
    std::vector<ExistingMessage> found;
    auto consume = [&](wire::Response& r) {
      auto* fetch = std::get_if<wire::FetchData>(&r);
      if (fetch == nullptr) return false;
      if (!fetch->uid) return true;
      ExistingMessage message;
      message.uid = *fetch->uid;
      message.size = fetch->rfc822_size;
      if (fetch->internal_date) message.internal_date = std::pair{fetch->internal_date->utc, fetch->internal_date->offset_minutes};
      for (auto& section : fetch->sections) {
        if (section.section.starts_with("HEADER.FIELDS") && section.data) message.header = std::move(*section.data);
      }
      found.push_back(std::move(message));
      return true;
    };
    auto answered = s.checked(co_await s.timed(
        s.timeouts.command,
        s.connection().run(fmt::format("UID FETCH {} (UID RFC822.SIZE INTERNALDATE BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])",
                                       uid_set(uids)),
                           consume)));
    if (!answered) co_return std::unexpected(answered.error());
    s.drain_unsolicited();
    co_return found;
  };
  return to_source(s.block(task()));
}

SourceResult<void> ImapSource::copy_uids(std::span<const std::uint32_t> uids, const RemoteFolder& folder) {
  Impl& s = *impl_;
  if (auto selected = s.require_selected(); !selected) return std::unexpected(SourceError::from(selected.error()));
  if (uids.empty()) return {};
  auto target = quoted(folder.raw);
  if (!target) return std::unexpected(SourceError::from(target.error()));
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  const auto start = Clock::now();
  const std::string command = "UID COPY " + uid_set(uids) + " " + *target;
  auto task = [&s, &command]() -> asio::awaitable<ImapResult<void>> {
    auto tag = co_await s.timed(s.timeouts.command, s.connection().send_command(command));
    if (!tag) co_return s.checked<void>(std::unexpected(tag.error()));
    auto done = s.checked(co_await s.read_done(*tag));
    if (!done) co_return std::unexpected(done.error());
    co_return ImapResult<void>{};
  };
  auto copied = s.block(task());
  if (!copied) return std::unexpected(SourceError::from(std::move(copied.error())));
  s.drain_unsolicited();
  detail::log(LogLevel::Debug, "uid copy", {{"count", uids.size()}, {"ms", elapsed_ms(start)}});
  return {};
}

}  // namespace tolm::imap
