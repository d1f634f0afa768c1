// The mbox splitter. Memory stays bounded by `max_entry` plus one line: a
// message that outgrows it is dropped while reading and reported by size.
#include "sources/mbox/reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "sources/mbox/from_line.h"

namespace tolm::mbox::reader {

std::expected<std::unique_ptr<FileSource>, std::error_code> FileSource::open(const std::string& path) {
  // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts with exec.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return std::make_unique<FileSource>(fs::UniqueFd(fd));
}

std::expected<std::size_t, std::error_code> FileSource::read(char* data, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_.get(), data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    // A signal that interrupts the call before any byte arrives is not a failure, so the loop
    // tries again; any other errno goes to the caller.
    if (errno != EINTR) return std::unexpected(std::error_code(errno, std::generic_category()));
  }
}

std::expected<std::size_t, std::error_code> MemorySource::read(char* data, std::size_t size) {
  // `offset_` never passes the size, so the subtraction cannot wrap. Once all bytes are handed out
  // it gives 0, which callers take as end of input.
  std::size_t n = std::min(size, bytes_.size() - offset_);
  std::memcpy(data, bytes_.data() + offset_, n);
  offset_ += n;
  return n;
}

// A capacity of 0 becomes 1, because a zero-byte read would return 0 and look like end of input.
BufferedInput::BufferedInput(std::unique_ptr<ByteSource> source, std::size_t capacity)
    : source_(std::move(source)), buffer_(capacity == 0 ? 1 : capacity) {}

// Overwrites the whole buffer, so it may only run when `begin_ == end_`. End of input is
// remembered in `eof_`, and the source is not read again after it.
std::expected<bool, std::error_code> BufferedInput::fill() {
  if (eof_) return false;
  auto n = source_->read(buffer_.data(), buffer_.size());
  if (!n) return std::unexpected(n.error());
  begin_ = 0;
  end_ = *n;
  if (*n == 0) eof_ = true;
  return *n > 0;
}

// A line may span several refills, so each pass takes the part up to LF or the end of the buffer.
// Bytes beyond `cap` are consumed but not stored: with `cap` 4, "abcdef\n" appends "abcd" and
// returns consumed 7, truncated true. A last line without LF is returned normally; only the
// following call reports consumed 0.
std::expected<BufferedInput::LineRead, std::error_code> BufferedInput::read_line_capped(std::string& buffer,
                                                                                        std::size_t cap) {
  LineRead result;
  std::size_t kept = 0;
  for (;;) {
    if (begin_ == end_) {
      auto more = fill();
      if (!more) return std::unexpected(more.error());
      if (!*more) return result;  // end of input: the last line ends here
    }
    const char* start = buffer_.data() + begin_;
    std::size_t available = end_ - begin_;
    const void* lf = std::memchr(start, '\n', available);
    std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1 : available;
    // `kept` never exceeds `cap`, so this cannot wrap; once the cap is reached, `keep` is 0 and
    // the rest of the line is only counted.
    std::size_t keep = std::min(take, cap - kept);
    buffer.append(start, keep);
    kept += keep;
    if (keep < take) result.truncated = true;
    result.consumed += take;
    begin_ += take;
    if (lf) return result;
  }
}

void trim_eol(std::string& buffer) {
  if (!buffer.empty() && buffer.back() == '\n') {
    buffer.pop_back();
    if (!buffer.empty() && buffer.back() == '\r') buffer.pop_back();
  }
}

// Removes one blank line at most and leaves the last text line its own terminator: "a\r\n\r\n"
// becomes "a\r\n", and "a\n\n" becomes "a\n". A body that is nothing but the blank line becomes
// empty.
void strip_framing_blank_line(std::string& body) {
  if (body == "\n" || body == "\r\n") {
    body.clear();
  } else if (body.size() >= 3 && body.ends_with("\n\r\n")) {
    body.resize(body.size() - 2);
  } else if (body.size() >= 2 && body.ends_with("\n\n")) {
    body.pop_back();
  }
}

namespace {

// Does the line at `pos` consist of one or more ">" and then "From "?
bool is_quoted_from(std::string_view body, std::size_t pos) {
  std::size_t i = pos;
  while (i < body.size() && body[i] == '>') ++i;
  return i > pos && body.compare(i, 5, "From ") == 0;
}

}  // namespace

// Copies the stretches between dropped ">" bytes: ">From a\n>>From b\n" becomes "From a\n>From
// b\n". `view` points into `body`, so `body` is replaced only after the last append.
void unquote_from_lines(std::string& body) {
  std::string_view view(body);
  // Most messages need nothing: only copy once a quoted line turns up.
  std::string out;
  bool copying = false;
  std::size_t copied_to = 0;
  std::size_t pos = 0;
  while (pos < view.size()) {
    if (view[pos] == '>' && is_quoted_from(view, pos)) {
      if (!copying) {
        out.reserve(body.size());
        copying = true;
      }
      out.append(view.substr(copied_to, pos - copied_to));
      copied_to = pos + 1;  // skip exactly one '>'
    }
    std::size_t lf = view.find('\n', pos);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  if (!copying) return;
  out.append(view.substr(copied_to));
  body = std::move(out);
}

MboxReader::MboxReader(BufferedInput& input, ReaderOptions options)
    : input_(input),
      max_entry_(options.max_entry == 0 ? 1 : options.max_entry),
      position_(options.position),
      patch_series_(options.patch_series),
      at_file_start_(options.at_file_start) {}

bool MboxReader::is_separator(std::string_view line) const {
  if (line.empty() || (line[0] != 'F' && line[0] != '\xEF')) return false;  // cheap reject
  auto kind = from_line::classify(line);
  return kind == from_line::SeparatorKind::Mail || (kind == from_line::SeparatorKind::Patch && patch_series_);
}

// Runs once, before the first entry. Lines ahead of the opening separator are added to `skipped_`.
// If none opens, it still succeeds with `pending_` empty, which next_entry reports as no more
// messages.
std::expected<void, std::error_code> MboxReader::find_first_separator() {
  bool first_line = true;
  for (;;) {
    line_.clear();
    std::uint64_t line_start = position_;
    auto read = input_.read_line_capped(line_, kLineCap);
    if (!read) return std::unexpected(read.error());
    if (read->consumed == 0) return {};
    position_ += read->consumed;
    bool opens = false;
    if (!read->truncated) {
      auto kind = from_line::classify(line_);
      if (kind == from_line::SeparatorKind::Mail) {
        opens = true;
      } else if (kind == from_line::SeparatorKind::Patch) {
        if (first_line && at_file_start_) patch_series_ = true;
        opens = patch_series_;
      } else if (first_line) {
        // A first line that merely starts with "From " still opens the file.
        opens = from_line::starts_with_from(line_);
      }
    }
    first_line = false;
    if (opens) {
      pending_ = line_;
      pending_offset_ = line_start;
      return {};
    }
    skipped_ += read->consumed;
  }
}

// Works one separator ahead: a message ends only when the next separator has been read, so that
// line is parked in `pending_` with its offset and starts the following entry.
std::expected<std::optional<Entry>, std::error_code> MboxReader::next_entry() {
  if (!started_) {
    started_ = true;
    if (auto found = find_first_separator(); !found) return std::unexpected(found.error());
  }
  if (!pending_) return std::optional<Entry>{};

  Entry entry;
  entry.from_line = std::move(*pending_);
  // A moved-from optional still holds a value; without the reset, the call after the last message
  // would return another entry.
  pending_.reset();
  trim_eol(entry.from_line);
  if (entry.from_line.size() > kMaxFromLine) entry.from_line.resize(kMaxFromLine);
  entry.start = pending_offset_;

  std::string body;
  bool skipping = false;
  for (;;) {
    std::uint64_t line_start = position_;
    // While the body is kept, lines are read straight onto its end; once skipping, `line_` is
    // reused as scratch space.
    std::string& target = skipping ? line_ : body;
    std::size_t kept_before = skipping ? 0 : body.size();
    std::size_t cap = kLineCap;
    if (skipping) {
      line_.clear();
    } else {
      // The cap is the room left, but at least `kLineCap`, so a separator can still be recognised
      // when the body is nearly full. With `max_entry_` 5000, a body of 1000 gives cap 4000, and
      // one of 4500 gives 1026 rather than 500.
      std::uint64_t room = max_entry_ > body.size() ? max_entry_ - body.size() : 0;
      if (room >= kLineCap + 1) cap = static_cast<std::size_t>(room);
    }
    auto read = input_.read_line_capped(target, cap);
    if (!read) return std::unexpected(read.error());
    if (read->consumed == 0) {
      entry.end = position_;
      entry.at_eof = true;
      break;
    }
    position_ += read->consumed;
    std::string_view line = std::string_view(target).substr(kept_before);
    if (!read->truncated && is_separator(line)) {
      // `line` may point into `body`, so it is copied before the resize cuts the separator off.
      pending_ = std::string(line);
      pending_offset_ = line_start;
      if (!skipping) body.resize(kept_before);
      entry.end = line_start;
      break;
    }
    // A blank line that takes the body past the limit by itself may be the
    // one that frames the next separator, which is not part of the entry:
    // keep it until the next line tells.
    const bool framing_line = !read->truncated && kept_before <= max_entry_ && (line == "\n" || line == "\r\n");
    if (!skipping && (read->truncated || (body.size() > max_entry_ && !framing_line))) {
      skipping = true;
      // Swapping with an empty string releases the allocation, which clear() would normally keep.
      std::string().swap(body);  // give the memory back now
    }
  }

  if (skipping) {
    entry.body = TooLarge{entry.end - entry.start};
    return entry;
  }
  strip_framing_blank_line(body);
  unquote_from_lines(body);
  entry.body = std::move(body);
  return entry;
}

}  // namespace tolm::mbox::reader
