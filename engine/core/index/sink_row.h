// Destinations and what was uploaded to them, as the index records them.
#pragma once

#include "core/index/message.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tolm::index {

struct SinkRow {
  std::int64_t id = 0;
  std::string kind;  // "local" or "s3"
  std::string label;
  std::string config_json;  // settings without secrets
  std::optional<std::string> keyring_ref;
  bool encrypt = false;
  bool enabled = true;
  std::optional<std::string> recipients_json;
  friend bool operator==(const SinkRow&, const SinkRow&) = default;
};

struct NewSink {
  std::string kind;
  std::string label;
  std::string config_json;
  std::optional<std::string> keyring_ref;
  bool encrypt = false;
  std::optional<std::string> recipients_json;
};

// The encrypted copy a destination actually holds.
struct StoredCopy {
  std::string enc_fp;  // fingerprint of the recipients it was encrypted to
  Sha256 sha256{};
  std::uint64_t size = 0;
  friend bool operator==(const StoredCopy&, const StoredCopy&) = default;
};

struct NewRemoteObject {
  std::int64_t sink_id = 0;
  std::string key;
  std::string local_path;  // relative to the store
  Sha256 sha256{};         // of the local content
  std::uint64_t size = 0;
  std::optional<std::string> version_id;
  std::optional<StoredCopy> stored;
};

struct RemoteObjectRecord {
  std::int64_t sink_id = 0;
  std::string key;
  std::string local_path;
  Sha256 sha256{};
  std::uint64_t size = 0;
  std::optional<std::string> version_id;
  std::string uploaded_at;
  std::optional<StoredCopy> stored;  // only when all three stored columns are set
  friend bool operator==(const RemoteObjectRecord&, const RemoteObjectRecord&) = default;
};

// A cached digest of an archive file, valid while its size and modification
// time are unchanged.
struct MboxHash {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  Sha256 sha256{};
  friend bool operator==(const MboxHash&, const MboxHash&) = default;
};

}  // namespace tolm::index
