// Destination add: request checks, the prepared destination, the manifest
// and write tests, and the all-or-nothing save.
#include "ffi/ops/sink_add.h"

#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/config/account_settings.h"
#include "core/config/local_conf.h"
#include "core/config/s3_conf.h"
#include "core/config/s3_secret.h"
#include "core/error/log.h"
#include "core/text/quoted.h"
#include "ffi/errors.h"
#include "ffi/keychain/keychain.h"
#include "ffi/keys/key_exports.h"
#include "ffi/ops/checks.h"
#include "ffi/ops/context.h"
#include "ffi/ops/sink_caps.h"
#include "ffi/request_records.h"
#include "ffi/strings.h"
#include "jobs/config/s3_settings.h"
#include "jobs/sink_check/sink_check.h"
#include "jobs/upload/local_files.h"
#include "sinks/sink/any_sink.h"
#include "sinks/sink/object_key.h"

namespace tolm::ffi::ops {
namespace {

constexpr const char* kTarget = "tolm_ffi::ops";
constexpr std::string_view kBlanks = " \t\n\r\f\v";

// Gives a view into `text`, not a copy, so the argument has to outlive the result.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}


// A destination ready for the manifest check and the write test, with what
// saving it needs.
struct Prepared {
  std::string kind;
  std::string config_json;
  // Empty only while the destination is being prepared: both prepare functions fill it before they
  // succeed, so later steps dereference it without a test.
  std::optional<sinks::AnySink> sink;
  std::optional<config::S3Secret> secret;  // S3 only: what goes to the keychain
};

// The reader is closed again on return, so it is not held during the slower probes that follow.
// `save` repeats the test on its writer, and that answer is the one that counts.
std::expected<void, FfiError> refuse_duplicate_read_only(const Ctx& ctx, std::string_view kind,
                                                         std::string_view config_json) {
  auto reader = open_reader(ctx);
  if (!reader) return std::unexpected(reader.error());
  return refuse_duplicate(**reader, kind, config_json);
}

// Whether `inner` is `outer` or lies below it, component by component.
bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    // Whole components are compared, not characters: /data/mail/x lies within /data/mail, while
    // /data/mailbox does not, because "mailbox" differs from "mail". Equal paths count as within.
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// A destination folder must lie apart from the engine's own data: a copy
// kept inside the data folder is lost with it, and a folder holding the data
// folder would be filled with the engine's files. Both are real paths.
std::expected<void, FfiError> refuse_engine_folder(const Ctx& ctx, const std::filesystem::path& real,
                                                   const std::string& requested) {
  // Tested first to get its own message. With a single root the data folder lies below it, so the
  // last test would otherwise answer for the root with "data_folder".
  if (real == real.root_path())
    return std::unexpected(FfiError::invalid("destination folder cannot be the file system root: " +
                                             text::clipped(requested)));
  std::error_code error;
  // Links are resolved on this side as well, since `real` has none left and the components would
  // not match otherwise. If that fails, the path is only made absolute and tidied as text.
  std::filesystem::path data = std::filesystem::canonical(ctx.data_dir, error);
  if (error) data = std::filesystem::absolute(ctx.data_dir).lexically_normal();
  // The reason word lets the windows say why in so many words.
  if (within(real, data))
    return std::unexpected(FfiError(ErrorCode::InvalidArgument,
                                    "destination folder lies inside the engine's data folder: " + text::clipped(requested),
                                    "data_folder"));
  // The same test with the sides swapped: here the chosen folder is a parent of the data folder.
  if (within(data, real))
    return std::unexpected(FfiError(ErrorCode::InvalidArgument,
                                    "destination folder contains the engine's data folder: " + text::clipped(requested),
                                    "data_folder"));
  return {};
}

std::expected<Prepared, FfiError> prepare_local(const Ctx& ctx, const LocalSinkIn& request, const std::string& prefix) {
  // A relative path would be taken from whatever the working directory is.
  if (!std::filesystem::path(request.path).is_absolute())
    return std::unexpected(FfiError::invalid("destination folder is not an absolute path: " +
                                             text::clipped(request.path)));
  std::error_code error;
  // Besides resolving links, this requires the folder to exist: a missing one is reported and not
  // created. Other failures, such as a parent that cannot be read, get the same answer.
  const auto real = std::filesystem::canonical(std::filesystem::path(request.path), error);
  if (error) {
    return std::unexpected(
        FfiError(ErrorCode::NotFound, fmt::format("folder {} does not exist", text::clipped(request.path))));
  }
  // The stored path must reach this very folder again: a real path that is
  // not UTF-8 (reached through a link) cannot be stored as text unaltered.
  std::string path = real.string();
  if (!strings::is_utf8(path)) {
    return std::unexpected(FfiError::invalid(fmt::format(
        "folder {} resolves to a path that is not valid UTF-8; choose another folder", text::clipped(request.path))));
  }
  if (auto apart = refuse_engine_folder(ctx, real, request.path); !apart) return std::unexpected(apart.error());
  Prepared prepared;
  prepared.kind = "local";
  // The resolved path is stored, not the one typed, so two links to one folder give the same
  // configuration path and can be recognised as duplicates.
  prepared.config_json = config::LocalConf{path, prefix}.to_json();
  // Runs before `create`, so a place already in use is refused before anything is done to the
  // folder.
  if (auto unique = refuse_duplicate_read_only(ctx, prepared.kind, prepared.config_json); !unique)
    return std::unexpected(unique.error());
  auto folder = sinks::local::LocalSink::create(real);
  if (!folder) return std::unexpected(from_sink_error(folder.error()));
  prepared.sink.emplace(std::move(*folder));
  return prepared;
}

std::expected<sinks::s3::S3Config, FfiError> s3_settings_of(const S3SinkIn& request) {
  if (request.preset) {
    // A preset settles the endpoint: a request that also passes endpoint, region or virtual_host
    // has those three ignored here.
    auto settings = sinks::s3::S3Config::from_preset(*request.preset, request.bucket, request.account_id);
    if (!settings) return std::unexpected(from_sink_error(settings.error()));
    return std::move(*settings);
  }
  if (!request.endpoint) return std::unexpected(FfiError::invalid("pass preset or endpoint"));
  std::string endpoint = *request.endpoint;
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  auto settings = sinks::s3::S3Config::make(std::move(endpoint), request.region.value_or("us-east-1"), request.bucket);
  settings.virtual_host = request.virtual_host;
  return settings;
}

std::expected<Prepared, FfiError> prepare_s3(const Ctx& ctx, const S3SinkIn& request, const std::string& prefix) {
  // Only the key id is trimmed, as blanks easily come along when it is pasted. The secret is used
  // exactly as given and tested only for being empty.
  const std::string access_key_id(trimmed(request.access_key_id));
  if (access_key_id.empty() || request.secret_access_key.empty())
    return std::unexpected(FfiError::invalid("access key id and secret are required"));
  auto settings = s3_settings_of(request);
  if (!settings) return std::unexpected(settings.error());
  // Set after the helper returns, so it holds for presets and custom endpoints alike.
  settings->allow_http = request.allow_http;

  Prepared prepared;
  prepared.kind = "s3";
  // Taken from the settings before they are moved into the connection, and without the interactive
  // limits, which belong to this attempt and not to the stored destination.
  prepared.config_json = config::s3_conf_from_config(*settings, request.preset, prefix).to_json();
  if (auto unique = refuse_duplicate_read_only(ctx, prepared.kind, prepared.config_json); !unique)
    return std::unexpected(unique.error());

  // Filled before connecting because the probe signs in with it; `save` later writes this same
  // secret to the keychain.
  prepared.secret = config::S3Secret{access_key_id, request.secret_access_key};
  // The user waits: few attempts and short time-outs.
  auto bucket = sinks::s3::S3Sink::connect(sinks::s3::S3Config::interactive(std::move(*settings)),
                                           config::s3_credentials(*prepared.secret));
  if (!bucket) return std::unexpected(from_sink_error(bucket.error()));
  prepared.sink.emplace(std::move(*bucket));
  return prepared;
}

// A backup already at the prefix must be encrypted exactly when the new
// destination encrypts: one prefix never mixes plain and encrypted copies.
std::expected<void, FfiError> check_manifest(const sinks::Sink& destination, const std::string& prefix, bool encrypt) {
  // `encrypt` is what the new destination wants; a mismatch comes back as an error and is
  // converted with the "encryption_mismatch" reason.
  auto checked = sink_check::read_manifest(destination, prefix, encrypt);
  if (!checked) return std::unexpected(sink_check_error(checked.error()));
  return {};
}

// The keychain item written for a destination being saved; deleted again
// unless the save commits.
class PendingSecret {
 public:
  // Only remembers the names; nothing is in the keychain until `write` succeeds. The context is
  // held by reference and must outlive this object, because the destructor uses it.
  PendingSecret(const Ctx& ctx, std::string reference) : ctx_(ctx), reference_(std::move(reference)) {}
  PendingSecret(const PendingSecret&) = delete;
  PendingSecret& operator=(const PendingSecret&) = delete;
  ~PendingSecret() {
    // Nothing to undo if the item was never written, and nothing may be undone once the
    // destination row that refers to it is committed.
    if (!written_ || kept_) return;
    // Its own failure cannot be reported any better than the error that
    // ended the save; the item then only takes a little room.
    if (auto removed = secrets::os::remove(ctx_.keychain_access_group, reference_); !removed) {
      log::event(log::Level::Warn, kTarget, "keychain item of a destination not saved could not be removed");
    }
  }

  std::expected<void, FfiError> write(const SecretString& secret) {
    auto stored = secrets::os::set(ctx_.keychain_access_group, reference_, secret);
    if (!stored) return std::unexpected(stored.error());
    // Set only after the keychain accepted the item, so a failed write leaves the destructor with
    // nothing to remove.
    written_ = true;
    return {};
  }
  void keep() { kept_ = true; }

 private:
  const Ctx& ctx_;
  std::string reference_;
  bool written_ = false;
  bool kept_ = false;
};

struct SaveRequest {
  std::string label;
  bool encrypt = false;
  std::optional<std::string> recipients_json;
  std::vector<std::int64_t> account_ids;
  std::string prefix;
};

// Writes the keychain item first and the index rows after it, inside one set of changes, and
// commits last. Any error on the way returns early, and the destructors then take back what was
// done.
std::expected<std::string, FfiError> save(const Ctx& ctx, const Prepared& prepared, const SaveRequest& request,
                                          const sinks::WriteTestReport& report) {
  std::optional<std::string> keyring_ref;
  // A new reference for each save, so the clean-up after a failure removes this item and not that
  // of another destination. Local destinations have none.
  if (prepared.kind == "s3") keyring_ref = config::new_keyring_ref("sink");

  auto writer = open_writer(ctx);
  if (!writer) return std::unexpected(writer.error());
  index::Index& index = **writer;
  // Another caller (the other process) may have added the same place while
  // this one was probing.
  if (auto unique = refuse_duplicate(index, prepared.kind, prepared.config_json); !unique)
    return std::unexpected(unique.error());

  // Declared before `changes`, so on an early return it is destroyed after them: the index changes
  // end first, then the keychain item they referred to is removed.
  std::optional<PendingSecret> secret;
  if (keyring_ref) {
    secret.emplace(ctx, *keyring_ref);
    // `prepare_s3` always sets the secret when it succeeds, and a reference exists only for the
    // kind "s3", so the dereference holds.
    if (auto written = secret->write(prepared.secret->to_json()); !written) return std::unexpected(written.error());
  }

  auto changes = index.begin_changes();
  if (!changes) return std::unexpected(from_index_error(changes.error()));
  index::NewSink row;
  row.kind = prepared.kind;
  row.label = request.label;
  row.config_json = prepared.config_json;
  row.keyring_ref = keyring_ref;
  row.encrypt = request.encrypt;
  row.recipients_json = request.recipients_json;
  auto sink_id = index.add_sink(row);
  if (!sink_id) return std::unexpected(from_index_error(sink_id.error()));

  // The ids were checked at the start of `sink_add`, but the probes took time since: an account
  // may have been removed or begun to be deleted. A failure here also abandons the row just added.
  auto accounts = checked_account_ids(index, request.account_ids);
  if (!accounts) return std::unexpected(accounts.error());
  if (auto routed = index.set_sink_accounts(*sink_id, *accounts, std::chrono::system_clock::now()); !routed)
    return std::unexpected(from_index_error(routed.error()));

  // The write test results are stored with the destination and returned in the reply from the same
  // record, so the two cannot differ.
  const SinkAdded added = sink_added(*sink_id, prepared.kind, request.prefix, report);
  if (auto remembered = remember_caps(index, added); !remembered) return std::unexpected(remembered.error());
  std::string reply;
  // The reply is built before the commit on purpose. Writing JSON can throw, for instance on text
  // that is not UTF-8, and after the commit that would report a failure for a destination that was
  // in fact saved.
  try {
    reply = sink_added_json(added);
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(FfiError(ErrorCode::Internal, "json"));
  }
  if (auto committed = changes->commit(); !committed) return std::unexpected(from_index_error(committed.error()));
  // Only after the commit: set any earlier, a failed commit would leave a keychain item that no
  // row refers to.
  if (secret) secret->keep();

  log::event(log::Level::Info, kTarget, prepared.kind == "s3" ? "s3 destination added" : "local destination added",
             {{"sink_id", *sink_id}, {"encrypt", request.encrypt}});
  log::event(log::Level::Info, kTarget, "destination accounts set",
             {{"sink_id", *sink_id}, {"accounts", accounts->size()}});
  return reply;
}

}  // namespace

// Stops at the first unknown account or one being deleted, so the result is all of the ids or an
// error. An empty list is accepted and gives an empty result.
std::expected<std::vector<std::int64_t>, FfiError> checked_account_ids(const index::Index& index,
                                                                       std::span<const std::int64_t> ids) {
  auto accounts = index.accounts();
  if (!accounts) return std::unexpected(from_index_error(accounts.error()));
  std::vector<std::int64_t> checked;
  for (const std::int64_t id : ids) {
    auto found = std::find_if(accounts->begin(), accounts->end(), [&](const index::Account& a) { return a.id == id; });
    if (found == accounts->end()) return std::unexpected(FfiError(ErrorCode::NotFound, fmt::format("no account {}", id)));
    if (auto usable = not_deleting(*found); !usable) return std::unexpected(usable.error());
    // Repeats are dropped in the order of first appearance: 3, 5, 3 becomes 3, 5.
    if (std::find(checked.begin(), checked.end(), id) == checked.end()) checked.push_back(id);
  }
  return checked;
}

std::expected<std::string, FfiError> prefix_or_default(const std::optional<std::string>& prefix) {
  // Blanks alone count as no prefix. Any other text goes on untrimmed, and normalising decides
  // whether it is acceptable.
  const std::string chosen =
      prefix && !trimmed(*prefix).empty() ? *prefix : upload::default_prefix();
  auto normalised = sinks::normalize_prefix(chosen);
  if (!normalised) return std::unexpected(FfiError::invalid("invalid prefix " + text::quoted(chosen)));
  return std::move(*normalised);
}

std::expected<void, FfiError> refuse_duplicate(const index::Index& index, std::string_view kind,
                                               std::string_view config_json) {
  auto existing = sink_check::duplicate_of(index, kind, config_json);
  // Two layers: the outer one says whether the index could be read, the inner one whether a
  // destination for the same place was found.
  if (!existing) return std::unexpected(sink_check_error(sink_check::SinkCheckError::index(existing.error())));
  if (*existing) return std::unexpected(sink_check_error(sink_check::SinkCheckError::duplicate(**existing)));
  return {};
}

// Gives each failed check its code and, except for index errors, a reason word. The three manifest
// cases share one word, so only the message tells them apart.
FfiError sink_check_error(const sink_check::SinkCheckError& error) {
  using Kind = sink_check::SinkCheckError::Kind;
  switch (error.kind()) {
    // Dereferenced without a test: an error of the kind Index has to carry its index error.
    case Kind::Index: return from_index_error(*error.index_error());
    case Kind::Duplicate: return FfiError(ErrorCode::InvalidArgument, error.message(), "destination_exists");
    case Kind::EncryptedBackup:
    case Kind::UnencryptedBackup:
    case Kind::UnusableManifest: return FfiError(ErrorCode::Destination, error.message(), "encryption_mismatch");
    case Kind::Unreadable: return FfiError(ErrorCode::Network, error.message(), "unavailable");
  }
  // The switch has no default, so the compiler can point out a kind that was added and not
  // handled; this return covers a value outside the list.
  return FfiError(ErrorCode::Internal, error.message());
}

// Runs the checks from cheap to costly: the request, the accounts, the keys and the prefix first,
// then the duplicate test and the probe of the place, the manifest, the write test and the save.
// Nothing is written to the index or the keychain by the steps shown here before `save`.
std::expected<std::string, FfiError> sink_add(const Ctx& ctx, std::string_view sink_json) {
  auto request = parse_sink_add(sink_json);
  if (!request) return std::unexpected(request.error());
  const bool is_s3 = std::holds_alternative<S3SinkIn>(request->value);
  const auto& account_ids = is_s3 ? std::get<S3SinkIn>(request->value).account_ids
                                  : std::get<LocalSinkIn>(request->value).account_ids;
  const auto& requested_prefix = is_s3 ? std::get<S3SinkIn>(request->value).prefix
                                       : std::get<LocalSinkIn>(request->value).prefix;
  SaveRequest save_request;
  save_request.label = is_s3 ? std::get<S3SinkIn>(request->value).label : std::get<LocalSinkIn>(request->value).label;
  save_request.encrypt =
      is_s3 ? std::get<S3SinkIn>(request->value).encrypt : std::get<LocalSinkIn>(request->value).encrypt;
  const bool check_only =
      is_s3 ? std::get<S3SinkIn>(request->value).check_only : std::get<LocalSinkIn>(request->value).check_only;

  {
    // The block closes the writer before the probes start, so a slow server does not keep it open;
    // `save` opens its own.
    auto writer = open_writer(ctx);
    if (!writer) return std::unexpected(writer.error());
    auto accounts = checked_account_ids(**writer, account_ids);
    if (!accounts) return std::unexpected(accounts.error());
    save_request.account_ids = std::move(*accounts);
  }

  // A check asks whether the place can take this backup, before the person
  // makes the keys an encrypted one needs: it needs none itself.
  if (!check_only) {
    // Asked for before the destination is contacted, so a failure over the keys ends the request
    // without waiting for a probe.
    auto recipients = keys::recipients_for_new_sink(ctx, save_request.encrypt);
    if (!recipients) return std::unexpected(recipients.error());
    save_request.recipients_json = std::move(*recipients);
  }

  auto prefix = prefix_or_default(requested_prefix);
  if (!prefix) return std::unexpected(prefix.error());
  save_request.prefix = *prefix;

  auto prepared = is_s3 ? prepare_s3(ctx, std::get<S3SinkIn>(request->value), *prefix)
                        : prepare_local(ctx, std::get<LocalSinkIn>(request->value), *prefix);
  if (!prepared) return std::unexpected(prepared.error());

  // Comes before the write test, so a prefix holding a backup of the other sort is refused before
  // test objects are written there.
  if (auto manifest = check_manifest(*prepared->sink, *prefix, save_request.encrypt); !manifest)
    return std::unexpected(manifest.error());
  // A check ends here, without the write test and without a saved row, and the place can still be
  // added later by a full request.
  if (check_only) {
    log::event(log::Level::Info, kTarget, "destination place checked", {{"encrypt", save_request.encrypt}});
    return std::string(R"({"checked":true})");
  }
  auto report = sinks::write_test(*prepared->sink, *prefix);
  if (!report) return std::unexpected(from_sink_error(report.error()));

  return save(ctx, *prepared, save_request, *report);
}

}  // namespace tolm::ffi::ops
