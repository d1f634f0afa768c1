// Checkpoint keys and values of mbox imports.
#include "jobs/importer/checkpoint.h"

#include <sys/stat.h>

#include <charconv>

#include <fmt/format.h>

#include "core/store/sha256.h"
#include "core/store/utf8.h"

namespace tolm::importer {

namespace {

// The path as text, invalid UTF-8 sequences replaced by U+FFFD one byte at
// a time, so that the same bytes always give the same key.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t start = pos;
    if (store::detail::next_code_point(bytes, pos)) {
      out.append(bytes.substr(start, pos - start));
    } else {
      text::append_utf8(out, U'\uFFFD');
      ++pos;
    }
  }
  return out;
}

// Whole seconds since 1970; 0 when the file cannot be looked at (or is older).
std::int64_t mtime_seconds(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mtim.tv_sec > 0 ? static_cast<std::int64_t>(info.st_mtim.tv_sec) : 0;
}

std::optional<std::uint64_t> parse_offset(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string checkpoint_key(std::int64_t account_id, const mbox::discover::MboxFile& file) {
  std::string fingerprint = lossy_utf8(file.path.native());
  fingerprint.push_back('\0');
  fingerprint += std::to_string(file.size);
  fingerprint.push_back('\0');
  fingerprint += std::to_string(mtime_seconds(file.path));
  std::string hex = store::sha256_hex(store::sha256(fingerprint));
  return fmt::format("import:{}:{}", account_id, hex.substr(0, 32));
}

std::string format_checkpoint(const Checkpoint& checkpoint) {
  if (std::holds_alternative<CheckpointDone>(checkpoint)) return "done";
  const auto& at = std::get<CheckpointAt>(checkpoint);
  std::string_view format = at.format && *at.format != Format::Auto ? word(*at.format) : std::string_view("-");
  return fmt::format("{} {} {}", at.offset, at.patch_series ? "1" : "0", format);
}

std::optional<Checkpoint> parse_checkpoint(std::string_view value) {
  if (value == "done") return CheckpointDone{};
  std::size_t first = value.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t second = value.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto offset = parse_offset(value.substr(0, first));
  if (!offset) return std::nullopt;
  std::string_view mode = value.substr(first + 1, second - first - 1);
  // Only the first three parts count; text after a further space is ignored.
  std::string_view format = value.substr(second + 1);
  format = format.substr(0, format.find(' '));
  CheckpointAt at;
  at.offset = *offset;
  at.patch_series = mode == "1";
  if (format == "takeout") {
    at.format = Format::Takeout;
  } else if (format == "plain") {
    at.format = Format::Plain;
  }
  return at;
}

}  // namespace tolm::importer
