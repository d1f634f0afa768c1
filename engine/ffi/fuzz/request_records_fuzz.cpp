// Arbitrary text through the strict request reader, under every request
// record the exported functions decode. The first byte picks the record, the
// rest is the request text. Only UTF-8 text reaches the reader (the exports
// refuse anything else before decoding), so only UTF-8 is fed here.
//
// Whatever the text, decoding must not crash, and a refusal must be a code-1
// error whose message starts with the export's parameter name and is itself
// valid UTF-8: it is written into the JSON error envelope and the log, where
// a byte sequence cut in the middle of a character would break the reply.
// A record that decodes must have come from text that is JSON.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>

#include "ffi/request_records.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) return false;
    if (code >= 0xD800 && code <= 0xDFFF) return false;
    i += length;
  }
  return true;
}

template <class R>
void check_outcome(const std::expected<R, tolm::FfiError>& outcome, std::string_view text, std::string_view param) {
  if (outcome) {
    check(nlohmann::json::accept(text));
    return;
  }
  const tolm::FfiError& error = outcome.error();
  check(error.code == 1);
  check(!error.reason.has_value());
  check(error.message.starts_with(std::string(param) + ": "));
  check(is_utf8(error.message));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!is_utf8(text)) return 0;
  using namespace tolm::ffi;
  switch (data[0] % 14) {
    case 0: check_outcome(parse_init_config(text), text, "config_json"); break;
    case 1: check_outcome(parse_delete_backup(text), text, "delete_json"); break;
    case 2: check_outcome(parse_sink_delete(text), text, "delete_json"); break;
    case 3: check_outcome(parse_restore(text), text, "restore_json"); break;
    case 4: check_outcome(parse_verify(text), text, "verify_json"); break;
    case 5: check_outcome(parse_import(text), text, "import_json"); break;
    case 6: check_outcome(parse_discover(text), text, "paths_json"); break;
    case 7: check_outcome(parse_confirm(text), text, "confirm_json"); break;
    case 8: check_outcome(parse_account_add(text), text, "account_json"); break;
    case 9: check_outcome(parse_account_update(text), text, "update_json"); break;
    case 10: check_outcome(parse_account_reauth(text), text, "reauth_json"); break;
    case 11: check_outcome(parse_begin(text), text, "request_json"); break;
    case 12: check_outcome(parse_sink_add(text), text, "sink_json"); break;
    default: check_outcome(parse_sink_update(text), text, "sink_json"); break;
  }
  return 0;
}
