// Adding a mail account: the request checked, one sign-in to the server to
// prove the credentials and list its folders, then the account stored with
// its folders, destinations and schedule, and its secret in the keychain.
//
// The index writer is held only briefly, twice (the destination check, then
// the save), never while the server is contacted. The save is all or
// nothing: the secret is written first, the index rows in one transaction,
// and the secret removed again when that transaction does not commit, so a
// failed add leaves nothing behind and a retry is not refused.
//
// Blocking (server round trips and the keychain); the caller's thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/ffi_error.h"
#include "core/index/account.h"
#include "core/secrets/secret_store.h"
#include "crypto/secret_string.h"
#include "ffi/job_spec.h"
#include "ffi/oauth/sign_in.h"
#include "sources/imap/imap_source.h"
#include "sources/imap/types.h"

namespace tolm::ffi::ops {

inline constexpr const char* kGmailImapHost = "imap.gmail.com";

// account_json → the AccountAdded JSON text {"account_id", "provider",
// "folders", "warnings"}.
std::expected<std::string, FfiError> account_add(const Ctx& ctx, oauth::PendingSignIns& sign_ins,
                                                 std::string_view account_json, tolm::secrets::SecretStore& keychain);

// The server's folders; code 6 "cannot list the folders: …".
std::expected<std::vector<imap::RemoteFolder>, FfiError> list_folders(imap::ImapSource& source);

// What save_account stores besides the account row.
struct AccountSave {
  index::NewAccount account;
  bool plain = false;  // a plain (loopback) connection: recorded on the account
  bool gmail = false;  // the server is Gmail: only all mail, trash and junk are registered
  std::vector<imap::RemoteFolder> folders;
  std::vector<std::int64_t> sink_ids;
  std::vector<std::string> warnings;
};

// Stores the account (see the top of this file) and returns the
// AccountAdded JSON text.
std::expected<std::string, FfiError> save_account(const Ctx& ctx, const AccountSave& save, const SecretString& secret,
                                                  tolm::secrets::SecretStore& keychain);

}  // namespace tolm::ffi::ops
