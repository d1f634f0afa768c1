// The search compiler's input made from a search request, and its answer read.
#include "bridge/search_compile.h"

#include "bridge/json_io.h"
#include "bridge/unicode_text.h"

#include <array>
#include <utility>

namespace tolm {

namespace {

// Translates between the search records and the JSON words the engine uses. On the way out, a
// SearchInput is built from a SearchRequest, its sender and recipient texts trimmed, and written
// key by key. On the way back, fromJson decodes the reply bytes and read checks and collects the
// pieces of a CompiledSearch. Both directions of the attachment and notice words go through one
// table each, so writing and reading a word can't drift apart.
constexpr std::array<std::pair<AttachmentFilter, std::string_view>, 7> kAttachmentWords{{
    {AttachmentFilter::attachment, "attachment"},
    {AttachmentFilter::pdf, "pdf"},
    {AttachmentFilter::image, "image"},
    {AttachmentFilter::document, "document"},
    {AttachmentFilter::spreadsheet, "spreadsheet"},
    {AttachmentFilter::presentation, "presentation"},
    {AttachmentFilter::archive, "archive"},
}};

constexpr std::array<std::pair<SearchNotice, std::string_view>, 3> kNoticeWords{{
    {SearchNotice::unknownOperator, "unknown_operator"},
    {SearchNotice::orNeedsTerms, "or_needs_terms"},
    {SearchNotice::badDate, "bad_date"},
}};

// Falls back to the first entry for a value the table lacks, so the table must not be empty and a
// new enum case needs its own row. Without one, a new attachment kind would be written as
// "attachment".
template <typename Table, typename Case>
std::string_view wordIn(const Table &table, Case value)
{
    for (const auto &[known, text] : table) {
        if (known == value)
            return text;
    }
    return table.front().second;
}

// The match is exact, including letter case: "pdf" finds a case, "PDF" gives nothing.
template <typename Table>
auto caseIn(const Table &table, std::string_view text) -> std::optional<typename Table::value_type::first_type>
{
    for (const auto &[value, known] : table) {
        if (known == text)
            return value;
    }
    return std::nullopt;
}

// A filter text trimmed, or nothing when nothing is left.
std::optional<std::string> filterText(const std::optional<std::string> &text)
{
    // An absent filter and one of blanks alone both end as nothing, which keeps the SearchInput
    // rule that a set filter is never empty.
    if (!text)
        return std::nullopt;
    std::string trimmed = trimmedText(*text);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

CompiledSearch::Value readValue(const nlohmann::json &value, const std::string &path)
{
    // Only whole numbers and texts fit the Value variant; a fraction, a boolean or null is refused
    // with the path of the element.
    if (value.is_number_integer())
        return JsonIn::convert<std::int64_t>(value, path);
    if (value.is_string())
        return value.get<std::string>();
    JsonIn::failAt(path, "expected an integer or a text");
}

} // namespace

std::string_view word(AttachmentFilter filter) { return wordIn(kAttachmentWords, filter); }
std::optional<AttachmentFilter> attachmentFilter(std::string_view text) { return caseIn(kAttachmentWords, text); }

std::string_view word(SearchRequest::Order order)
{
    return order == SearchRequest::Order::relevance ? "relevance" : "date";
}

std::string_view word(SearchNotice notice) { return wordIn(kNoticeWords, notice); }
std::optional<SearchNotice> searchNotice(std::string_view text) { return caseIn(kNoticeWords, text); }

SearchInput::SearchInput(const SearchRequest &request)
    : text(request.text)
    , typing(request.typing)
    , from(filterText(request.fromText))
    , to(filterText(request.toText))
    , attachment(request.attachment)
{
}

void SearchInput::write(JsonOut &out) const
{
    out.put("text", text);
    out.put("typing", typing);
    out.put("from", from);
    out.put("to", to);
    if (attachment)
        out.put("attachment", std::string(word(*attachment)));
}

CompiledSearch CompiledSearch::read(const JsonIn &in)
{
    const auto args = in.req<nlohmann::json>("args");
    // The path names the place in error messages: at the top level the second argument is
    // "args[1]", inside an object at "search" it is "search.args[1]".
    const std::string argsPath = (in.path().empty() ? std::string() : in.path() + ".") + "args";
    if (!args.is_array())
        JsonIn::failAt(argsPath, "expected an array");
    // Order is kept, because each value belongs to the "?" at the same position in the condition.
    std::vector<Value> values;
    values.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i)
        values.push_back(readValue(args[i], argsPath + "[" + std::to_string(i) + "]"));

    // Notices this library does not know are dropped; the others keep their order.
    std::vector<SearchNotice> notices;
    for (const auto &text : in.req<std::vector<std::string>>("notices")) {
        if (auto notice = searchNotice(text))
            notices.push_back(*notice);
    }

    // The seal is left at its default here, so fromCompiler() is false for a record that has only
    // been read.
    return CompiledSearch{
        .match = in.opt<std::string>("match"),
        .whereSQL = in.req<std::string>("where"),
        .args = std::move(values),
        .rankMatch = in.opt<std::string>("rank_match"),
        .notices = std::move(notices),
        .empty = in.req<bool>("empty"),
    };
}

Result<CompiledSearch> CompiledSearch::fromJson(std::string_view json)
{
    return decodeRecord<CompiledSearch>(json);
}

} // namespace tolm
