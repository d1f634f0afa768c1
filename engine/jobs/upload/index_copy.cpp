// The filtered, compressed (and where asked, encrypted) index copy of each
// destination, and when it counts as already current. See index_copy.h.
#include "jobs/upload/index_copy.h"

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/error/log.h"
#include "core/fs/durable_file.h"
#include "core/index/snapshot.h"
#include "core/store/fsperm.h"
#include "core/store/sha256.h"
#include "jobs/upload/local_files.h"

namespace tolm::upload {

namespace {

// Gives a destination a compressed copy of the index holding the accounts routed to it, and skips
// the work when the copy already there still matches. index_copy drives one destination: it
// derives the object key, gets a digest of what the copy would hold from index_state, lets
// index_copy_is_current compare it with the recorded one, and only then prepares, encrypts, puts
// and records. The Snapshots value from make_snapshots must exist first and is shared between
// destinations; it caches the full snapshot, the compressed copies and the content digests.
// Trouble with a destination lands in its report, while index and local file errors are returned.
constexpr std::string_view kTarget = "tolm_core::upload";
constexpr std::string_view kIndexLocalPath = "index.sqlite";

// Eight bytes, lowest first, whatever the machine's byte order: 300 (0x012c) becomes 2c 01 and six
// zero bytes.
void append_length(std::string& out, std::uint64_t length) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
}

// Reads errno, so it has to run straight after the failed call, before another library call can
// overwrite it.
std::error_code last_error() { return {errno, std::generic_category()}; }

struct ZstdContextDeleter {
  void operator()(ZSTD_CCtx* context) const noexcept { ZSTD_freeCCtx(context); }
};

// Streams `source` into a new owner-only `target` as one zstd frame, then
// syncs it to disk.
std::error_code compress_file(const std::filesystem::path& source, const std::filesystem::path& target) {
  fs::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return last_error();
  // O_TRUNC empties a file that an earlier failed attempt left under the same name.
  auto out = fs::open_private(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
  if (!out) return out.error();

  std::unique_ptr<ZSTD_CCtx, ZstdContextDeleter> context(ZSTD_createCCtx());
  if (!context) return std::make_error_code(std::errc::not_enough_memory);
  // The checksum flag ends the frame with a checksum of the uncompressed content, so that a
  // decompressor can notice damage.
  if (ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, kIndexCopyZstdLevel)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1))) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  std::vector<char> input(ZSTD_CStreamInSize() * 8);
  std::vector<char> output(ZSTD_CStreamOutSize());
  for (;;) {
    const ssize_t got = ::read(in.get(), input.data(), input.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // A read of 0 bytes is the end of the file. That last pass carries no input and only closes
    // the frame, so an empty source still gives a valid frame.
    const ZSTD_EndDirective mode = got == 0 ? ZSTD_e_end : ZSTD_e_continue;
    ZSTD_inBuffer pending{input.data(), static_cast<std::size_t>(got), 0};
    bool finished = false;
    // One block can need several rounds, since a round yields at most one output buffer.
    while (!finished) {
      ZSTD_outBuffer produced{output.data(), output.size(), 0};
      const std::size_t left = ZSTD_compressStream2(context.get(), &produced, &pending, mode);
      if (ZSTD_isError(left)) return std::make_error_code(std::errc::io_error);
      if (auto written = fs::write_all(out->get(), std::string_view(output.data(), produced.pos)); written) {
        return written;
      }
      // While reading, a block is done once zstd has taken all its input, though part of the
      // result may still sit in the context. At the end, done means that zstd has 0 bytes left to
      // flush; stopping sooner would cut the frame short.
      finished = mode == ZSTD_e_end ? left == 0 : pending.pos == pending.size;
    }
    if (got == 0) break;
  }
  return fs::full_sync(out->get());
}

UploadError index_error(index::IndexError error) { return UploadError::index(std::move(error)); }

}  // namespace

// An encrypting destination uses another key: prefix "a/" gives "a/index.sqlite.zst.age" instead
// of "a/index.sqlite.zst". Turning encryption on or off therefore changes both the state and the
// remote object that is looked up.
std::string index_copy_key(std::string_view prefix, bool encrypted) {
  return fmt::format("{}index.sqlite.zst{}", prefix, encrypted ? ".age" : "");
}

std::string index_copy_meta_key(std::int64_t sink_id) { return fmt::format("index_copy:{}", sink_id); }

UploadResult<Snapshots> make_snapshots(Uploader& uploader) {
  const auto folder = temp_folder_for(uploader.index().path());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);  // leftovers of an interrupted run
  if (auto created = fs::create_private_directories(folder); !created) {
    return std::unexpected(UploadError::io(created.error()));
  }
  fsperm::restrict(folder);
  auto accounts = uploader.index().accounts();
  if (!accounts) return std::unexpected(index_error(std::move(accounts.error())));
  Snapshots snapshots;
  snapshots.tmp = TmpDir(folder);
  // prepare_index_copy compares a destination's accounts with this set to decide whether filtering
  // is needed.
  for (const auto& account : *accounts) snapshots.all_accounts.insert(account.id);
  return snapshots;
}

UploadResult<std::string> index_state(Uploader& uploader, Snapshots& snapshots, const std::set<std::int64_t>& accounts,
                                      std::string_view key, const keys::SinkEncryption* encryption) {
  // The content digest is computed once per account set. Key and fingerprint can differ between
  // destinations, so they are mixed in below, outside the cache.
  auto found = snapshots.digests.find(accounts);
  if (found == snapshots.digests.end()) {
    auto digest = uploader.index().content_digest(accounts);
    if (!digest) return std::unexpected(index_error(std::move(digest.error())));
    found = snapshots.digests.emplace(accounts, *digest).first;
  }
  const std::string_view fingerprint = encryption != nullptr ? std::string_view(encryption->fingerprint) : "";
  // The digest has a fixed size and needs no length before it. The fields after it vary: without
  // their lengths, "ab" then "c" would hash like "a" then "bc".
  std::string bytes(reinterpret_cast<const char*>(found->second.data()), found->second.size());
  append_length(bytes, key.size());
  bytes.append(key);
  append_length(bytes, fingerprint.size());
  bytes.append(fingerprint);
  append_length(bytes, kIndexCopyVersion.size());
  bytes.append(kIndexCopyVersion);
  return store::sha256_hex(store::sha256(bytes));
}

UploadResult<bool> index_copy_is_current(Uploader& uploader, std::int64_t sink_id, std::string_view key,
                                         std::string_view state) {
  auto entry = uploader.index().meta(index_copy_meta_key(sink_id));
  if (!entry) return std::unexpected(index_error(std::move(entry.error())));
  if (!*entry) return false;
  const std::string_view value = **entry;
  // A value without a space, or with another state, counts as not current rather than as an error,
  // so the copy is simply sent again.
  const auto space = value.find(' ');
  if (space == std::string_view::npos || value.substr(0, space) != state) return false;
  auto latest = uploader.index().latest_remote_object(sink_id, key);
  if (!latest) return std::unexpected(index_error(std::move(latest.error())));
  if (!*latest) return false;
  return store::sha256_hex((*latest)->sha256) == value.substr(space + 1);
}

UploadResult<IndexCopy> prepare_index_copy(Uploader& uploader, Snapshots& snapshots,
                                           const std::set<std::int64_t>& accounts) {
  if (auto shared = snapshots.copies.find(accounts); shared != snapshots.copies.end()) return shared->second;
  const auto& tmp = snapshots.tmp.path();
  // Taken on first need, so a run whose destinations are all current never pays for a snapshot.
  if (!snapshots.full) {
    const auto full = tmp / "index.sqlite";
    if (auto taken = uploader.index().snapshot_to(full); !taken) return std::unexpected(index_error(taken.error()));
    snapshots.full = full;
  }
  // True when a known account is missing from `accounts`: with 1, 2 and 3 known, {1, 3} needs
  // filtering and {1, 2, 3} does not.
  const bool filtered = !std::ranges::includes(accounts, snapshots.all_accounts);
  // The number of finished copies gives each new one its own file names. After a failure the
  // number is unchanged and the names are used again, which overwrite_existing and O_TRUNC allow.
  const std::size_t n = snapshots.copies.size();
  const auto compressed = tmp / fmt::format("index.sqlite.zst.{}", n);
  auto source = *snapshots.full;
  // Filtering works on a separate copy, because other account sets still start from the full
  // snapshot.
  if (filtered) {
    const auto copy = tmp / fmt::format("index-{}.sqlite", n);
    std::error_code error;
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error) return std::unexpected(UploadError::io(error));
    if (auto kept = index::snapshot::filter_snapshot(copy, accounts); !kept) {
      return std::unexpected(UploadError::io_text(kept.error().message()));
    }
    source = copy;
  }
  if (auto error = compress_file(source, compressed); error) return std::unexpected(UploadError::io(error));
  // Without filtering, `source` is the shared full snapshot and must stay; only the filtered
  // database has served its purpose once compressed.
  if (filtered) {
    std::error_code error;
    std::filesystem::remove(source, error);
    if (error) return std::unexpected(UploadError::io(error));
  }
  auto digest = hash_file(compressed);
  if (!digest) return std::unexpected(UploadError::io(digest.error()));
  log::event(log::Level::Debug, kTarget, "index copy ready",
             {{"bytes", digest->bytes},
              {"accounts", static_cast<std::uint64_t>(accounts.size())},
              {"filtered", filtered}});
  IndexCopy copy{compressed, digest->bytes, digest->sha256};
  // Cached only after each step succeeded, so a failed attempt is never handed to a later
  // destination.
  snapshots.copies.emplace(accounts, copy);
  return copy;
}

// An error return means that the index, the local preparation or a stop request ended the step.
// Trouble with the destination itself goes into the report and comes back as a StepOutcome.
UploadResult<StepOutcome> index_copy(Uploader& uploader, SinkPlan& plan, Snapshots& snapshots,
                                     const UploadOptions& options, SinkReport& report, std::stop_token stop) {
  // A destination that should encrypt but whose keys cannot be used gets no
  // copy at all: a plain one would put the whole index in clear there.
  if (const std::string* unusable = plan.unusable_encryption()) {
    report.status = SinkStatus::Failed;
    // An error already in the report is kept, so the first cause is not overwritten.
    if (!report.error) report.error = *unusable;
    return StepOutcome::Abandon;
  }
  const keys::SinkEncryption* encryption = plan.encryption_settings();
  const std::string key = index_copy_key(plan.prefix, encryption != nullptr);
  auto state = index_state(uploader, snapshots, plan.accounts, key, encryption);
  if (!state) return std::unexpected(state.error());
  auto current = index_copy_is_current(uploader, plan.target.id, key, *state);
  if (!current) return std::unexpected(current.error());
  if (*current) return StepOutcome::Continue;

  auto copy = prepare_index_copy(uploader, snapshots, plan.accounts);
  if (!copy) return std::unexpected(copy.error());

  std::optional<EncryptedCopy> encrypted;
  if (encryption != nullptr) {
    // The compressed copy may be shared between destinations, but encryption is done for each one
    // with its own settings.
    auto made = uploader.encrypt_copy(snapshots.tmp.path(), copy->path, copy->size, copy->sha256, *encryption);
    if (!made) {
      report.status = SinkStatus::Failed;
      if (!report.error) report.error = made.error().message;
      return StepOutcome::Abandon;
    }
    encrypted = std::move(*made);
  }
  // Preparing can take long; a stop asked for meanwhile is honoured here, before the transfer
  // starts.
  if (stop.stop_requested()) return std::unexpected(UploadError::stopped());

  // `encrypted` is declared outside the block above so that it outlives the put that reads its
  // file.
  const sinks::Body body = sinks::Body::file(encrypted ? encrypted->copy.path() : copy->path);
  sinks::PutMeta meta;
  meta.content_type = std::string(encrypted ? kEncryptedType : kZstdType);
  // The digest has to describe the bytes being sent, so it is the encrypted file's when there is
  // one.
  meta.sha256 = encrypted ? encrypted->sha256 : copy->sha256;
  auto stored = uploader.put(*plan.target.sink, key, body, meta, stop);
  if (!stored) {
    // The schema_meta entry stays as it was, so the next run tries again.
    report.shared_object_missing = true;
    return note_failure(report, stored.error()) ? StepOutcome::Abandon : StepOutcome::Continue;
  }
  report.bytes_up += encrypted ? encrypted->size : stored->size;

  std::optional<index::StoredCopy> stored_copy;
  if (encrypted) stored_copy = index::StoredCopy{encrypted->fingerprint, encrypted->sha256, encrypted->size};
  // Set only for an encrypted copy: 1000 compressed bytes that encrypt to 1200 give a plain_size
  // of 1000 and a stored_copy size of 1200.
  const std::optional<std::uint64_t> plain_size = encrypted ? std::optional(copy->size) : std::nullopt;
  // Row first, then the entry that makes the copy current.
  auto recorded = uploader.record(plan.target.id, key, kIndexLocalPath, copy->sha256, plain_size, stored_copy, *stored,
                                  options.run_at);
  if (!recorded) return std::unexpected(recorded.error());
  // Takes the digest of the compressed bytes before encryption, the same one handed to record.
  // index_copy_is_current compares it with the latest row's sha256, so putting the encrypted
  // file's digest here would make the copy look outdated on each run.
  const std::string entry = fmt::format("{} {}", *state, store::sha256_hex(copy->sha256));
  if (auto noted = uploader.index().set_meta(index_copy_meta_key(plan.target.id), entry); !noted) {
    return std::unexpected(index_error(std::move(noted.error())));
  }
  return StepOutcome::Continue;
}

}  // namespace tolm::upload
