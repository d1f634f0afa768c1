// An opened destination of either kind, as the engine's jobs hold it, and
// the write test that proves a new destination writable.
//
// Threads: like every Sink.
#pragma once

#include <memory>
#include <variant>

#include "sinks/local/local_sink.h"
#include "sinks/s3/s3_sink.h"
#include "sinks/sink/sink.h"

namespace tolm::sinks {

class AnySink final : public Sink {
 public:
  explicit AnySink(s3::S3Sink sink) : held_(std::make_unique<s3::S3Sink>(std::move(sink))) {}
  explicit AnySink(local::LocalSink sink) : held_(std::move(sink)) {}

  bool is_s3() const noexcept { return held_.index() == 0; }

  std::expected<RemoteObject, SinkError> put(std::string_view key, const Body& body, const PutMeta& meta,
                                             std::stop_token stop = {}) const override;
  std::expected<std::optional<RemoteObject>, SinkError> head(std::string_view key,
                                                             std::stop_token stop = {}) const override;
  std::expected<ByteStream, SinkError> get(std::string_view key, std::stop_token stop = {}) const override;
  std::expected<std::vector<RemoteObject>, SinkError> list(std::string_view prefix,
                                                           std::stop_token stop = {}) const override;
  std::expected<void, SinkError> remove(std::string_view key, std::optional<std::string_view> version_id,
                                        std::stop_token stop = {}) const override;
  std::expected<std::uint64_t, SinkError> sweep(std::string_view prefix) const override;
  Capabilities capabilities() const override;
  PutProfile put_profile() const override;

 private:
  const Sink& held() const;
  std::variant<std::unique_ptr<s3::S3Sink>, local::LocalSink> held_;
};

enum class WriteWarning : std::uint8_t { VersioningOff, VersioningUnknown, TestObjectRetained };
std::string_view warning_word(WriteWarning w) noexcept;  // "versioning_off", …

struct WriteTestReport {
  Capabilities capabilities;
  std::vector<WriteWarning> warnings;
};

// Writes a small object under the prefix, reads it back, deletes it and
// compares; reports the versioning and retention state as warnings.
std::expected<WriteTestReport, SinkError> write_test(const Sink& destination, std::string_view prefix,
                                                     std::stop_token stop = {});

}  // namespace tolm::sinks
