// Splits an mbox byte stream into messages, one at a time, holding at most
// one message in memory: finds separator lines, removes the blank framing
// line before each separator and undoes mboxrd quoting. What an entry means
// (headers, flags, labels) is for the caller.
//
// A reader and its input belong to one thread; reads block.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "core/fs/durable_file.h"

namespace tolm::mbox::reader {

// Where the bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes; 0 means end of input. Interrupted reads are the
  // source's business to retry.
  virtual std::expected<std::size_t, std::error_code> read(char* data, std::size_t size) = 0;
};

// A file opened read-only.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(fs::UniqueFd fd) : fd_(std::move(fd)) {}
  static std::expected<std::unique_ptr<FileSource>, std::error_code> open(const std::string& path);
  std::expected<std::size_t, std::error_code> read(char* data, std::size_t size) override;
  int fd() const { return fd_.get(); }

 private:
  fs::UniqueFd fd_;
};

// Bytes already in memory.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::expected<std::size_t, std::error_code> read(char* data, std::size_t size) override;

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
};

// A read buffer in front of a source (1 MiB by default, as imports use).
class BufferedInput {
 public:
  static constexpr std::size_t kDefaultCapacity = 1 << 20;
  explicit BufferedInput(std::unique_ptr<ByteSource> source, std::size_t capacity = kDefaultCapacity);

  // Consumes one whole line (through LF, or to the end of input) and appends
  // at most `cap` bytes of it to `buffer`.
  struct LineRead {
    std::size_t consumed = 0;  // 0: end of input
    bool truncated = false;    // the line was longer than `cap`
  };
  std::expected<LineRead, std::error_code> read_line_capped(std::string& buffer, std::size_t cap);

 private:
  std::expected<bool, std::error_code> fill();  // false at end of input

  std::unique_ptr<ByteSource> source_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
};

inline constexpr std::size_t kLineCap = 1026;
inline constexpr std::size_t kMaxFromLine = 1024;

struct TooLarge {
  std::uint64_t size = 0;  // end - start of the skipped record
  friend bool operator==(const TooLarge&, const TooLarge&) = default;
};

// The message bytes, or the size of a message too large to keep.
using EntryBody = std::variant<std::string, TooLarge>;

struct Entry {
  std::string from_line;  // separator without its terminator, at most 1024 bytes
  EntryBody body;
  std::uint64_t start = 0;  // stream position of the separator line
  std::uint64_t end = 0;    // where the next separator begins, or the end of input
  bool at_eof = false;      // no separator followed
};

struct ReaderOptions {
  std::uint64_t position = 0;     // stream position the input was opened at
  std::uint64_t max_entry = 1;    // largest body returned whole (at least 1)
  bool patch_series = false;      // patch-series separators also split
  bool at_file_start = true;      // only then may the first line switch patch-series mode on
};

class MboxReader {
 public:
  MboxReader(BufferedInput& input, ReaderOptions options);

  // The next message in stream order, none when the input is exhausted, or
  // the read error (after which the reader must not be used again).
  std::expected<std::optional<Entry>, std::error_code> next_entry();

  bool patch_series() const { return patch_series_; }
  std::uint64_t skipped() const { return skipped_; }

 private:
  std::expected<void, std::error_code> find_first_separator();
  bool is_separator(std::string_view line) const;

  BufferedInput& input_;
  std::string line_;
  std::optional<std::string> pending_;
  std::uint64_t pending_offset_ = 0;
  std::uint64_t max_entry_;
  std::uint64_t position_;
  std::uint64_t skipped_ = 0;
  bool patch_series_;
  bool started_ = false;
  bool at_file_start_;
};

// Removes one trailing LF and then one CR directly before it.
void trim_eol(std::string& buffer);

// Drops the blank line that frames a message before the next separator.
void strip_framing_blank_line(std::string& body);

// In every line made of one or more ">" followed by "From ", removes one ">".
void unquote_from_lines(std::string& body);

}  // namespace tolm::mbox::reader
