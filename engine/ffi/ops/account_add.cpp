/*
 * Adds a mail account in two stages: the request is checked and the server contacted, then the
 * result is stored. account_add handles Gmail and plain IMAP itself and hands Microsoft accounts
 * to microsoft_add, which finishes a pending browser sign-in instead of using a password. Both
 * paths list the server's folders, fill an AccountSave and end in save_account. That function puts
 * the secret in the keychain before write_account_rows commits the index rows, and takes it out
 * again if they fail. The keychain reference made for the account ties the two stores together.
 */
#include "ffi/ops/account_add.h"

#include <chrono>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/config/account_settings.h"
#include "core/error/log.h"
#include "core/text/quoted.h"
#include "ffi/errors.h"
#include "ffi/ops/account_secret.h"
#include "ffi/ops/checks.h"
#include "ffi/ops/connect.h"
#include "ffi/ops/context.h"
#include "ffi/ops/microsoft_sign_in.h"
#include "ffi/request_records.h"
#include "jobs/config/imap_config.h"

namespace tolm::ffi::ops {
namespace {

constexpr const char* kTarget = "tolm_ffi::ops";
// Six hours; used when the request names no schedule.
constexpr std::uint32_t kDefaultIntervalMinutes = 360;

// Strips the six ASCII blanks at both ends and keeps those inside: for " a b " first is 1 and the
// last non-blank is 3, so 3 - 1 + 1 = 3 characters remain, "a b". Text of blanks alone gives an
// empty string, which the callers refuse where a value is required.
std::string trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlank) - first + 1));
}

// The text as a quoted string literal, backslash escapes included; a long
// text is cut (text::cut_mark).
std::string quoted_literal(std::string_view text) {
  // The text is cut before it is quoted, so an escape sequence is never split; the cut mark goes
  // after the closing quote and cannot be mistaken for part of the value.
  return nlohmann::json(std::string(text::shown_part(text))).dump() + text::cut_mark(text);
}

// The account row, its security, folders and routing, in one transaction.
index::Result<std::int64_t> write_account_rows(index::Index& writer, const AccountSave& save,
                                               const std::vector<std::int64_t>& sink_ids, index::Time now) {
  // Each early return below leaves before the commit, so a failure in any step keeps none of the
  // rows.
  auto transaction = writer.begin_changes();
  if (!transaction) return std::unexpected(transaction.error());
  // Comes first because the security, folder and destination rows all need the new account's id.
  auto id = writer.add_account(save.account, now);
  if (!id) return std::unexpected(id.error());
  // Written for a plain connection only; a TLS account gets no such call.
  if (save.plain) {
    if (auto set = writer.set_account_security(*id, "plain_loopback"); !set) return std::unexpected(set.error());
  }
  if (auto registered = config::register_folders(writer, *id, save.gmail, save.folders); !registered)
    return std::unexpected(registered.error());
  if (auto routed = writer.set_account_sinks(*id, sink_ids, now); !routed) return std::unexpected(routed.error());
  if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
  return *id;
}

nlohmann::ordered_json folder_json(const index::Folder& folder) {
  nlohmann::ordered_json out;
  out["id"] = folder.id;
  out["name"] = folder.remote_name;
  // The key is always present: a folder without a special use has null here rather than a missing
  // field.
  out["special_use"] = folder.special_use ? nlohmann::ordered_json(*folder.special_use) : nlohmann::ordered_json();
  out["included"] = folder.included;
  return out;
}

std::expected<std::string, FfiError> microsoft_add(const Ctx& ctx, oauth::PendingSignIns& sign_ins,
                                                   const AccountAdd& request, tolm::secrets::SecretStore& keychain) {
  // The request's own fields are checked before sign_in_microsoft, because a pending sign-in can
  // be taken only once: a stray password or port should not cost the user another trip through the
  // browser.
  if (!request.oauth) return std::unexpected(FfiError::invalid("provider microsoft needs oauth {request_id, redirect}"));
  if (!request.password.empty()) return std::unexpected(FfiError::invalid("provider microsoft takes no password"));
  const std::string username = trimmed(request.username);
  auto schedule = request_schedule(request.schedule, request.schedule_minutes);
  if (!schedule) return std::unexpected(schedule.error());
  if (request.host || request.port || request.security)
    return std::unexpected(FfiError::invalid("provider microsoft takes no host, port or security"));

  auto signed_in = sign_in_microsoft(ctx, sign_ins, *request.oauth, username,
                                     "the address differs from the one the sign-in began with");
  if (!signed_in) return std::unexpected(signed_in.error());
  auto folders = list_folders(signed_in->source);
  if (!folders) return std::unexpected(folders.error());
  (void)signed_in->source.logout();
  // Read only now: the token service may have rotated it while the session
  // was open.
  const SecretString secret = microsoft_secret_text(signed_in->finished);

  // save.gmail and save.warnings keep their defaults here, so the folder list is not narrowed as
  // it is for a Gmail server and the reply carries an empty warnings array.
  AccountSave save;
  save.account.label = label_or(request.label, username);
  save.account.provider = config::microsoft_provider(username);
  // The kind chosen when the sign-in began, "oauth_own" or "oauth_byo", carried through the
  // pending entry.
  save.account.auth_kind = signed_in->finished.auth_kind;
  save.account.username = username;
  save.account.keyring_ref = config::new_keyring_ref("account");
  save.account.host = signed_in->settings.host;
  save.account.port = signed_in->settings.port;
  save.account.schedule = schedule->value_or(schedule::Schedule{schedule::Interval{kDefaultIntervalMinutes}});
  save.plain = signed_in->settings.plain_loopback;
  save.folders = std::move(*folders);
  save.sink_ids = request.sink_ids;
  return save_account(ctx, save, secret, keychain);
}

}  // namespace

std::expected<std::vector<imap::RemoteFolder>, FfiError> list_folders(imap::ImapSource& source) {
  auto folders = source.list_folders();
  if (!folders)
    return std::unexpected(FfiError(ErrorCode::Network, "cannot list the folders: " + folders.error().message()));
  return std::move(*folders);
}

std::expected<std::string, FfiError> save_account(const Ctx& ctx, const AccountSave& save, const SecretString& secret,
                                                  tolm::secrets::SecretStore& keychain) {
  auto writer = open_writer(ctx);
  if (!writer) return std::unexpected(writer.error());
  // The writer was not held while the server was contacted, so a destination may have gone since
  // the first check. Done before the secret is stored, so a refusal here needs no clean-up.
  auto sink_ids = checked_sink_ids(**writer, save.sink_ids);
  if (!sink_ids) return std::unexpected(sink_ids.error());

  const std::string& reference = save.account.keyring_ref;
  // Stored before the rows, so a committed account does not point at a secret that was never
  // written.
  if (auto stored = store_secret(keychain, reference, secret); !stored) return std::unexpected(stored.error());
  auto id = write_account_rows(**writer, save, *sink_ids, std::chrono::system_clock::now());
  if (!id) {
    // Nothing of the account is in the index: its secret must not outlive it.
    (void)remove_secret(keychain, reference);
    // The index error is what the caller learns; the result of removing the secret is dropped so
    // that it cannot hide the cause.
    return std::unexpected(from_index_error(id.error()));
  }
  // Counts and the id only: numbers are written to every log output, so the user name and label
  // stay out.
  log::event(log::Level::Info, kTarget, "account added",
             {{"account_id", *id}, {"folders", save.folders.size()}, {"destinations", sink_ids->size()}});

  // Read back from the index rather than taken from save.folders, because the reply needs the ids
  // and included flags that the stored rows have.
  auto folders = (*writer)->folders(*id);
  if (!folders) return std::unexpected(from_index_error(folders.error()));
  nlohmann::ordered_json reply;
  reply["account_id"] = *id;
  reply["provider"] = save.account.provider;
  reply["folders"] = nlohmann::ordered_json::array();
  for (const auto& folder : *folders) reply["folders"].push_back(folder_json(folder));
  reply["warnings"] = save.warnings;
  // dump throws when a string is not valid UTF-8, and folder names come from the server; the
  // exception is turned into an error value here.
  try {
    return reply.dump();
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(FfiError(ErrorCode::Internal, "json"));
  }
}

std::expected<std::string, FfiError> account_add(const Ctx& ctx, oauth::PendingSignIns& sign_ins,
                                                 std::string_view account_json, tolm::secrets::SecretStore& keychain) {
  auto request = parse_account_add(account_json);
  if (!request) return std::unexpected(request.error());
  {
    // Checked before anything else, and without holding the writer while the
    // server is contacted; checked again when saving.
    auto writer = open_writer(ctx);
    if (!writer) return std::unexpected(writer.error());
    if (auto ids = checked_sink_ids(**writer, request->sink_ids); !ids) return std::unexpected(ids.error());
  }

  const std::string& provider = request->provider;
  if (provider == "microsoft") return microsoft_add(ctx, sign_ins, *request, keychain);
  // Microsoft has already returned above, so past this check the provider is Gmail or IMAP and the
  // single `gmail` flag is enough to tell them apart.
  if (provider != "gmail" && provider != "imap")
    return std::unexpected(FfiError::invalid("unknown provider " + quoted_literal(provider)));
  const bool gmail = provider == "gmail";
  if (request->oauth) return std::unexpected(FfiError::invalid("oauth is only for provider microsoft"));
  std::string username = trimmed(request->username);
  if (username.empty()) return std::unexpected(FfiError::invalid("username is empty"));
  if (gmail && username.find('@') == std::string::npos)
    return std::unexpected(FfiError::invalid("for Gmail the user is the full address (you@gmail.com)"));
  if (request->password.empty()) return std::unexpected(FfiError::invalid("password is empty"));
  auto schedule = request_schedule(request->schedule, request->schedule_minutes);
  if (!schedule) return std::unexpected(schedule.error());

  const std::string security = request->security.value_or("tls");
  bool plain = false;
  // A plain connection is open to provider imap only. Gmail with "plain_loopback" falls through to
  // the next branch and is refused as unsupported, like any unknown word.
  if (security == "plain_loopback" && !gmail) {
    plain = true;
  } else if (security != "tls") {
    return std::unexpected(FfiError::invalid("unsupported security " + quoted_literal(security)));
  }
  // For Gmail these values stand and the request's host and port are not read; for IMAP the host
  // is required and the port defaults to 993.
  std::string host = kGmailImapHost;
  std::uint16_t port = 993;
  if (!gmail) {
    host = trimmed(request->host.value_or(""));
    if (host.empty()) return std::unexpected(FfiError::invalid("host is required for IMAP"));
    port = request->port.value_or(993);
  }
  // The normalised form is both tried against the server and stored, so what is kept is exactly
  // what worked. For IMAP the password is moved out of the request, so request->password must not
  // be read after this line.
  SecretString secret = gmail ? config::normalize_app_password(request->password) : std::move(request->password);

  AccountSave save;
  save.account.label = label_or(request->label, username);
  save.account.provider = provider;
  save.account.auth_kind = gmail ? "app_password" : "password";
  save.account.username = username;
  save.account.keyring_ref = config::new_keyring_ref("account");
  save.account.host = host;
  save.account.port = port;
  save.account.schedule = schedule->value_or(schedule::Schedule{schedule::Interval{kDefaultIntervalMinutes}});
  save.plain = plain;
  save.sink_ids = request->sink_ids;

  imap::ImapConfig settings;
  settings.host = host;
  settings.username = username;
  // A separate copy, since the connection settings need the password now and save_account needs
  // `secret` later.
  settings.password = SecretString(secret.reveal());
  settings.port = port;
  settings.plain_loopback = plain;
  // Connecting before anything is stored proves the credentials: a wrong password returns here
  // with the keychain and index untouched.
  auto source = imap::ImapSource::connect_with(settings, session_timeouts(), nullptr);
  if (!source) return std::unexpected(from_imap_error(source.error(), gmail));
  // What the server reports decides how folders are registered, not the provider asked for.
  // Provider "imap" pointed at a Gmail server sets save.gmail, so only all mail, trash and junk
  // are registered, and adds the warning "gmail_server_as_imap". A mismatch either way warns but
  // does not stop the add.
  save.gmail = source->caps().gmail;
  if (gmail && !save.gmail) save.warnings.emplace_back("not_gmail_server");
  if (!gmail && save.gmail) save.warnings.emplace_back("gmail_server_as_imap");
  auto folders = list_folders(*source);
  if (!folders) return std::unexpected(folders.error());
  (void)source->logout();
  save.folders = std::move(*folders);

  return save_account(ctx, save, secret, keychain);
}

}  // namespace tolm::ffi::ops
