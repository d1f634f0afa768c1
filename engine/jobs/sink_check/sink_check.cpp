// Location keys, duplicate destinations, the manifest already at a prefix.
#include "jobs/sink_check/sink_check.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/config/local_conf.h"
#include "core/config/s3_conf.h"
#include "jobs/upload/manifest.h"
#include "sinks/sink/object_key.h"

namespace tolm::sink_check {

namespace {

std::string without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

// Uploads write under the normalised prefix; a prefix that does not
// normalise cannot be uploaded to, so it is compared as stored.
std::string comparable_prefix(std::string_view prefix) {
  auto normalised = sinks::normalize_prefix(prefix);
  return normalised ? *normalised : std::string(prefix);
}

// The folder as the file system resolves it: a symbolic link or "a/../b"
// reaches the same files as the plain path. Parts that do not exist (a disk
// not connected) are kept as written.
std::string comparable_folder(std::string_view path) {
  std::string stripped = without_trailing_slashes(path);
  if (stripped.empty()) return path.empty() ? std::string() : std::string("/");
  std::error_code error;
  auto real = std::filesystem::weakly_canonical(std::filesystem::path(stripped), error);
  if (error || real.empty()) return stripped;
  std::string text = real.string();
  if (text.size() > 1) text = without_trailing_slashes(text);
  return text;
}

std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

}  // namespace

std::optional<std::string> location_key(std::string_view kind, std::string_view config_json) {
  if (kind == "s3") {
    auto conf = config::S3Conf::from_json(config_json);
    if (!conf) return std::nullopt;
    return "s3\n" + ascii_lower(without_trailing_slashes(conf->endpoint)) + "\n" + conf->bucket + "\n" +
           comparable_prefix(conf->prefix);
  }
  if (kind == "local") {
    auto conf = config::LocalConf::from_json(config_json);
    if (!conf) return std::nullopt;
    return "local\n" + comparable_folder(conf->path) + "\n" + comparable_prefix(conf->prefix);
  }
  return std::nullopt;
}

std::expected<std::optional<std::int64_t>, index::IndexError> duplicate_of(const index::Index& index,
                                                                          std::string_view kind,
                                                                          std::string_view config_json) {
  auto key = location_key(kind, config_json);
  if (!key) return std::optional<std::int64_t>();
  auto rows = index.sinks();
  if (!rows) return std::unexpected(rows.error());
  for (const auto& row : *rows) {
    if (location_key(row.kind, row.config_json) == key) return std::optional<std::int64_t>(row.id);
  }
  return std::optional<std::int64_t>();
}

std::expected<void, SinkCheckError> read_manifest(const sinks::Sink& destination, std::string_view prefix,
                                                  bool encrypts, std::stop_token stop) {
  auto normalised = sinks::normalize_prefix(prefix);
  if (!normalised) return std::unexpected(SinkCheckError::unreadable(normalised.error().message()));
  auto stream = destination.get(*normalised + "manifest.json", stop);
  if (!stream) {
    if (stream.error().kind() == sinks::SinkErrorKind::NotFound) return {};
    return std::unexpected(SinkCheckError::unreadable(stream.error().message()));
  }
  std::string content;
  while (auto chunk = stream->next()) {
    if (!chunk->has_value()) return std::unexpected(SinkCheckError::unreadable(chunk->error().message()));
    if (content.size() + (*chunk)->size() > kMaxManifestBytes) return std::unexpected(SinkCheckError::unusable_manifest());
    content.append((*chunk)->begin(), (*chunk)->end());
  }
  auto manifest = upload::Manifest::from_json(content);
  // Another program's manifest.json, or one of a later format this build
  // cannot keep up to date.
  if (!manifest || manifest->format != "tolm-backup" || manifest->format_version != 1) {
    return std::unexpected(SinkCheckError::unusable_manifest());
  }
  if (!manifest->encryption) {
    if (encrypts) return std::unexpected(SinkCheckError::unencrypted_backup());
    return {};
  }
  if (manifest->encryption->kind == "age") {
    if (!encrypts) return std::unexpected(SinkCheckError::encrypted_backup());
    return {};
  }
  return std::unexpected(SinkCheckError::unusable_manifest());
}

}  // namespace tolm::sink_check
