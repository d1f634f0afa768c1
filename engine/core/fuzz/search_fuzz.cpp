// Arbitrary bytes as a search request and as search text. Neither may crash,
// and whatever compiles must be a reply whose condition is built only from
// the compiler's fixed fragments, with one bound value per placeholder.
#include <date/tz.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/search/compiler.h"
#include "core/search/parser.h"

namespace {

const date::time_zone& zone() {
  static const date::time_zone* const found = date::locate_zone("America/Sao_Paulo");
  return *found;
}

void check(bool condition) {
  if (!condition) std::abort();
}

// The condition with every fixed fragment the compiler writes removed must
// leave nothing but separators: no byte of it came from the input.
void check_condition(std::string where) {
  if (where == "1") return;
  static constexpr std::string_view kFragments[] = {
      "m.id NOT IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?)",
      "m.id IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?)",
      "m.id IN (SELECT rowid FROM attachment_names_fts WHERE attachment_names_fts MATCH ?)",
      "COALESCE(m.has_attachments, 0) = 1",
      "(COALESCE(m.attachment_kinds, 0) & ?) != 0",
      "m.deleted_on_server_at IS NOT NULL",
      "m.internal_date < ?",
      "m.internal_date >= ?",
      "NOT ",
      " AND ",
      " OR ",
  };
  for (std::string_view fragment : kFragments) {
    for (std::size_t at = where.find(fragment); at != std::string::npos; at = where.find(fragment)) {
      where.replace(at, fragment.size(), " ");
    }
  }
  for (char c : where) check(c == ' ' || c == '(' || c == ')');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto now = std::chrono::sys_days{std::chrono::year{2024} / 6 / 15} + std::chrono::hours{12};

  tolm::search::SearchInput input;
  input.text = std::string(bytes);
  input.typing = size % 2 == 1;
  const tolm::search::CompiledQuery query = tolm::search::compile(input, now, zone());
  check_condition(query.where);
  std::size_t placeholders = 0;
  for (char c : query.where) placeholders += c == '?' ? 1 : 0;
  check(placeholders == query.args.size());
  check(query.empty == (!query.match && query.where == "1"));

  const std::string reply = tolm::search::to_json(query);
  check(nlohmann::json::accept(reply));

  auto from_json = tolm::search::compile_json(bytes, now, zone());
  if (from_json) check(nlohmann::json::accept(*from_json));
  return 0;
}
