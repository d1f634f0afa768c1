// Folder-level operations of an IMAP session: LIST, STATUS, EXAMINE, and the
// name helpers every folder command needs.
#include <fmt/format.h>

#include "sources/imap/imap_log.h"
#include "sources/imap/imap_session.h"
#include "sources/imap/utf7.h"

namespace tolm::imap {
namespace {

// Folds only ASCII A to Z, so the result does not depend on the locale and bytes from 0x80 up must
// match exactly: "Uidnext" equals "UIDNEXT". A length difference ends the comparison before the
// loop, which keeps b[i] in range.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Reads from the start of the code's arguments; pos is dropped afterwards, so text behind the
// number is not looked at.
std::optional<std::uint64_t> code_number(const wire::ResponseText& text) {
  std::size_t pos = 0;
  auto number = wire::parse_number(text.code_args, pos);
  if (!number) return std::nullopt;
  return *number;
}

}  // namespace

// The switch has no default, so compilers that check enum switches can point out an enumerator
// added without a name. The return behind it serves values outside the enumeration.
std::string_view special_use_name(SpecialUse use) {
  switch (use) {
    case SpecialUse::All: return "all";
    case SpecialUse::Archive: return "archive";
    case SpecialUse::Drafts: return "drafts";
    case SpecialUse::Flagged: return "flagged";
    case SpecialUse::Important: return "important";
    case SpecialUse::Junk: return "junk";
    case SpecialUse::Sent: return "sent";
    case SpecialUse::Trash: return "trash";
    case SpecialUse::None: return "none";
  }
  return "none";
}

// Reduces the attributes of one LIST line to a single role and a selectable flag. Attributes
// outside the table and the two tests below are ignored, and of several table roles the last one
// in the server's order wins. An empty list gives None and selectable.
std::pair<SpecialUse, bool> folder_attributes(std::span<const std::string> attributes) {
  static constexpr std::pair<std::string_view, SpecialUse> kRoles[] = {
      {"\\All", SpecialUse::All},   {"\\Archive", SpecialUse::Archive}, {"\\Drafts", SpecialUse::Drafts},
      {"\\Flagged", SpecialUse::Flagged}, {"\\Junk", SpecialUse::Junk}, {"\\Sent", SpecialUse::Sent},
      {"\\Trash", SpecialUse::Trash},
  };
  SpecialUse role = SpecialUse::None;
  bool selectable = true;
  bool important = false;
  for (const std::string& attribute : attributes) {
    for (const auto& [name, use] : kRoles) {
      if (iequals(attribute, name)) role = use;
    }
    // \NonExistent implies \Noselect, and a server may send it alone, so both are tested.
    if (iequals(attribute, "\\Noselect") || iequals(attribute, "\\NonExistent")) selectable = false;
    if (iequals(attribute, "\\Important")) important = true;
  }
  // Important is held back until the loop is done because it can accompany another role:
  // \Important with \Sent gives Sent in either order, \Important alone gives Important.
  if (role == SpecialUse::None && important) role = SpecialUse::Important;
  return {role, selectable};
}

// Builds an IMAP quoted string: a"b becomes "a\"b", with the outer quotes included. Callers paste
// the result straight into a command line.
std::expected<std::string, ImapError> quoted(std::string_view name) {
  // A quoted string cannot carry NUL, CR or LF, and a line break would end the command early. The
  // explicit length 3 is needed because the literal starts with NUL; without it the view would be
  // empty and match nothing.
  if (name.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
    return std::unexpected(ImapError::protocol("folder name not sendable"));
  }
  std::string out = "\"";
  out.reserve(name.size() + 2);
  for (char c : name) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Selects the folder read-only and turns the untagged answers into a FolderStatus. Only a missing
// UIDVALIDITY is an error after a tagged OK; UIDNEXT and HIGHESTMODSEQ stay empty when not sent,
// and the message count stays 0.
asio::awaitable<ImapResult<FolderStatus>> ImapSource::Impl::examine_folder(const RemoteFolder& folder) {
  // Cleared before anything can fail, so an early return leaves no older answer behind that could
  // pass for a fresh one.
  examined.reset();
  auto name = quoted(folder.raw);
  if (!name) co_return std::unexpected(name.error());
  std::uint32_t exists = 0;
  std::optional<std::uint32_t> uidvalidity;
  std::optional<std::uint32_t> uid_next;
  std::optional<std::uint64_t> highest_modseq;
  // Returns true just for the responses whose value it stored. If one is repeated, the later value
  // replaces the earlier.
  auto consume = [&](wire::Response& response) {
    if (auto* count = std::get_if<wire::MessageCount>(&response)) {
      if (count->kind != wire::MessageCount::Kind::Exists) return false;
      exists = count->number;
      return true;
    }
    auto* condition = std::get_if<wire::Condition>(&response);
    if (condition == nullptr || condition->status != wire::Status::Ok || !condition->text.code) return false;
    const std::string& code = *condition->text.code;
    // The number is parsed before the code's name is compared, so a code without one is declined
    // here.
    const auto value = code_number(condition->text);
    if (!value) return false;
    // The range test stands before the cast because 4294967296 would otherwise be stored as 0. A
    // value that is too large falls through to the final else and counts as not received.
    if (iequals(code, "UIDVALIDITY") && *value <= UINT32_MAX) {
      uidvalidity = static_cast<std::uint32_t>(*value);
    } else if (iequals(code, "UIDNEXT") && *value <= UINT32_MAX) {
      uid_next = static_cast<std::uint32_t>(*value);
    } else if (iequals(code, "HIGHESTMODSEQ")) {
      highest_modseq = *value;
    } else {
      return false;
    }
    return true;
  };
  // timed turns an expired deadline into Timeout, then checked may replace that with the reason of
  // a queued BYE. The queue must therefore not be drained before this line has finished.
  auto answered = checked(co_await timed(timeouts.command, connection().run("EXAMINE " + *name, consume)));
  if (!answered) co_return std::unexpected(answered.error());
  // The tagged OK means the server has selected the folder, so the selection is recorded even if
  // the UIDVALIDITY test below still reports an error.
  selected = folder.raw;
  selected_messages = exists;
  selected_read_only = answered->text.code && iequals(*answered->text.code, "READ-ONLY");
  drain_unsolicited();
  if (!uidvalidity) co_return std::unexpected(ImapError::protocol("EXAMINE without UIDVALIDITY"));
  FolderStatus status{*uidvalidity, exists, uid_next, highest_modseq};
  // The counter is read after EXAMINE has gone out and so includes it; a later, higher count shows
  // that something else was sent since.
  examined = Examined{folder.raw, status, connection().commands_sent()};
  co_return status;
}


SourceResult<std::vector<RemoteFolder>> ImapSource::list_folders() {
  Impl& s = *impl_;
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  // The coroutine reaches its captures through this lambda object, so the lambda is a named local
  // that lives until block returns. Calling a temporary lambda and running the coroutine later
  // would leave the captures dangling.
  auto task = [&s]() -> asio::awaitable<ImapResult<std::vector<RemoteFolder>>> {
    std::vector<wire::ListData> lists;
    auto answered = s.checked(co_await s.timed(s.timeouts.command, s.connection().run("LIST \"\" *", [&](wire::Response& r) {
      auto* list = std::get_if<wire::ListData>(&r);
      if (list == nullptr) return false;
      lists.push_back(std::move(*list));
      return true;
    })));
    if (!answered) co_return std::unexpected(answered.error());
    std::vector<RemoteFolder> folders;
    folders.reserve(lists.size());
    for (wire::ListData& list : lists) {
      auto [role, selectable] = folder_attributes(list.attributes);
      // Names arrive in IMAP's modified UTF-7: "Entw&APw-rfe" decodes to "Entwürfe". The form
      // received is kept beside the decoded one, since commands must send it back unchanged. One
      // undecodable name fails the whole listing.
      auto name = utf7::decode(list.mailbox);
      if (!name) {
        s.drain_unsolicited();
        co_return std::unexpected(ImapError::utf7(name.error()));
      }
      folders.push_back(RemoteFolder{std::move(*name), std::move(list.mailbox), std::move(list.delimiter), role, selectable});
    }
    s.drain_unsolicited();
    detail::log(LogLevel::Debug, "listed folders", {{"count", folders.size()}});
    co_return folders;
  };
  return to_source(s.block(task()));
}

SourceResult<FolderStatus> ImapSource::folder_status(const RemoteFolder& folder) {
  Impl& s = *impl_;
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  auto task = [&s, &folder]() -> asio::awaitable<ImapResult<FolderStatus>> {
    auto name = quoted(folder.raw);
    if (!name) co_return std::unexpected(name.error());
    // HIGHESTMODSEQ belongs to CONDSTORE; a server without it may reject the whole STATUS command
    // over the unknown item.
    const char* items = s.caps.condstore ? "(MESSAGES UIDNEXT UIDVALIDITY HIGHESTMODSEQ)" : "(MESSAGES UIDNEXT UIDVALIDITY)";
    std::optional<wire::StatusData> status;
    auto answered = s.checked(co_await s.timed(
        s.timeouts.command, s.connection().run(fmt::format("STATUS {} {}", *name, items), [&](wire::Response& r) {
          auto* data = std::get_if<wire::StatusData>(&r);
          if (data == nullptr) return false;
          status = std::move(*data);
          return true;
        })));
    if (!answered) co_return std::unexpected(answered.error());
    s.drain_unsolicited();
    FolderStatus result;
    // Tells a UIDVALIDITY that was received from a field nobody filled in. One above 32 bits
    // leaves it false and ends in the error below.
    bool has_uidvalidity = false;
    if (status) {
      for (const auto& [item, value] : status->items) {
        if (item == "UIDVALIDITY" && value <= UINT32_MAX) {
          result.uidvalidity = static_cast<std::uint32_t>(value);
          has_uidvalidity = true;
        } else if (item == "MESSAGES" && value <= UINT32_MAX) {
          result.messages = static_cast<std::uint32_t>(value);
        } else if (item == "UIDNEXT" && value <= UINT32_MAX) {
          result.uid_next = static_cast<std::uint32_t>(value);
        } else if (item == "HIGHESTMODSEQ") {
          result.highest_modseq = value;
        }
      }
    }
    if (!has_uidvalidity) co_return std::unexpected(ImapError::protocol("STATUS without UIDVALIDITY"));
    co_return result;
  };
  return to_source(s.block(task()));
}

SourceResult<Namespace> ImapSource::personal_namespace() {
  Impl& s = *impl_;
  // Tested before the session, so a server without the capability yields the empty Namespace even
  // after logout.
  if (!s.caps.namespaces) return Namespace{};
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  auto task = [&s]() -> asio::awaitable<ImapResult<Namespace>> {
    std::optional<wire::NamespaceData> data;
    const auto consume = [&](wire::Response& r) {
      auto* namespaces = std::get_if<wire::NamespaceData>(&r);
      if (namespaces == nullptr) return false;
      // The first NAMESPACE response counts; further ones are taken but not used.
      if (!data) data = std::move(*namespaces);
      return true;
    };
    auto answered = s.checked(co_await s.timed(s.timeouts.command, s.connection().run("NAMESPACE", consume)));
    if (!answered) {
      // The answer was read whole and the session is in step: an answer we
      // cannot read is the server's, not a lost connection.
      const ProtocolError* protocol = answered.error().protocol_error();
      if (protocol != nullptr && protocol->kind == ProtocolError::Kind::Parse) {
        co_return std::unexpected(ImapError::protocol("NAMESPACE answer not readable"));
      }
      co_return std::unexpected(answered.error());
    }
    s.drain_unsolicited();
    // A server without a personal namespace gives the same empty result as one without the
    // capability. If it lists several, the first is used.
    if (!data || data->personal.empty()) co_return Namespace{};
    wire::NamespaceEntry& personal = data->personal.front();
    auto prefix = utf7::decode(personal.prefix);
    if (!prefix) co_return std::unexpected(ImapError::utf7(prefix.error()));
    co_return Namespace{std::move(*prefix), std::move(personal.delimiter)};
  };
  return to_source(s.block(task()));
}

SourceResult<FolderStatus> ImapSource::examine(const RemoteFolder& folder) {
  Impl& s = *impl_;
  if (!s.session) return std::unexpected(SourceError::from(connection_lost_error()));
  // The coroutine holds folder by reference, which is fine because block does not return before it
  // has ended.
  return to_source(s.block(s.examine_folder(folder)));
}

}  // namespace tolm::imap
