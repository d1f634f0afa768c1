// The index copy every destination receives beside the archive files: the
// index database reduced to the accounts routed to that destination,
// compressed with zstd (level 3, one frame) as "index.sqlite.zst", or
// age-encrypted as "index.sqlite.zst.age" when the destination encrypts. It
// lets the archive be searched and understood without the program.
//
// A copy is sent again only when what it would hold changed: the index
// state (a digest over the accounts' index content, the object key, the
// recipients and the program version) is kept per destination in
// schema_meta "index_copy:<destination id>" as "<state> <SHA-256 of the
// stored copy>". That entry is written only after the object was stored and
// its remote-object row recorded (row first), and a copy counts as current
// only when the entry's digest is that of the key's latest row: a crash
// between the two writes leaves the copy not current, and so does a
// forgotten remote object.
//
// Threads: the job thread of the upload, with the Uploader's index writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/index/message.h"
#include "core/keys/key_set.h"
#include "core/version.h"
#include "jobs/upload/transfer.h"
#include "jobs/upload/uploader.h"

namespace tolm::upload {

// The program version that goes into the index state (the engine's
// version, as in the manifest's created_by).
inline constexpr std::string_view kIndexCopyVersion = kProgramVersion;
inline constexpr int kIndexCopyZstdLevel = 3;

// One prepared, compressed copy in the run's temporary folder.
struct IndexCopy {
  std::filesystem::path path;
  std::uint64_t size = 0;
  store::Sha256 sha256{};  // of the compressed bytes
};

// Scratch state of one upload run: the full snapshot is taken at most once,
// and destinations with the same accounts share one compressed copy and one
// content digest.
struct Snapshots {
  TmpDir tmp;                                // "upload-tmp" beside the index
  std::optional<std::filesystem::path> full;  // "index.sqlite" in tmp, once taken
  std::set<std::int64_t> all_accounts;
  std::map<std::set<std::int64_t>, IndexCopy> copies;
  std::map<std::set<std::int64_t>, index::Sha256> digests;
};

// Empties and re-creates "upload-tmp" (owner only) and notes every account.
UploadResult<Snapshots> make_snapshots(Uploader& uploader);

// prefix + "index.sqlite.zst", with ".age" when the destination encrypts.
std::string index_copy_key(std::string_view prefix, bool encrypted);
// "index_copy:<destination id>".
std::string index_copy_meta_key(std::int64_t sink_id);

// 64 lower-case hex digits: SHA-256 of the accounts' content digest, then
// the key, the recipients fingerprint (empty without encryption) and the
// version, each of the three preceded by its length as 64-bit little endian.
UploadResult<std::string> index_state(Uploader& uploader, Snapshots& snapshots, const std::set<std::int64_t>& accounts,
                                      std::string_view key, const keys::SinkEncryption* encryption);

// Whether the destination's stored copy under `key` is the one for `state`.
UploadResult<bool> index_copy_is_current(Uploader& uploader, std::int64_t sink_id, std::string_view key,
                                         std::string_view state);

// The compressed copy for these accounts, prepared now unless an earlier
// destination of the run had the same accounts.
UploadResult<IndexCopy> prepare_index_copy(Uploader& uploader, Snapshots& snapshots,
                                           const std::set<std::int64_t>& accounts);

// The index-copy step of one destination, after its archive files: nothing
// when the stored copy is current; else prepare (or reuse), encrypt when the
// destination encrypts, store, record. Continue: go on to the manifest
// (also after a per-object failure, which the report holds); Abandon: the
// destination is given up (failed encryption, destination-wide failure).
// A destination whose encryption setting is unusable gets no copy at all.
UploadResult<StepOutcome> index_copy(Uploader& uploader, SinkPlan& plan, Snapshots& snapshots,
                                     const UploadOptions& options, SinkReport& report, std::stop_token stop = {});

}  // namespace tolm::upload
