// The seam between the engine and every backup destination: the records that
// cross it and the abstract `Sink`. Implementations: local::LocalSink (a
// folder) and s3::S3Sink (an S3-compatible bucket); AnySink holds either.
//
// Threads: every operation blocks the calling thread until it is done, so the
// engine calls them from its blocking pool or a job thread, never from the
// async runtime's own threads. A destination may be shared by several threads
// at once; all operations are const and thread-safe. A stop token passed to an
// operation ends it early with SinkError::Cancelled.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sinks/sink/sink_error.h"

namespace tolm::sinks {

using Bytes = std::vector<std::uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;
using Digest = std::array<std::uint8_t, 32>;

struct RemoteObject {
  std::string key;
  std::uint64_t size = 0;
  std::optional<std::string> etag;        // without quotes; never on a local folder
  std::optional<std::string> version_id;  // only where the destination keeps versions
  std::optional<Digest> sha256;           // when the destination knows it
  friend bool operator==(const RemoteObject&, const RemoteObject&) = default;
};

// Where a produced body's bytes go as they are made: `write` takes all of
// them or fails (the producer then returns that error).
class BodyWriter {
 public:
  virtual ~BodyWriter() = default;
  virtual std::expected<void, SinkError> write(std::span<const std::uint8_t> bytes) = 0;
};

// Makes a body while the destination stores it, writing it through the
// writer; an error ends the put and leaves the previous object in place. Its
// digest is unknown until it has run, so a destination that must know it up
// front cannot take one (PutProfile::takes_produced_bodies).
using BodyProducer = std::function<std::expected<void, SinkError>(BodyWriter&)>;

// What `put` stores: bytes in memory, a local file the destination reads
// itself in chunks, or bytes made as they are stored.
struct Body {
  std::variant<SharedBytes, std::filesystem::path, BodyProducer> value;

  static Body bytes(Bytes data) { return Body{std::make_shared<const Bytes>(std::move(data))}; }
  static Body bytes(SharedBytes data) { return Body{std::move(data)}; }
  static Body file(std::filesystem::path path) { return Body{std::move(path)}; }
  static Body produced(BodyProducer producer) { return Body{std::move(producer)}; }
  const SharedBytes* as_bytes() const { return std::get_if<SharedBytes>(&value); }
  const std::filesystem::path* as_file() const { return std::get_if<std::filesystem::path>(&value); }
  const BodyProducer* as_producer() const { return std::get_if<BodyProducer>(&value); }
};

// How an upload best feeds a destination.
struct PutProfile {
  // Puts worth running at once (each on its own thread); 1: one at a time.
  std::size_t parallel_puts = 1;
  // True: `put` accepts Body::produced, and every put reports the SHA-256 of
  // the bytes it stored (RemoteObject::sha256).
  bool takes_produced_bodies = false;
};

struct PutMeta {
  std::optional<std::string> content_type;
  // When set, what was actually written must have this SHA-256, else
  // ChangedDuringUpload and the previous object stays.
  std::optional<Digest> sha256;
};

enum class Versioning : std::uint8_t { Enabled, Suspended, Disabled, Unsupported, Unknown };
std::string_view versioning_word(Versioning v) noexcept;  // "enabled", …
std::string_view versioning_name(Versioning v) noexcept;  // "Enabled", …

struct ObjectLock {
  enum class State : std::uint8_t { Disabled, Enabled, Unsupported, Unknown };
  State state = State::Unknown;
  // Default retention of an Enabled lock.
  std::optional<std::string> mode;
  std::optional<std::uint32_t> days;
  std::optional<std::uint32_t> years;

  static ObjectLock disabled() { return {State::Disabled, {}, {}, {}}; }
  static ObjectLock unsupported() { return {State::Unsupported, {}, {}, {}}; }
  static ObjectLock unknown() { return {State::Unknown, {}, {}, {}}; }
  bool enabled() const noexcept { return state == State::Enabled; }
  friend bool operator==(const ObjectLock&, const ObjectLock&) = default;
};

struct Capabilities {
  Versioning versioning = Versioning::Unknown;
  ObjectLock object_lock;
  std::uint64_t max_object_size = 0;
  bool remote = false;
  friend bool operator==(const Capabilities&, const Capabilities&) = default;
};

// One source of chunks behind a ByteStream.
class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  // The next non-empty chunk, nullopt at the end, or an error (after which
  // the stream is over).
  virtual std::optional<std::expected<Bytes, SinkError>> next() = 0;
};

// The bytes of `get`, chunk by chunk. Movable between threads; one reader at a time.
class ByteStream {
 public:
  explicit ByteStream(std::unique_ptr<ChunkSource> source) : source_(std::move(source)) {}
  ByteStream(ByteStream&&) noexcept = default;
  ByteStream& operator=(ByteStream&&) noexcept = default;

  std::optional<std::expected<Bytes, SinkError>> next() {
    if (!source_) return std::nullopt;
    auto item = source_->next();
    if (!item || !item->has_value()) source_.reset();
    return item;
  }

 private:
  std::unique_ptr<ChunkSource> source_;
};

class Sink {
 public:
  virtual ~Sink() = default;

  // Stores the body under the key, replacing an existing object.
  virtual std::expected<RemoteObject, SinkError> put(std::string_view key, const Body& body,
                                                     const PutMeta& meta,
                                                     std::stop_token stop = {}) const = 0;
  // The object's description, or nullopt when there is none.
  virtual std::expected<std::optional<RemoteObject>, SinkError> head(std::string_view key,
                                                                     std::stop_token stop = {}) const = 0;
  // The object's bytes; a missing object is NotFound.
  virtual std::expected<ByteStream, SinkError> get(std::string_view key, std::stop_token stop = {}) const = 0;
  // Every object whose key begins with the prefix.
  virtual std::expected<std::vector<RemoteObject>, SinkError> list(std::string_view prefix,
                                                                   std::stop_token stop = {}) const = 0;
  // Removes the object (or that version of it); a missing key is success.
  virtual std::expected<void, SinkError> remove(std::string_view key, std::optional<std::string_view> version_id,
                                                std::stop_token stop = {}) const = 0;
  // Housekeeping below the prefix; returns how many things it removed.
  virtual std::expected<std::uint64_t, SinkError> sweep(std::string_view prefix) const;
  // How an upload best feeds this destination; the default suits any.
  virtual PutProfile put_profile() const;
  virtual Capabilities capabilities() const = 0;
};

}  // namespace tolm::sinks
