// Keychain item names, the Microsoft provider of an address, app passwords.
#include "core/config/account_settings.h"

#include <algorithm>
#include <array>

#include "core/store/store_id.h"

namespace tolm::config {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The UTF-8 length of the Unicode White_Space character starting at `at`,
// 0 when there is none. Matching encoded forms is enough: a malformed
// sequence never matches and stays in the text as typed.
std::size_t white_space_at(std::string_view text, std::size_t at) {
  static constexpr std::array<std::string_view, 19> multibyte = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  char c = text[at];
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  std::string_view rest = text.substr(at);
  for (auto form : multibyte) {
    if (rest.starts_with(form)) return form.size();
  }
  return 0;
}

}  // namespace

std::string new_keyring_ref(std::string_view kind) {
  return std::string(kind) + "-" + recovery::new_store_id();
}

std::string microsoft_provider(std::string_view username) {
  auto at = username.rfind('@');
  if (at == std::string_view::npos || at + 1 == username.size()) return "m365";
  std::string domain(username.substr(at + 1));
  std::transform(domain.begin(), domain.end(), domain.begin(), ascii_lower);
  std::string_view view = domain;
  for (std::string_view consumer : {"outlook.", "hotmail.", "live.", "msn.com"}) {
    if (view.starts_with(consumer)) return "outlook";
  }
  return "m365";
}

SecretString normalize_app_password(const SecretString& input) {
  std::string_view text = input.reveal();
  std::string letters;
  letters.reserve(text.size());
  bool all_letters = true;
  for (std::size_t at = 0; at < text.size();) {
    if (std::size_t skip = white_space_at(text, at)) {
      at += skip;
      continue;
    }
    all_letters = all_letters && ascii_letter(text[at]);
    letters += text[at];
    ++at;
  }
  SecretString joined(std::move(letters));
  // A short string moves by copy and leaves its bytes behind.
  secure_wipe(letters.data(), letters.capacity());
  if (all_letters && joined.size() == 16) return joined;
  return input;
}

}  // namespace tolm::config
