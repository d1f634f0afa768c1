// Google Takeout exports of Gmail: the headers Takeout adds to each message
// and the mapping of its label list (English or Spanish) to labels, flags
// and the folder a message is filed in.
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolm::mbox::takeout {

enum class TakeoutFolder { AllMail, Trash, Spam, Chat };

struct Mapped {
  std::vector<std::string> labels;  // system labels ("\Inbox", …) and user labels, first appearance order
  std::vector<std::string> flags;   // among \Draft, \Flagged, \Seen, byte order
  TakeoutFolder folder = TakeoutFolder::AllMail;
  friend bool operator==(const Mapped&, const Mapped&) = default;
};

// "X-GM-THRID" or "X-Gmail-Labels", ignoring ASCII case.
bool added_header(std::string_view name);

// The labels of an X-Gmail-Labels value: quoted labels, backslash escapes, RFC 2047 words.
std::vector<std::string> parse_list(std::string_view value);

// RFC 2047 encoded words decoded; text outside them, and invalid words, kept.
std::string decode_words(std::string_view bytes);

Mapped map(const std::vector<std::string>& labels);

}  // namespace tolm::mbox::takeout
