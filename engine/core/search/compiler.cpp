// Compiling parsed search text into an SQL condition and an FTS5 expression.
//
// Every SQL fragment here is a fixed template; what the user typed only ever
// travels as a bound argument or, for full-text terms, inside an FTS5 string
// made by fts_string (which the caller binds as well).
#include "core/search/compiler.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <utility>

#include "core/search/local_time.h"
#include "core/search/parser.h"
#include "core/search/text.h"

namespace tolm::search {
namespace {

using nlohmann::json;

// Turns a search request into an FTS5 expression, an SQL condition and its bound arguments.
// decode_input checks the JSON and fills a SearchInput; compile parses the text, adds the page's
// filters as further groups and turns each atom into a Part. Atoms of a group are alternatives
// joined by OR, and the groups are joined by AND. add_group sends each group either to the MATCH
// expression or to the WHERE condition, and the arguments must be collected in the order in which
// their placeholders are written.
constexpr std::string_view kFtsMatchClause =
    "m.id IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?)";
// FTS5's NOT needs a left operand, so a lone excluded term cannot be written as a MATCH
// expression; the exclusion is done in SQL instead.
constexpr std::string_view kFtsExcludeClause =
    "m.id NOT IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?)";
constexpr std::string_view kFilenameClause =
    "m.id IN (SELECT rowid FROM attachment_names_fts WHERE attachment_names_fts MATCH ?)";
// COALESCE makes NULL count as 0. Without it, both this clause and its negation would be NULL for
// such a row, and neither search would find it.
constexpr std::string_view kHasAttachmentClause = "COALESCE(m.has_attachments, 0) = 1";
// One shared bit is enough: a column value of 5 matches an argument of 4, because 5 & 4 is 4.
constexpr std::string_view kKindsClause = "(COALESCE(m.attachment_kinds, 0) & ?) != 0";
constexpr std::string_view kDeletedClause = "m.deleted_on_server_at IS NOT NULL";
constexpr std::string_view kDateBeforeClause = "m.internal_date < ?";
// Inclusive, while the clause above is strict, so a message exactly at the boundary belongs to one
// side only.
constexpr std::string_view kDateFromClause = "m.internal_date >= ?";

// SQLite refuses an expression nested deeper than 1000 (each AND or OR of the
// condition adds a level) and more than 32766 bound values. A search field
// never needs more than a few dozen terms; beyond this many the rest of the
// text is ignored, so that pasting a whole document still gives a query
// that runs instead of one that the database rejects.
constexpr std::size_t kMaxTextAtoms = 256;

// ---------------------------------------------------------------- decoding

constexpr std::pair<std::string_view, AttachmentFilter> kAttachmentFilters[] = {
    {"attachment", AttachmentFilter::Attachment},
    {"pdf", AttachmentFilter::Pdf},
    {"image", AttachmentFilter::Image},
    {"document", AttachmentFilter::Document},
    {"spreadsheet", AttachmentFilter::Spreadsheet},
    {"presentation", AttachmentFilter::Presentation},
    {"archive", AttachmentFilter::Archive},
};

// Zero is not a mask but a signal: compile then tests has_attachments instead of attachment_kinds.
// The other values are single bits compared with the stored column, so changing one changes which
// rows match.
std::uint32_t filter_bits(AttachmentFilter filter) {
  switch (filter) {
    case AttachmentFilter::Attachment: return 0;
    case AttachmentFilter::Pdf: return 1;
    case AttachmentFilter::Image: return 2;
    case AttachmentFilter::Document: return 4;
    case AttachmentFilter::Spreadsheet: return 8;
    case AttachmentFilter::Presentation: return 16;
    case AttachmentFilter::Archive: return 32;
  }
  return 0;
}

// The field stays empty for errors that concern the request as a whole.
SearchError error(SearchErrorKind kind, std::string field = {}) {
  return SearchError{kind, std::move(field)};
}

// Null means no filter. A name may come as a string or as the only key of an object whose value is
// null, so "pdf" and {"pdf": null} are equal. Names are compared exactly, including case.
std::expected<std::optional<AttachmentFilter>, SearchError> decode_attachment(const json& value) {
  if (value.is_null()) return std::nullopt;
  std::string name;
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    name = value.begin().key();
  } else {
    return std::unexpected(error(SearchErrorKind::WrongType, "attachment"));
  }
  for (const auto& [known, filter] : kAttachmentFilters) {
    if (name == known) return filter;
  }
  return std::unexpected(error(SearchErrorKind::UnknownVariant, "attachment"));
}

std::expected<std::optional<std::string>, SearchError> decode_optional_text(const json& value,
                                                                            const char* field) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) return std::unexpected(error(SearchErrorKind::WrongType, field));
  // Measured through a reference, before any copy is made; the limit counts bytes, not characters.
  if (value.get_ref<const std::string&>().size() > kMaxTextBytes)
    return std::unexpected(error(SearchErrorKind::TooLong, field));
  return value.get<std::string>();
}

// Sets one field of the request from its JSON value.
std::expected<void, SearchError> decode_field(SearchInput& input, std::string_view field,
                                              const json& value) {
  // Unlike from and to, text does not accept null; leaving the field out keeps it empty.
  if (field == "text") {
    if (!value.is_string()) return std::unexpected(error(SearchErrorKind::WrongType, "text"));
    if (value.get_ref<const std::string&>().size() > kMaxTextBytes)
      return std::unexpected(error(SearchErrorKind::TooLong, "text"));
    input.text = value.get<std::string>();
  } else if (field == "typing") {
    if (!value.is_boolean()) return std::unexpected(error(SearchErrorKind::WrongType, "typing"));
    input.typing = value.get<bool>();
  } else if (field == "from" || field == "to") {
    auto text = decode_optional_text(value, field == "from" ? "from" : "to");
    if (!text) return std::unexpected(text.error());
    (field == "from" ? input.from : input.to) = std::move(*text);
  } else if (field == "attachment") {
    auto filter = decode_attachment(value);
    if (!filter) return std::unexpected(filter.error());
    input.attachment = *filter;
  }
  // An unknown field also ends here and succeeds without touching the input.
  return {};
}

// ---------------------------------------------------------------- compiling

// The compiled form of one atom: a full-text term, or a clause with its
// arguments.
struct Part {
  // Decides how text is used: when true it is an FTS5 term and args is empty; when false it is SQL
  // with one "?" for each entry of args.
  bool full_text = false;
  std::string text;  // the FTS5 term, or the SQL clause
  std::vector<Arg> args;
};

Part full_text(std::string term) { return Part{true, std::move(term), {}}; }

Part clause(std::string_view sql, std::vector<Arg> args = {}) {
  return Part{false, std::string(sql), std::move(args)};
}

// The names go unquoted into an FTS5 column filter, so they must be columns of messages_fts.
std::string_view column_name(SearchField field) {
  switch (field) {
    case SearchField::From: return "from_addr";
    case SearchField::To: return "to_addrs";
    case SearchField::Subject: return "subject";
  }
  return "subject";
}

// Holds the zone by reference, so it must not outlive the compile call that builds it.
struct Context {
  bool typing;
  std::chrono::system_clock::time_point now;
  const date::time_zone& zone;
};

// A missing date passes through as nothing, which compile reports as BadDate.
std::optional<Part> date_clause(std::string_view sql, std::optional<std::string> when) {
  if (!when) return std::nullopt;
  return clause(sql, {Arg{std::move(*when)}});
}

// Both day limits use the start of the local day, so Before leaves out the whole named day and
// After includes it.
std::optional<Part> day_clause(std::string_view sql, std::chrono::year_month_day day,
                               const Context& context) {
  const auto start = start_of_local_day(day, context.zone);
  if (!start) return std::nullopt;
  return date_clause(sql, stamp(*start));
}

// The part of one term before negation; nothing when its date cannot be
// computed.
std::optional<Part> term_part(const Term& term, const Context& context) {
  struct Visitor {
    const Context& context;
    std::optional<Part> operator()(const term::Word& word) const {
      std::string text = fts_string(word.text);
      // The star has to stand outside the quotes to make a prefix query: "inv" * also finds
      // invoice. It needs both the word's own prefix mark and the typing flag, so a finished
      // search matches whole words.
      if (word.prefix && context.typing) text += " *";
      return full_text(std::move(text));
    }
    std::optional<Part> operator()(const term::Phrase& phrase) const {
      return full_text(fts_string(phrase.text));
    }
    std::optional<Part> operator()(const term::Header& header) const {
      // Builds an FTS5 column filter such as from_addr : "ann"; only the fixed column name stands
      // outside the quoted string.
      std::string text(column_name(header.field));
      text += " : ";
      text += fts_string(header.text);
      return full_text(std::move(text));
    }
    std::optional<Part> operator()(const term::HasAttachment&) const {
      return clause(kHasAttachmentClause);
    }
    std::optional<Part> operator()(const term::AttachmentKinds& kinds) const {
      return clause(kKindsClause, {Arg{std::uint64_t{kinds.bits}}});
    }
    std::optional<Part> operator()(const term::Filename& name) const {
      // File names have their own index, so this is an SQL clause and not a full-text part, which
      // also moves its whole group into the WHERE condition.
      return clause(kFilenameClause, {Arg{fts_string(name.text)}});
    }
    std::optional<Part> operator()(const term::Before& before) const {
      return day_clause(kDateBeforeClause, before.day, context);
    }
    std::optional<Part> operator()(const term::After& after) const {
      return day_clause(kDateFromClause, after.day, context);
    }
    std::optional<Part> operator()(const term::NewerThan& age) const {
      // NewerThan and OlderThan compute their limit in the same way; a message exactly at it
      // counts as newer.
      return date_clause(kDateFromClause, ago(context.now, age.count, age.unit, context.zone));
    }
    std::optional<Part> operator()(const term::OlderThan& age) const {
      return date_clause(kDateBeforeClause, ago(context.now, age.count, age.unit, context.zone));
    }
    std::optional<Part> operator()(const term::Deleted&) const { return clause(kDeletedClause); }
  };
  return std::visit(Visitor{context}, term);
}

// Applies negation to the finished part. A negated full-text term becomes an SQL exclusion with
// the term as its argument, so it no longer counts as full text in add_group.
std::optional<Part> atom_part(const Atom& atom, const Context& context) {
  std::optional<Part> part = term_part(atom.term, context);
  // A date that could not be computed stays nothing even when negated; it must not turn into a
  // condition that matches everything.
  if (!part || !atom.negated) return part;
  if (part->full_text) return clause(kFtsExcludeClause, {Arg{std::move(part->text)}});
  // The parentheses make NOT cover the whole clause. Its placeholders keep their order, so args
  // stays as it is.
  part->text.insert(0, "NOT (");
  part->text += ')';
  return part;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// AND binds tighter than OR in SQL and in FTS5, so several items need parentheses before groups
// are joined. The list must not be empty; add_group returns early in that case.
std::string alternatives(const std::vector<std::string>& items) {
  if (items.size() == 1) return items.front();
  std::string out = "(";
  out += join(items, " OR ");
  out += ')';
  return out;
}

// Entries of where_list and args must be added in step, since placeholders are bound by position.
// match_list adds no arguments.
struct Assembly {
  std::vector<std::string> match_list;
  std::vector<std::string> where_list;
  std::vector<std::string> rank_list;
  std::vector<Arg> args;
};

// A group of full-text terms alone becomes part of the MATCH expression. One SQL clause among the
// alternatives moves the whole group into WHERE, because MATCH cannot contain SQL: "invoice" or
// has-attachment becomes (m.id IN (...) OR COALESCE(...) = 1).
void add_group(Assembly& out, std::vector<Part> parts) {
  // Happens when every atom of the group had a bad date; the group then restricts nothing.
  if (parts.empty()) return;
  const bool all_full_text =
      std::all_of(parts.begin(), parts.end(), [](const Part& part) { return part.full_text; });
  std::vector<std::string> items;
  items.reserve(parts.size());
  if (all_full_text) {
    for (Part& part : parts) items.push_back(std::move(part.text));
    out.match_list.push_back(alternatives(items));
    return;
  }
  for (Part& part : parts) {
    if (part.full_text) {
      // Copied for ranking first, because the next line moves the text away.
      out.rank_list.push_back(part.text);
      out.args.emplace_back(std::move(part.text));
      items.emplace_back(kFtsMatchClause);
    } else {
      items.push_back(std::move(part.text));
      for (Arg& arg : part.args) out.args.push_back(std::move(arg));
    }
  }
  out.where_list.push_back(alternatives(items));
}

}  // namespace

std::expected<SearchInput, SearchError> decode_input(std::string_view text) {
  if (text.size() > kMaxRequestBytes) return std::unexpected(error(SearchErrorKind::RequestTooLong));
  // nlohmann keeps the last of two equal keys; a repeated field must be
  // refused, so the parser reports every key as it reads it.
  std::vector<std::set<std::string>> open_objects;
  std::optional<std::string> repeated;
  // Keeps one set of keys for each open object, so the same key in two different objects is no
  // repeat, while a repeat at any depth is noticed.
  const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second &&
            !repeated) {
          repeated = parsed.get<std::string>();
        }
        break;
      default: break;
    }
    // Returning false would make the parser discard the value.
    return true;
  };
  json request;
  try {
    request = json::parse(text.begin(), text.end(), watch);
  } catch (const json::exception&) {
    return std::unexpected(error(SearchErrorKind::InvalidJson));
  }
  // Tested after parsing, so malformed JSON is reported as InvalidJson even when a key was already
  // repeated.
  if (repeated) return std::unexpected(error(SearchErrorKind::DuplicateField, *repeated));

  SearchInput input;
  if (request.is_object()) {
    for (const auto& [key, value] : request.items()) {
      // The json type iterates its keys in sorted order, so with several bad fields the error
      // names the first by name, not the first in the request.
      if (auto set = decode_field(input, key, value); !set) return std::unexpected(set.error());
    }
    return input;
  }
  if (request.is_array()) {
    // This order is part of the request format. A shorter array leaves the later fields at their
    // defaults: ["invoice", true] sets only text and typing.
    static constexpr std::string_view kOrder[] = {"text", "typing", "from", "to", "attachment"};
    if (request.size() > std::size(kOrder)) return std::unexpected(error(SearchErrorKind::TooManyFields));
    for (std::size_t i = 0; i < request.size(); ++i) {
      if (auto set = decode_field(input, kOrder[i], request[i]); !set) return std::unexpected(set.error());
    }
    return input;
  }
  return std::unexpected(error(SearchErrorKind::NotARecord));
}

namespace {

// Keeps the first kMaxTextAtoms atoms of the text, in order.
void limit_atoms(std::vector<std::vector<Atom>>& groups) {
  std::size_t kept = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // kept never exceeds the limit, so the subtraction below cannot wrap. With groups of 200 and
    // 100 atoms, the second is cut to 56 and later groups are dropped.
    if (kept + groups[g].size() > kMaxTextAtoms) {
      groups[g].resize(kMaxTextAtoms - kept);
      // A group cut to nothing is dropped too, as when the groups before it already hold exactly
      // 256 atoms.
      groups.resize(groups[g].empty() ? g : g + 1);
      return;
    }
    kept += groups[g].size();
  }
}

}  // namespace

CompiledQuery compile(const SearchInput& input, std::chrono::system_clock::time_point now,
                      const date::time_zone& zone) {
  ParsedQuery parsed = parse(input.text);
  // Must run before the filters are added, so that a very long text cannot push them out.
  limit_atoms(parsed.groups);
  // Each filter becomes a group of its own and so applies in addition to the text. A value that
  // searchable refuses is skipped without a notice.
  if (input.from && searchable(*input.from)) {
    parsed.groups.push_back({Atom{Term{term::Header{SearchField::From, *input.from}}, false}});
  }
  if (input.to && searchable(*input.to)) {
    parsed.groups.push_back({Atom{Term{term::Header{SearchField::To, *input.to}}, false}});
  }
  if (input.attachment) {
    const std::uint32_t bits = filter_bits(*input.attachment);
    Term term = bits == 0 ? Term{term::HasAttachment{}} : Term{term::AttachmentKinds{bits}};
    parsed.groups.push_back({Atom{std::move(term), false}});
  }

  const Context context{input.typing, now, zone};
  Assembly assembly;
  CompiledQuery out;
  out.notices = std::move(parsed.notices);
  for (const std::vector<Atom>& group : parsed.groups) {
    std::vector<Part> parts;
    parts.reserve(group.size());
    for (const Atom& atom : group) {
      std::optional<Part> part = atom_part(atom, context);
      if (!part) {
        // Only this atom is dropped; the other alternatives of its group still apply. A group left
        // empty no longer restricts the result, and the notice is the sign of that.
        note(out.notices, Notice::BadDate);
        continue;
      }
      parts.push_back(std::move(*part));
    }
    add_group(assembly, std::move(parts));
  }

  if (!assembly.match_list.empty()) out.match = join(assembly.match_list, " AND ");
  // Without clauses, where keeps its default "1", so the caller can splice it in unconditionally.
  if (!assembly.where_list.empty()) out.where = join(assembly.where_list, " AND ");
  out.args = std::move(assembly.args);
  // Set only when there is no MATCH expression to rank by. The terms are joined by OR because they
  // were alternatives, and a found message may contain just one of them, or none.
  if (!out.match && !assembly.rank_list.empty()) out.rank_match = join(assembly.rank_list, " OR ");
  out.empty = !out.match && assembly.where_list.empty();
  return out;
}

std::string to_json(const CompiledQuery& query) {
  // ordered_json keeps the order of insertion, so the order of the statements below is the order
  // of the keys in the reply.
  nlohmann::ordered_json reply = nlohmann::ordered_json::object();
  if (query.match) reply["match"] = *query.match;
  reply["where"] = query.where;
  nlohmann::ordered_json args = nlohmann::ordered_json::array();
  for (const Arg& arg : query.args) {
    // Numbers stay JSON numbers, so the receiver can tell them from texts when binding.
    if (const auto* number = std::get_if<std::uint64_t>(&arg)) {
      args.push_back(*number);
    } else {
      args.push_back(std::get<std::string>(arg));
    }
  }
  reply["args"] = std::move(args);
  if (query.rank_match) reply["rank_match"] = *query.rank_match;
  nlohmann::ordered_json notices = nlohmann::ordered_json::array();
  for (Notice notice : query.notices) notices.push_back(std::string(notice_name(notice)));
  reply["notices"] = std::move(notices);
  reply["empty"] = query.empty;
  // Texts come from a decoded JSON request and are valid UTF-8; a direct
  // caller's stray bytes are replaced rather than failing the reply.
  return reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<std::string, SearchError> compile_json(std::string_view request,
                                                     std::chrono::system_clock::time_point now,
                                                     const date::time_zone& zone) {
  auto input = decode_input(request);
  // Decoding is the only step with an error to pass on; whatever gets past it yields a reply.
  if (!input) return std::unexpected(input.error());
  return to_json(compile(*input, now, zone));
}

}  // namespace tolm::search
