// AnySink forwarding and the destination write test.
#include "sinks/sink/any_sink.h"

#include "sinks/sink/hex.h"
#include "sinks/sink/object_key.h"
#include "sinks/sink/sink_log.h"

namespace tolm::sinks {

// Passes calls on to whichever kind of destination an AnySink holds, and runs the write test
// against a Sink of either kind. held() picks the variant's current alternative on each call, so
// the forwarding methods add no logic and hand results and errors back unchanged. write_test works
// only through the Sink interface: it puts a uniquely named object, reads it back, removes it and
// only then compares the bytes. What the destination says about versioning and object lock ends up
// as warnings in the report rather than as errors.
const Sink& AnySink::held() const {
  if (const auto* s3 = std::get_if<std::unique_ptr<s3::S3Sink>>(&held_)) return **s3;
  return std::get<local::LocalSink>(held_);
}

std::expected<RemoteObject, SinkError> AnySink::put(std::string_view key, const Body& body, const PutMeta& meta,
                                                    std::stop_token stop) const {
  return held().put(key, body, meta, stop);
}
std::expected<std::optional<RemoteObject>, SinkError> AnySink::head(std::string_view key, std::stop_token stop) const {
  return held().head(key, stop);
}
std::expected<ByteStream, SinkError> AnySink::get(std::string_view key, std::stop_token stop) const {
  return held().get(key, stop);
}
std::expected<std::vector<RemoteObject>, SinkError> AnySink::list(std::string_view prefix, std::stop_token stop) const {
  return held().list(prefix, stop);
}
std::expected<void, SinkError> AnySink::remove(std::string_view key, std::optional<std::string_view> version_id,
                                               std::stop_token stop) const {
  return held().remove(key, version_id, stop);
}
std::expected<std::uint64_t, SinkError> AnySink::sweep(std::string_view prefix) const { return held().sweep(prefix); }
Capabilities AnySink::capabilities() const { return held().capabilities(); }
PutProfile AnySink::put_profile() const { return held().put_profile(); }

std::string_view warning_word(WriteWarning w) noexcept {
  switch (w) {
    case WriteWarning::VersioningOff: return "versioning_off";
    case WriteWarning::VersioningUnknown: return "versioning_unknown";
    case WriteWarning::TestObjectRetained: return "test_object_retained";
  }
  // Reached only by a value outside the enum, since the switch covers each enumerator.
  return "";
}

std::expected<WriteTestReport, SinkError> write_test(const Sink& destination, std::string_view prefix,
                                                     std::stop_token stop) {
  auto normalized = normalize_prefix(prefix);
  if (!normalized) return std::unexpected(normalized.error());
  // normalize_prefix returns either an empty string or a prefix ending in one slash, so plain
  // joining works: "/backups/" gives "backups/tolm-test-", 32 hex digits and ".txt".
  std::string key = *normalized + "tolm-test-" + random_hex() + ".txt";
  // The key is part of the text, so the content differs from run to run and bytes left by an
  // earlier test cannot compare equal.
  std::string text = "Tolm write test. This file is deleted right after it is written.\n" + key + "\n";
  Bytes content(text.begin(), text.end());
  auto digest = sha256(content);

  auto stored = destination.put(key, Body::bytes(content), PutMeta{"text/plain; charset=utf-8", digest}, stop);
  if (!stored) return std::unexpected(stored.error());

  auto stream = destination.get(key, stop);
  if (!stream) return std::unexpected(stream.error());
  Bytes read_back;
  read_back.reserve(content.size());
  // Reading goes on until the stream ends or has delivered more than was written. The "<="
  // matters: with "<", the loop would stop at the exact length and extra bytes after it would go
  // unnoticed. It also bounds the read when the object is far too long.
  while (read_back.size() <= content.size()) {
    auto item = stream->next();
    if (!item) break;
    if (!*item) return std::unexpected(item->error());
    read_back.insert(read_back.end(), (*item)->begin(), (*item)->end());
  }

  WriteTestReport report;
  report.capabilities = destination.capabilities();

  std::optional<std::string_view> version;
  // The view borrows from stored, which lives until the function returns.
  if (stored->version_id) version = *stored->version_id;
  // Naming the version removes the written data itself; on a versioned bucket, a delete without
  // one only adds a marker.
  if (auto removed = destination.remove(key, version, stop); !removed) {
    // A failed delete is tolerated only when the object has a version and object lock is on. In
    // other cases the destination cannot delete, and the test fails.
    if (!(stored->version_id && report.capabilities.object_lock.enabled())) return std::unexpected(removed.error());
    // The lock keeps this version; a plain delete hides it behind a marker.
    if (auto hidden = destination.remove(key, std::nullopt, stop); !hidden) return std::unexpected(hidden.error());
    report.warnings.push_back(WriteWarning::TestObjectRetained);
  }

  // Compared after the removal, so that a mismatch does not leave the test object behind.
  if (read_back != content) return std::unexpected(SinkError::write_test_mismatch());

  switch (report.capabilities.versioning) {
    case Versioning::Suspended:
    case Versioning::Disabled: report.warnings.push_back(WriteWarning::VersioningOff); break;
    case Versioning::Unknown: report.warnings.push_back(WriteWarning::VersioningUnknown); break;
    case Versioning::Enabled:
    // Unsupported adds no warning, unlike Unknown, where the state could not be told.
    case Versioning::Unsupported: break;
  }
  log_event(LogLevel::Info, "tolm_sinks", "sink write test passed", {{"warnings", std::uint64_t{report.warnings.size()}}});
  return report;
}

}  // namespace tolm::sinks
