// The bounded collector that every text taken from a message passes through
// before it reaches the index or the preview: runs of white space and control
// characters become one blank, and collection ends for good at the first
// character that would push the buffer past its byte limit.
//
// A Text is a plain value; one thread uses it at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolm::meta {

class Text {
 public:
  explicit Text(std::size_t limit) : limit_(limit) {}

  // Adds one piece of UTF-8 text. Invalid byte sequences count as U+FFFD, so
  // the buffer always stays valid UTF-8.
  void push(std::string_view s);

  const std::string& buf() const noexcept { return buf_; }
  std::size_t limit() const noexcept { return limit_; }
  bool full() const noexcept { return full_; }
  bool empty() const noexcept { return buf_.empty(); }

  // The collected text, or nothing when nothing was collected.
  std::optional<std::string> take() &&;

 private:
  std::string buf_;
  std::size_t limit_;
  bool pending_space_ = false;
  bool full_ = false;
};

// Byte limits of the collectors used across the message modules.
inline constexpr std::size_t kHeaderTextLimit = 16'384;
inline constexpr std::size_t kBodyTextLimit = 65'536;
inline constexpr std::size_t kAttachmentNamesLimit = 4'096;
inline constexpr std::size_t kAttachmentNameLimit = 1'024;

}  // namespace tolm::meta
