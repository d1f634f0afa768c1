// The description every destination carries of itself: `manifest.json` (and
// one archived copy per run under `manifests/`) lists each archive file
// stored there with its SHA-256, size and message count, the accounts and
// folders they belong to and, for an encrypting destination, the public keys
// it encrypts to. A person or another program can read it without Tolm.
//
// This file holds the manifest records, their exact JSON text (written and
// read back), how a destination's manifest is built from the index, and the
// write of both manifest objects at the end of a destination's upload.
//
// Threads: everything here runs on the job thread that owns the index
// writer; the records themselves are plain values.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/index.h"
#include "core/upload/manifest_recipient.h"
#include "sinks/sink/sink.h"

namespace tolm::keys {
struct SinkEncryption;
}

namespace tolm::upload {

using manifest::Recipient;

struct Encryption {
  std::string kind = "age";
  std::string suffix = ".age";
  std::vector<Recipient> recipients;
  friend bool operator==(const Encryption&, const Encryption&) = default;
};

struct ManifestFile {
  std::string path;  // "<YYYY>/<YYYY-MM>.mbox" (+ ".age" when encrypted)
  std::string sha256;  // of the object as stored, lower-case hex
  std::uint64_t size = 0;  // of the object as stored
  std::uint64_t messages = 0;
  bool closed = false;
  std::optional<std::string> plain_sha256;  // encrypting destinations only
  std::optional<std::uint64_t> plain_size;  // encrypting destinations only
  friend bool operator==(const ManifestFile&, const ManifestFile&) = default;
};

struct ManifestFolder {
  std::string slug;
  // Three states: absent (encrypting destination: folder names are never
  // shown there), present as null (the index no longer knows the slug),
  // present as text (the folder's name on the server).
  std::optional<std::optional<std::string>> remote_name;
  std::vector<ManifestFile> files;
  friend bool operator==(const ManifestFolder&, const ManifestFolder&) = default;
};

struct ManifestAccount {
  std::string slug;
  std::string provider;  // "unknown" when the index has no such account
  std::vector<ManifestFolder> folders;
  bool uploads_stopped = false;  // written only when true
  friend bool operator==(const ManifestAccount&, const ManifestAccount&) = default;
};

struct Manifest {
  std::string format = "tolm-backup";
  std::uint32_t format_version = 1;
  std::string created_by;
  std::string run_at;  // RFC 3339, UTC, whole seconds, "Z"
  std::optional<Encryption> encryption;  // written as null when absent
  std::vector<ManifestAccount> accounts;  // ascending byte order of slug

  // Pretty-printed, two spaces per level, members in their fixed order, one
  // line feed at the end. Cannot fail.
  std::string to_json() const;
  // Nothing when the text is not a manifest: missing required member, wrong
  // JSON type, or a member given twice. Unknown members are ignored. Whether
  // "format" and "format_version" are acceptable is the caller's decision.
  static std::optional<Manifest> from_json(std::string_view text);

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// "Tolm Doze Zidivi <version> (Linux)": the "created_by" of every manifest.
std::string created_by();

// "accounts/<a>/folders/<f>/<rest>" → (a, f, rest) when a and f are non-empty
// without "/" and rest is non-empty; views into `path`.
struct StorePath {
  std::string_view account;
  std::string_view folder;
  std::string_view rest;
  friend bool operator==(const StorePath&, const StorePath&) = default;
};
std::optional<StorePath> split_store_path(std::string_view path);

// The month of a file whose last component is exactly "<YYYY>-<MM>.mbox".
struct MboxMonth {
  int year = 0;
  unsigned month = 0;  // 1..12
  friend bool operator==(const MboxMonth&, const MboxMonth&) = default;
};
std::optional<MboxMonth> mbox_month(std::string_view path);

// The file's month is known and lies before the month of `time` (UTC).
bool is_closed(std::string_view path, index::Time time);

// `run_at` as "%Y-%m-%dT%H-%M-%SZ" (hyphens instead of colons): the name of
// the run's archived manifest under "manifests/".
std::string manifest_stamp(index::Time run_at);

// P + "manifests/<stamp>.json" and P + "manifest.json".
std::string archived_manifest_key(std::string_view prefix, index::Time run_at);
std::string manifest_key(std::string_view prefix);

// What one run writes into the manifest about itself.
struct ManifestRun {
  index::Time run_at;
  std::string created_by;
};

// The manifest of destination `sink_id` (normalised key prefix `prefix`)
// from what the index records it holds. `store_files` is the store's whole
// file list of this run (store-relative paths, store order); only files with
// a recorded object on the destination are listed. `encryption` is the
// destination's setting, null when it does not encrypt.
index::Result<Manifest> manifest_of(const index::Index& index, std::int64_t sink_id, std::string_view prefix,
                                    std::span<const std::string> store_files, const ManifestRun& run,
                                    const keys::SinkEncryption* encryption);

// What writing the manifest objects did. `failure` is the destination error
// that stopped it (the upload notes it in the destination's report);
// `complete` is set only when both objects were stored.
struct ManifestWrite {
  std::uint64_t bytes_up = 0;  // sizes the destination reported for what it stored
  bool complete = false;
  std::optional<sinks::SinkError> failure;
};

// The last step of a destination's upload: builds the manifest, puts the
// archived copy first and then "manifest.json" (JSON, never encrypted), and
// records each stored object (local path "manifest.json", stamped `run_at`).
// A destination error stops at once, so a failed archived copy leaves
// "manifest.json" as it was. Only index errors are returned as errors.
index::Result<ManifestWrite> write_manifest(index::Index& index, const sinks::Sink& sink, std::int64_t sink_id,
                                            std::string_view prefix, std::span<const std::string> store_files,
                                            const ManifestRun& run, const keys::SinkEncryption* encryption,
                                            std::stop_token stop = {});

}  // namespace tolm::upload
