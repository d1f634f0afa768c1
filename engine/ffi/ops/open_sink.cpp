/*
 * Opens a stored destination row by branching on its kind: a local folder needs only its decoded
 * settings, while S3 adds a keychain lookup and a settings conversion before it connects. Both
 * paths end in the same pair of sink and prefix, so callers need not know the kind. Decoding comes
 * before the keychain and the network, and the first step to fail ends the opening with its own
 * error.
 */
#include "ffi/ops/open_sink.h"

#include <fmt/format.h>

#include "core/config/local_conf.h"
#include "core/config/s3_conf.h"
#include "core/config/s3_secret.h"
#include "ffi/errors.h"
#include "ffi/keychain/keychain.h"
#include "jobs/config/s3_settings.h"
#include "sinks/local/local_sink.h"
#include "sinks/s3/s3_sink.h"

namespace tolm::ffi::ops {
namespace {

FfiError bad_config() { return FfiError(ErrorCode::Storage, "destination configuration is not valid JSON"); }

}  // namespace

std::expected<OpenedSink, FfiError> open_sink_with(const Ctx& ctx, const index::SinkRow& row, bool interactive,
                                                   std::stop_token stop) {
  if (row.kind == "local") {
    auto conf = config::LocalConf::from_json(row.config_json);
    if (!conf) return std::unexpected(bad_config());
    sinks::local::LocalSink folder(conf->path);
    if (auto available = folder.check_available(); !available)
      return std::unexpected(from_sink_error(available.error()));
    return OpenedSink{sinks::AnySink(std::move(folder)), conf->prefix};
  }
  if (row.kind == "s3") {
    auto conf = config::S3Conf::from_json(row.config_json);
    if (!conf) return std::unexpected(bad_config());
    // Optional in the row, since a local destination opens without one; S3 has to have it before
    // the dereference below.
    if (!row.keyring_ref) return std::unexpected(FfiError(ErrorCode::Storage, "destination has no keychain entry"));
    auto secret_text = secrets::os::get(ctx.keychain_access_group, *row.keyring_ref);
    if (!secret_text) return std::unexpected(secret_text.error());
    auto secret = config::S3Secret::from_json(*secret_text);
    // An undecodable keychain item is a Keychain error and an undecodable row a Storage error, so
    // the code tells which of the two stores is damaged.
    if (!secret) return std::unexpected(FfiError(ErrorCode::Keychain, "keychain entry is not in the expected format"));
    auto settings = config::s3_config_of(*conf);
    if (!settings) return std::unexpected(FfiError(ErrorCode::Storage, settings.error().message()));
    if (interactive) settings = sinks::s3::S3Config::interactive(std::move(*settings));
    auto bucket = sinks::s3::S3Sink::connect(std::move(*settings), config::s3_credentials(*secret), std::move(stop));
    if (!bucket) return std::unexpected(from_sink_error(bucket.error()));
    return OpenedSink{sinks::AnySink(std::move(*bucket)), conf->prefix};
  }
  // Kinds are compared exactly, so a row holding "S3" in capitals ends here as well.
  return std::unexpected(
      FfiError(ErrorCode::Unsupported, fmt::format("destination kind \"{}\" is not supported by this version", row.kind)));
}

std::expected<OpenedSink, FfiError> open_sink(const Ctx& ctx, const index::SinkRow& row, std::stop_token stop) {
  return open_sink_with(ctx, row, false, std::move(stop));
}

}  // namespace tolm::ffi::ops
