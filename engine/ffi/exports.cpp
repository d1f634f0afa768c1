// The exported C functions. Each one reads its arguments, finds the engine,
// runs the operation and turns the outcome into a status (and, for reply
// exports, a handed-out JSON text). Every export is a failure boundary:
// nothing thrown inside ever reaches the caller; it becomes code 11 without
// its text.
#include "tolm/tolm.h"

#include <date/tz.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/error/ffi_error.h"
#include "core/search/compiler.h"
#include "ffi/engine.h"
#include "ffi/errors.h"
#include "ffi/import/discovery.h"
#include "ffi/job_starters.h"
#include "ffi/keys/key_exports.h"
#include "ffi/ops/account_add.h"
#include "ffi/ops/account_reauth.h"
#include "ffi/ops/account_secret.h"
#include "ffi/ops/account_update.h"
#include "ffi/ops/sink_add.h"
#include "ffi/ops/sink_update.h"
#include "ffi/ops/view_export.h"
#include "ffi/panic.h"
#include "ffi/request_records.h"
#include "ffi/strings.h"

namespace tolm::ffi {
namespace {

using Reply = std::expected<std::string, FfiError>;
using Done = std::expected<void, FfiError>;

// The failure path; a failure while it runs ends the process (noexcept).
std::int32_t fail(const char* function, const FfiError& error, char** out_json) noexcept {
  // Recorded for reply exports too, so the last error covers both styles. It comes before the
  // envelope is built and does not depend on it.
  set_last_error(function, error);
  // Status exports pass null here and leave only the last error behind. For reply exports the
  // envelope takes the place of the reply and is released by the caller in the same way.
  if (out_json != nullptr) *out_json = strings::into_raw(envelope_json(error));
  // The error code is itself the status: a call without an engine returns 2, and a reply export
  // also hands out an envelope whose "code" is 2.
  return static_cast<std::int32_t>(error.code);
}

// Runs the body and hands out its text with status 0, or an error envelope with the error's code.
// The caller's pointer is nulled before the body runs, so it never keeps an old value. Both ways
// of failing, a returned error and a thrown exception, fill the same variable and meet in one call
// to fail after the try block, outside the reach of its handler.
template <class Body>
std::int32_t reply_export(const char* function, char** out_json, Body&& body) noexcept {
  // Without a place for the reply the body is not run at all, so nothing is changed whose result
  // would be lost. The failure can be read only through the status and the last error.
  if (out_json == nullptr) return fail(function, FfiError::invalid("out_json is NULL"), nullptr);
  *out_json = nullptr;
  FfiError error;
  try {
    // The type is left to the body, so a secret reply reaches into_raw as a SecretString without
    // passing through a plain string.
    auto reply = body();  // a text, or a SecretString for the one reply that carries a secret
    if (reply) {
      *out_json = strings::into_raw(std::move(*reply));
      return 0;
    }
    error = std::move(reply.error());
  } catch (...) {
    // Called inside the handler, while the exception is still the current one.
    panic::report();
    error = panic_error();
  }
  return fail(function, error, out_json);
}

// The counterpart of reply_export for calls without a reply text: 0 on success, otherwise the
// error's code, with the details kept as the last error. The body's result must convert to Done,
// so exports whose operation yields a value discard it first.
template <class Body>
std::int32_t status_export(const char* function, Body&& body) noexcept {
  FfiError error;
  try {
    Done done = body();
    if (done) return 0;
    error = std::move(done.error());
  } catch (...) {
    panic::report();
    error = panic_error();
  }
  return fail(function, error, nullptr);
}

// Runs `operation` with the engine, or fails with code 2.
template <class Result, class Operation>
std::expected<Result, FfiError> with_engine(Operation&& operation) {
  // This local shared reference keeps the engine alive until the operation returns, even if
  // tolm_init replaces it meanwhile. The operation gets a plain reference and must not store it
  // for later use.
  auto engine = engine::get();
  if (!engine) return std::unexpected(engine.error());
  return operation(**engine);
}

// Operations of modules that are not part of this build: the request is
// still decoded strictly, so a malformed one gets its exact refusal.
template <class Record>
Reply decode_then_unavailable(std::expected<Record, FfiError> decoded, std::string_view what) {
  if (!decoded) return std::unexpected(decoded.error());
  return std::unexpected(not_available(what));
}

}  // namespace
}  // namespace tolm::ffi

using namespace tolm;
using namespace tolm::ffi;

extern "C" {

// Does not go through with_engine, since this is the call that creates the engine. Both arguments
// are decoded before engine::init runs, so a malformed configuration leaves an existing engine as
// it was.
int32_t tolm_init(const char* data_dir, const char* config_json) {
  return status_export("tolm_init", [&]() -> Done {
    auto dir = strings::read(data_dir, "data_dir");
    if (!dir) return std::unexpected(dir.error());
    auto config_text = strings::read_opt(config_json, "config_json");
    if (!config_text) return std::unexpected(config_text.error());
    InitConfig config;
    // When no configuration text is given, the default InitConfig is used; a text that is given
    // must decode, and a bad one is an error rather than a fall back to defaults.
    if (*config_text) {
      auto decoded = parse_init_config(**config_text);
      if (!decoded) return std::unexpected(decoded.error());
      config = std::move(*decoded);
    }
    return engine::init(*dir, config);
  });
}

// The status text is built without with_engine and has no error form, so this export fails only on
// a null out_json or an exception.
int32_t tolm_status(char** out_json) {
  return reply_export("tolm_status", out_json, []() -> Reply { return engine::status_json(); });
}

// A status of 0 carries no job id; a caller that needs one has to look at the job records.
int32_t tolm_run_now(int64_t account_id) {
  return status_export("tolm_run_now",
                       [&] { return with_engine<void>([&](Engine& e) { return starters::run_now(e, account_id); }); });
}

int32_t tolm_cancel(int64_t account_id) {
  return status_export("tolm_cancel", [&] {
    return with_engine<void>([&](Engine& e) -> Done {
      // The number that cancel yields is dropped to fit the status form. Success means the job was
      // signalled, not that its thread has ended.
      auto cancelled = e.cancel(account_id);
      if (!cancelled) return std::unexpected(cancelled.error());
      return {};
    });
  });
}

// The argument is read before the engine is looked up, so an unreadable text is reported as such
// even before tolm_init. The other exports that take a text and need the engine keep this order.
int32_t tolm_account_add(const char* account_json, char** out_json) {
  return reply_export("tolm_account_add", out_json, [&]() -> Reply {
    auto text = strings::read(account_json, "account_json");
    if (!text) return std::unexpected(text.error());
    return with_engine<std::string>([&](Engine& engine) {
      auto keychain = ops::context_keychain(engine.ctx());
      // The sign-in table belongs to the engine and is the one tolm_oauth_begin works on. After
      // tolm_init installs a new engine the table is empty, and a sign-in begun earlier cannot be
      // completed here.
      return ops::account_add(engine.ctx(), engine.sign_ins(), *text, *keychain);
    });
  });
}

int32_t tolm_account_update(const char* update_json) {
  return status_export("tolm_account_update", [&]() -> Done {
    auto text = strings::read(update_json, "update_json");
    if (!text) return std::unexpected(text.error());
    return with_engine<void>([&](Engine& engine) { return ops::account_update(engine.ctx(), *text); });
  });
}

int32_t tolm_account_remove(int64_t account_id) {
  return status_export("tolm_account_remove", [&]() -> Done {
    return with_engine<void>([&](Engine& engine) {
      // The keychain object is made for this one call and stays alive until the operation returns,
      // which is why it can be passed on by reference.
      auto keychain = ops::context_keychain(engine.ctx());
      return ops::account_remove(engine.ctx(), account_id, *keychain);
    });
  });
}

int32_t tolm_account_reauth(const char* reauth_json, char** out_json) {
  return reply_export("tolm_account_reauth", out_json, [&]() -> Reply {
    auto text = strings::read(reauth_json, "reauth_json");
    if (!text) return std::unexpected(text.error());
    return with_engine<std::string>([&](Engine& engine) {
      auto keychain = ops::context_keychain(engine.ctx());
      // Takes the same sign-in table as tolm_account_add, so a renewed sign-in must also be begun
      // and completed on the same engine.
      return ops::account_reauth(engine.ctx(), engine.sign_ins(), *text, *keychain);
    });
  });
}

int32_t tolm_account_delete_backup(const char* delete_json, char** out_json) {
  return reply_export("tolm_account_delete_backup", out_json, [&]() -> Reply {
    auto text = strings::read(delete_json, "delete_json");
    if (!text) return std::unexpected(text.error());
    // The starter gets the engine itself, not just its context, because a job is recorded and run
    // by the engine. The same holds for the other starters.
    return with_engine<std::string>([&](Engine& e) { return starters::delete_backup(e, *text); });
  });
}

int32_t tolm_account_sink_delete(const char* delete_json, char** out_json) {
  return reply_export("tolm_account_sink_delete", out_json, [&]() -> Reply {
    auto text = strings::read(delete_json, "delete_json");
    if (!text) return std::unexpected(text.error());
    return with_engine<std::string>([&](Engine& e) { return starters::delete_from_sink(e, *text); });
  });
}

int32_t tolm_oauth_begin(const char* request_json, char** out_json) {
  return reply_export("tolm_oauth_begin", out_json, [&]() -> Reply {
    auto text = strings::read(request_json, "request_json");
    if (!text) return std::unexpected(text.error());
    // Begins with the endpoints of the engine's context and leaves the pending sign-in with that
    // engine, for an account to be added or signed in again later.
    return with_engine<std::string>(
        [&](Engine& e) { return ffi::oauth::begin(e.ctx().endpoints, e.sign_ins(), *text); });
  });
}

int32_t tolm_sink_add(const char* sink_json, char** out_json) {
  return reply_export("tolm_sink_add", out_json, [&]() -> Reply {
    auto text = strings::read(sink_json, "sink_json");
    if (!text) return std::unexpected(text.error());
    return with_engine<std::string>([&](Engine& engine) { return ops::sink_add(engine.ctx(), *text); });
  });
}

int32_t tolm_sink_update(const char* sink_json, char** out_json) {
  return reply_export("tolm_sink_update", out_json, [&]() -> Reply {
    auto text = strings::read(sink_json, "sink_json");
    if (!text) return std::unexpected(text.error());
    return with_engine<std::string>([&](Engine& engine) { return ops::sink_update(engine.ctx(), *text); });
  });
}

int32_t tolm_sink_remove(int64_t sink_id) {
  return status_export("tolm_sink_remove", [&]() -> Done {
    // The id is passed on unchecked; whether such a destination exists is for the operation to
    // decide.
    return with_engine<void>([&](Engine& engine) { return ops::sink_remove(engine.ctx(), sink_id); });
  });
}

int32_t tolm_restore(const char* restore_json, char** out_json) {
  return reply_export("tolm_restore", out_json, [&]() -> Reply {
    auto text = strings::read(restore_json, "restore_json");
    if (!text) return std::unexpected(text.error());
    return with_engine<std::string>([&](Engine& e) { return starters::restore(e, *text); });
  });
}

int32_t tolm_verify(const char* verify_json, char** out_json) {
  return reply_export("tolm_verify", out_json, [&]() -> Reply {
    auto text = strings::read(verify_json, "verify_json");
    if (!text) return std::unexpected(text.error());
    return with_engine<std::string>([&](Engine& e) { return starters::verify(e, *text); });
  });
}

int32_t tolm_import(const char* import_json, char** out_json) {
  return reply_export("tolm_import", out_json, [&]() -> Reply {
    auto text = strings::read(import_json, "import_json");
    if (!text) return std::unexpected(text.error());
    return with_engine<std::string>([&](Engine& e) { return starters::import(e, *text); });
  });
}

// Needs no engine, so it also works before tolm_init.
int32_t tolm_import_discover(const char* paths_json, char** out_json) {
  return reply_export("tolm_import_discover", out_json, [&]() -> Reply {
    auto text = strings::read(paths_json, "paths_json");
    if (!text) return std::unexpected(text.error());
    return import::discover(*text);
  });
}

int32_t tolm_key_create(char** out_json) {
  // Unlike its neighbours, this lambda declares no Reply return type. Naming it would force the
  // key into a plain std::string, while the deduced type keeps it a SecretString up to the
  // hand-over in reply_export.
  return reply_export("tolm_key_create", out_json, [&]() {
    return with_engine<SecretString>([&](Engine& engine) { return keys::key_create(engine.ctx()); });
  });
}

int32_t tolm_key_status(char** out_json) {
  return reply_export("tolm_key_status", out_json, [&]() -> Reply {
    return with_engine<std::string>([&](Engine& engine) { return keys::key_status(engine.ctx()); });
  });
}

int32_t tolm_key_confirm_recovery(const char* confirm_json, char** out_json) {
  return reply_export("tolm_key_confirm_recovery", out_json, [&]() -> Reply {
    auto text = strings::read(confirm_json, "confirm_json");
    if (!text) return std::unexpected(text.error());
    return with_engine<std::string>(
        [&](Engine& engine) { return keys::key_confirm_recovery(engine.ctx(), *text); });
  });
}

int32_t tolm_message_view(int64_t message_id, char** out_json) {
  return reply_export("tolm_message_view", out_json, [&]() -> Reply {
    return with_engine<std::string>([&](Engine& engine) { return ops::message_view(engine.ctx(), message_id); });
  });
}

int32_t tolm_export_message(int64_t message_id, const char* dest_path) {
  return status_export("tolm_export_message", [&]() -> Done {
    auto path = strings::read(dest_path, "dest_path");
    if (!path) return std::unexpected(path.error());
    return with_engine<void>([&](Engine& engine) -> Done {
      // Only the failure is passed on; whatever the export yields on success has no place in a
      // status.
      auto written = ops::export_message(engine.ctx(), message_id, *path);
      if (!written) return std::unexpected(written.error());
      return {};
    });
  });
}

// The index goes to the operation as given, negative values included, since no range is checked
// here.
int32_t tolm_export_attachment(int64_t message_id, int32_t index, const char* dest_path) {
  return status_export("tolm_export_attachment", [&]() -> Done {
    auto path = strings::read(dest_path, "dest_path");
    if (!path) return std::unexpected(path.error());
    return with_engine<void>([&](Engine& engine) -> Done {
      auto written = ops::export_attachment(engine.ctx(), message_id, index, *path);
      if (!written) return std::unexpected(written.error());
      return {};
    });
  });
}

// Works without an engine: the result depends on the request, the current time and the local time
// zone.
int32_t tolm_search_compile(const char* query_json, char** out_json) {
  return reply_export("tolm_search_compile", out_json, [&]() -> Reply {
    auto text = strings::read(query_json, "query_json");
    if (!text) return std::unexpected(text.error());
    const date::time_zone* zone = nullptr;
    // The date library reports an unknown local zone by throwing. Catching it here keeps search
    // usable; uncaught, it would turn into code 11 in reply_export. If the UTC lookup in the
    // handler throws as well, that is what happens.
    try {
      zone = date::current_zone();
    } catch (const std::exception&) {
      // No local zone configured on this machine: count days in UTC.
      zone = date::locate_zone("Etc/UTC");
    }
    auto compiled = search::compile_json(*text, std::chrono::system_clock::now(), *zone);
    // The compiler's own message is dropped: the caller gets one fixed text.
    if (!compiled) return std::unexpected(FfiError::invalid("query_json is not a valid search request"));
    // The move is needed because the dereferenced result is an lvalue and would otherwise be
    // copied into the reply.
    return std::move(*compiled);
  });
}

// Takes back the texts that reply exports hand out, error envelopes included. They come from
// strings::into_raw, so they must be released here and not with the caller's own free.
void tolm_free_string(char* s) { strings::free(s); }

}  // extern "C"
