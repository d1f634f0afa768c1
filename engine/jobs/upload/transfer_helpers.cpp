// The uploader's transfer helpers: one put, one encrypted copy (with its
// free-space check), one archive file sent, one remote-object row, one
// progress flush.
#include <fmt/format.h>

#include <cerrno>

#include "core/error/log.h"
#include "crypto/age/encrypt_file.h"
#include "jobs/upload/local_files.h"
#include "jobs/upload/uploader.h"

namespace tolm::upload {

namespace {

// Carries one archive file from the local store to a destination, by one of three routes: sent as
// it is, encrypted straight into the destination's writer, or encrypted to a temporary file and
// then sent. The destination's put profile and the presence of encryption settings pick the route.
// The result keeps destination errors apart from encryption failures, and may carry a digest
// learned on the way. Separate steps write the index row of a stored object and the current counts
// of each account's run.
constexpr std::string_view kTarget = "tolm_core::upload";

// Sorts an encryption error by how far it reaches: a changed or vanished file costs only that
// file, while bad recipients or an unwritable output would hit the next files too, so they stop
// the destination.
EncryptFailure encryption_failure(const crypto::CryptoError& error) {
  using Kind = crypto::CryptoError::Kind;
  switch (error.kind()) {
    case Kind::Changed: return {"the file changed while it was being encrypted", false};
    case Kind::NoRecipients:
    case Kind::InvalidRecipient: return {"the encryption keys of this destination are missing or invalid", true};
    case Kind::Io: {
      const int code = static_cast<int>(error.io_kind());
      if (code == ENOENT) return {"the file is gone", false};
      // Running out of space fails just this file, as a smaller one may still fit.
      if (code == ENOSPC || code == EDQUOT) return {"not enough free disk space for the encrypted copy", false};
      return {"cannot write the encrypted copy", true};
    }
    default: return {"cannot write the encrypted copy", true};
  }
}

// Hands the encrypted bytes on to the destination's writer; a refusal there
// is kept so the put reports the destination's own error.
class BodyWriterSink final : public crypto::Writer {
 public:
  explicit BodyWriterSink(sinks::BodyWriter& out) : out_(out) {}
  std::expected<std::size_t, crypto::CryptoError> write(std::span<const std::uint8_t> bytes) override {
    if (auto written = out_.write(bytes); !written) {
      // The crypto layer can carry only its own error type, so the sink error is stored here and a
      // generic I/O error ends the encryption. The producer in send_file reads it back.
      refusal = written.error();
      return std::unexpected(crypto::CryptoError::io(std::errc::io_error));
    }
    return bytes.size();
  }
  std::optional<sinks::SinkError> refusal;

 private:
  // Held by reference, so the writer must outlive this object; send_file creates it inside the
  // producer call for that reason.
  sinks::BodyWriter& out_;
};

std::optional<FileStamp> file_stamp_or_nothing(const std::filesystem::path& path) {
  auto stamp = file_stamp(path);
  if (!stamp) return std::nullopt;
  return *stamp;
}

}  // namespace

// An empty clock or free-space function is replaced by the system clock or the statvfs probe, so
// both members can be called without a check. The upload:: qualifier is needed because the
// parameter hides the function's name.
Uploader::Uploader(index::Index& index, const store::LocalStore& store, Clock clock, FreeSpace free_space)
    : index_(index),
      store_(store),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      free_space_(free_space ? std::move(free_space) : FreeSpace(upload::free_space)) {}

std::expected<sinks::RemoteObject, sinks::SinkError> Uploader::put(const sinks::Sink& sink, std::string_view key,
                                                                   const sinks::Body& body,
                                                                   const sinks::PutMeta& meta, std::stop_token stop) {
  return sink.put(key, body, meta, stop);
}

std::expected<EncryptedCopy, EncryptFailure> Uploader::encrypt_copy(const std::filesystem::path& folder,
                                                                    const std::filesystem::path& source,
                                                                    std::uint64_t size,
                                                                    const store::Sha256& plain_sha256,
                                                                    const keys::SinkEncryption& encryption) {
  // Checked before a byte is written: a full disk under the store would hurt
  // the next backup far more than a skipped upload.
  const std::uint64_t need = encrypted_copy_need(size);
  // When the probe gives no answer the check is skipped and encryption goes ahead; a full disk
  // then shows up as an error from encrypt_file.
  if (auto available = free_space_(folder); available && *available < need) {
    log::event(log::Level::Warn, kTarget, "not enough free disk space for an encrypted copy", {{"bytes", size}});
    return std::unexpected(EncryptFailure{"not enough free disk space for the encrypted copy", false});
  }
  // The atomic counter gives each copy made by this uploader its own file name.
  const std::uint64_t n = temp_names_.fetch_add(1);
  // The owner exists before the file is written, so the early return on a failed encryption also
  // deletes a partial output.
  EncryptedCopy copy{TempCopy(folder / fmt::format("object-{}.age", n)), encryption.fingerprint, {}, 0};
  // Not synced: the copy is read once by the put and deleted; after a crash
  // the run's temporary folder is cleared anyway.
  auto encrypted = crypto::encrypt_file(source, copy.copy.path(), encryption.recipients, plain_sha256,
                                        crypto::OutputSync::NoSync);
  if (!encrypted) return std::unexpected(encryption_failure(encrypted.error()));
  copy.sha256 = encrypted->sha256;
  copy.size = encrypted->size;
  return copy;
}

FileOutcome Uploader::send_file(const sinks::Sink& sink, const LocalFile& file, std::string_view key,
                                const keys::SinkEncryption* encryption, const std::filesystem::path& tmp,
                                bool learn_digest, std::stop_token stop) {
  const auto local_path = store_.root() / file.path;
  // Calls itself once with the digest filled in and learn_digest false, so this branch cannot be
  // entered again and the put gets a digest to expect.
  if (learn_digest && !sink.put_profile().takes_produced_bodies) {
    // This destination cannot say what it stored: hashed first after all.
    auto digest = hash_file(local_path);
    FileOutcome outcome;
    if (!digest) {
      outcome.stored = std::unexpected(sinks::SinkError::io(digest.error()));
      return outcome;
    }
    LocalFile hashed = file;
    hashed.sha256 = digest->sha256;
    outcome = send_file(sink, hashed, key, encryption, tmp, false, stop);
    outcome.learned_sha256 = digest->sha256;
    outcome.learned_size = digest->bytes;
    outcome.stamp_after = file_stamp_or_nothing(local_path);
    return outcome;
  }
  // While the digest is still to be learned, file.sha256 is only a placeholder, so no expected
  // value is passed on; comparing against it would reject a good file.
  const std::optional<store::Sha256> expected =
      learn_digest ? std::nullopt : std::optional<store::Sha256>(file.sha256);

  FileOutcome outcome;
  if (encryption == nullptr) {
    outcome.stored = put(sink, key, sinks::Body::file(local_path), sinks::PutMeta{std::string(kMboxType), expected},
                         stop);
    if (learn_digest && outcome.stored) {
      // Without a digest there is nothing to learn, so the put counts as failed even though the
      // destination accepted it.
      if (!outcome.stored->sha256) {
        outcome.stored = std::unexpected(sinks::SinkError::protocol("no digest of the stored copy"));
      } else {
        outcome.learned_sha256 = *outcome.stored->sha256;
        outcome.learned_size = outcome.stored->size;
        outcome.stamp_after = file_stamp_or_nothing(local_path);
      }
    }
    return outcome;
  }

  if (sink.put_profile().takes_produced_bodies) {
    // Encrypted straight into the destination's temporary file: no copy on
    // the local disk, every byte read once. Only encrypted bytes ever reach
    // the destination, and a failure half-way leaves nothing in place.
    std::optional<crypto::CryptoError> encryption_error;
    // Set inside the producer and read after put returns, because the put's own result has no room
    // for the digest and size of the plain bytes.
    std::optional<crypto::PlainRead> plain_read;
    auto producer = [&](sinks::BodyWriter& out) -> std::expected<void, sinks::SinkError> {
      BodyWriterSink writer(out);
      auto plain = crypto::encrypt_into(local_path, writer, encryption->recipients, expected);
      if (plain) {
        plain_read = *plain;
        return {};
      }
      if (writer.refusal) return std::unexpected(*writer.refusal);
      encryption_error = plain.error();
      return std::unexpected(sinks::SinkError::io_other("encryption failed"));
    };
    // The metadata carries no expected digest, as that of the encrypted bytes is unknown until
    // they have been produced.
    outcome.stored = put(sink, key, sinks::Body::produced(producer), sinks::PutMeta{std::string(kEncryptedType), {}},
                         stop);
    // encryption_error is set only for a genuine encryption fault, so a destination's refusal
    // stays in stored alone.
    if (!outcome.stored && encryption_error) {
      outcome.encrypt_failure = encryption_failure(*encryption_error);
    } else if (outcome.stored) {
      if (!outcome.stored->sha256) {
        // A destination that streams must say what it stored: the row of an
        // encrypted copy needs its digest.
        outcome.stored = std::unexpected(sinks::SinkError::protocol("no digest of the stored copy"));
      } else {
        outcome.stored_copy = index::StoredCopy{encryption->fingerprint, *outcome.stored->sha256, outcome.stored->size};
        if (learn_digest && plain_read) {
          outcome.learned_sha256 = plain_read->sha256;
          outcome.learned_size = plain_read->size;
          outcome.stamp_after = file_stamp_or_nothing(local_path);
        }
      }
    }
    return outcome;
  }

  // learn_digest is false by now, since the first branch took every such file for this kind of
  // destination; size and sha256 are therefore real values.
  auto made = encrypt_copy(tmp, local_path, file.size, file.sha256, *encryption);
  if (!made) {
    outcome.encrypt_failure = std::move(made.error());
    return outcome;
  }
  // made owns the temporary file until this function returns, so the file is there for the whole
  // put and is deleted afterwards, whether the put worked or not.
  outcome.stored = put(sink, key, sinks::Body::file(made->copy.path()),
                       sinks::PutMeta{std::string(kEncryptedType), made->sha256}, stop);
  if (outcome.stored) outcome.stored_copy = index::StoredCopy{made->fingerprint, made->sha256, made->size};
  return outcome;
}

UploadResult<void> Uploader::record(std::int64_t sink_id, std::string_view key, std::string_view local_path,
                                    const store::Sha256& sha256, std::optional<std::uint64_t> plain_size,
                                    const std::optional<index::StoredCopy>& stored, const sinks::RemoteObject& object,
                                    index::Time stamp) {
  index::NewRemoteObject row;
  row.sink_id = sink_id;
  row.key = std::string(key);
  row.local_path = std::string(local_path);
  row.sha256 = sha256;
  // An encrypted object is longer than its source, so a caller that knows the plain size passes
  // it; without one, the size the destination reported is used.
  row.size = plain_size.value_or(object.size);
  row.version_id = object.version_id;
  row.stored = stored;
  if (auto recorded = index_.record_remote_object(row, stamp); !recorded) {
    return std::unexpected(UploadError::index(std::move(recorded.error())));
  }
  return {};
}

UploadResult<void> Uploader::flush(const SinkPlan& plan, index::RunSinkStatus status) {
  for (const auto& [account, tally] : plan.tallies) {
    // plan_all leaves run_id empty for accounts without a run, and those have no row to update.
    // The first index error ends the loop, with the rows before it already updated.
    if (!tally.run_id) continue;
    if (auto updated = index_.update_run_sink(*tally.run_id, plan.target.id, status, tally.counts(), now()); !updated) {
      return std::unexpected(UploadError::index(std::move(updated.error())));
    }
  }
  return {};
}

}  // namespace tolm::upload
