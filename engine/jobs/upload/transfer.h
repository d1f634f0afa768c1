// Pieces of the object transfer shared by the file loop, the index copy and
// the manifest: the clean-up owners of temporary files, the encrypted copy,
// the free-space probe and the classification of destination failures.
//
// Values and free functions; used on the job thread of the upload.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/index/sink_row.h"
#include "core/store/sha256.h"
#include "jobs/upload/local_files.h"
#include "jobs/upload/upload_records.h"
#include "sinks/sink/sink.h"
#include "sinks/sink/sink_error.h"

namespace tolm::upload {

// Owns one temporary file; dropping it deletes the file, ignoring errors.
class TempCopy {
 public:
  TempCopy() = default;
  explicit TempCopy(std::filesystem::path path) : path_(std::move(path)) {}
  TempCopy(TempCopy&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TempCopy& operator=(TempCopy&& other) noexcept;
  TempCopy(const TempCopy&) = delete;
  TempCopy& operator=(const TempCopy&) = delete;
  ~TempCopy() { reset(); }

  const std::filesystem::path& path() const noexcept { return path_; }
  // Deletes the file now.
  void reset() noexcept;

 private:
  std::filesystem::path path_;
};

// Owns the run's temporary folder; dropping it deletes the folder with
// everything in it, ignoring errors.
class TmpDir {
 public:
  TmpDir() = default;
  explicit TmpDir(std::filesystem::path path) : path_(std::move(path)) {}
  TmpDir(TmpDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TmpDir& operator=(TmpDir&& other) noexcept;
  TmpDir(const TmpDir&) = delete;
  TmpDir& operator=(const TmpDir&) = delete;
  ~TmpDir() { reset(); }

  const std::filesystem::path& path() const noexcept { return path_; }
  void reset() noexcept;

 private:
  std::filesystem::path path_;
};

// "upload-tmp" beside the index database: the folder of the run's temporary
// files (encrypted copies, index snapshots).
std::filesystem::path temp_folder_for(const std::filesystem::path& index_path);

// A temporary age-encrypted copy of one local file.
struct EncryptedCopy {
  TempCopy copy;
  std::string fingerprint;  // the destination's recipients fingerprint
  store::Sha256 sha256{};   // of the encrypted file
  std::uint64_t size = 0;   // of the encrypted file
};

// Why an encrypted copy could not be made.
struct EncryptFailure {
  std::string message;
  bool stop = false;  // true: abandon the destination; false: only this file failed
};

// How one archive file's transfer ended: the destination's answer, or the
// encryption failure that kept it from being sent.
struct FileOutcome {
  std::expected<sinks::RemoteObject, sinks::SinkError> stored = std::unexpected(sinks::SinkError::cancelled());
  std::optional<EncryptFailure> encrypt_failure;
  std::optional<index::StoredCopy> stored_copy;  // what an encrypting destination holds
  // For a file sent to learn its digest: the digest and length of the bytes
  // read, and the file's stamp once they were stored.
  std::optional<store::Sha256> learned_sha256;
  std::uint64_t learned_size = 0;
  std::optional<FileStamp> stamp_after;
};

// Bytes available to the caller on the file system holding `path`
// (available blocks × fragment size, saturating), or nothing when it cannot
// be examined.
std::optional<std::uint64_t> free_space(const std::filesystem::path& path);

// Free space an encrypted copy of a file of `size` bytes needs: the age
// overhead of its 64 KiB chunks and header, plus 64 MiB to spare; saturating.
std::uint64_t encrypted_copy_need(std::uint64_t size);

// Writes the destination error into the report (its text as the error when
// none is recorded yet, the status by the error's kind) and says whether the
// destination must be abandoned.
bool note_failure(SinkReport& report, const sinks::SinkError& error);

// One more failed file for the account, when the plan has a tally for it.
void tally(SinkPlan& plan, std::optional<std::int64_t> account_id);

// Content types of the objects on a destination.
inline constexpr std::string_view kMboxType = "application/mbox";
inline constexpr std::string_view kEncryptedType = "application/octet-stream";
inline constexpr std::string_view kZstdType = "application/zstd";
inline constexpr std::string_view kTextType = "text/plain; charset=utf-8";
inline constexpr std::string_view kJsonType = "application/json";

}  // namespace tolm::upload
