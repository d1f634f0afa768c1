/* Tolm engine: the exported C interface.
 *
 * Every function takes NUL-terminated UTF-8 text (JSON for records, plain
 * text for paths) and integer identifiers, and returns a status: 0 on
 * success, otherwise an error code from 1 to 12:
 *
 *   1 invalid argument   5 authentication   9 destination
 *   2 not initialised    6 network         10 unsupported
 *   3 busy               7 storage         11 internal error (panic)
 *   4 not found          8 keychain        12 internal
 *
 * Functions with an `out_json` parameter hand out one JSON text: the reply
 * on success, the error envelope {"error":{"code":…,"message":…,"reason":…}}
 * on failure. The caller owns that text and must release it with
 * tolm_free_string, which wipes it before freeing it. The other functions
 * report a failure's message only through `last_error` of tolm_status.
 *
 * Argument strings are borrowed for the duration of the call and never
 * kept. Any thread may call any function at any time, also concurrently.
 * tolm_status, tolm_search_compile, tolm_import_discover and
 * tolm_free_string work before tolm_init; every other function needs a
 * successful tolm_init first (code 2 otherwise).
 */
#ifndef TOLM_TOLM_H
#define TOLM_TOLM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) || defined(__clang__)
#define TOLM_EXPORT __attribute__((visibility("default")))
#else
#define TOLM_EXPORT
#endif

/* Engine start on a data directory (absolute path); config_json may be NULL. */
TOLM_EXPORT int32_t tolm_init(const char *data_dir, const char *config_json);
/* Status record: engine state, job history and the last error. */
TOLM_EXPORT int32_t tolm_status(char **out_json);

/* Jobs. account_id: -1 the accounts due now, 0 all accounts, > 0 one account. */
TOLM_EXPORT int32_t tolm_run_now(int64_t account_id);
/* Stops the running job (account_id 0: whichever job runs). */
TOLM_EXPORT int32_t tolm_cancel(int64_t account_id);

/* Accounts. */
TOLM_EXPORT int32_t tolm_account_add(const char *account_json, char **out_json);
TOLM_EXPORT int32_t tolm_account_update(const char *update_json);
TOLM_EXPORT int32_t tolm_account_remove(int64_t account_id);
TOLM_EXPORT int32_t tolm_account_reauth(const char *reauth_json, char **out_json);
TOLM_EXPORT int32_t tolm_account_delete_backup(const char *delete_json, char **out_json);
TOLM_EXPORT int32_t tolm_account_sink_delete(const char *delete_json, char **out_json);
TOLM_EXPORT int32_t tolm_oauth_begin(const char *request_json, char **out_json);

/* Destinations. */
TOLM_EXPORT int32_t tolm_sink_add(const char *sink_json, char **out_json);
TOLM_EXPORT int32_t tolm_sink_update(const char *sink_json, char **out_json);
TOLM_EXPORT int32_t tolm_sink_remove(int64_t sink_id);

/* Restore, verification and import. */
TOLM_EXPORT int32_t tolm_restore(const char *restore_json, char **out_json);
TOLM_EXPORT int32_t tolm_verify(const char *verify_json, char **out_json);
TOLM_EXPORT int32_t tolm_import(const char *import_json, char **out_json);
TOLM_EXPORT int32_t tolm_import_discover(const char *paths_json, char **out_json);

/* Encryption keys. */
TOLM_EXPORT int32_t tolm_key_create(char **out_json);
TOLM_EXPORT int32_t tolm_key_status(char **out_json);
TOLM_EXPORT int32_t tolm_key_confirm_recovery(const char *confirm_json, char **out_json);

/* Messages in the archive. */
TOLM_EXPORT int32_t tolm_message_view(int64_t message_id, char **out_json);
TOLM_EXPORT int32_t tolm_export_message(int64_t message_id, const char *dest_path);
TOLM_EXPORT int32_t tolm_export_attachment(int64_t message_id, int32_t index, const char *dest_path);

/* Search. */
TOLM_EXPORT int32_t tolm_search_compile(const char *query_json, char **out_json);

/* Releases (after zeroing) a string handed out through out_json. NULL, a
 * pointer already freed and a pointer the engine never handed out are
 * ignored. */
TOLM_EXPORT void tolm_free_string(char *s);

#ifdef __cplusplus
}
#endif

#endif /* TOLM_TOLM_H */
