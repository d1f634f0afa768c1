// Writing and reading the import records.
#include "bridge/import_records.h"

#include "bridge/json_io.h"

#include <QString>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>

namespace tolm {

// Writes the import request, reads the engine's import replies, and derives what is shown from
// them. A request is built by make and sent by write; the replies are read from the outer record
// inwards, with ImportJobResult::read taking in the report, and the report its files, rejected
// messages and counts per reason. The derived values work on records already read: source decides
// what displayName returns, and reasons merges the counts by way of snakeCase. Nothing is shared
// between calls.
std::string_view word(ImportFormat format)
{
    switch (format) {
    case ImportFormat::takeout:
        return "takeout";
    case ImportFormat::plain:
        return "plain";
    // Automatic leaves the switch and takes the common return. With no default label, compilers
    // can warn when a new format has no case.
    case ImportFormat::automatic:
        break;
    }
    return "auto";
}

std::optional<ImportFormat> importFormat(std::string_view text)
{
    // Comparing against word keeps both directions in step. The match is exact, so "Takeout" gives
    // nothing, and a new format has to join this list before it can be read.
    for (auto format : {ImportFormat::automatic, ImportFormat::takeout, ImportFormat::plain}) {
        if (word(format) == text)
            return format;
    }
    return std::nullopt;
}

void ImportRequest::write(JsonOut &out) const
{
    out.put("account_id", accountId);
    out.put("account_name", accountName);
    out.put("paths", paths);
    out.put("format", std::string(word(format)));
    out.put("upload", upload);
    out.put("sink_ids", sinkIds);
}

ImportStarted ImportStarted::read(const JsonIn &in)
{
    return ImportStarted{
        .jobId = in.req<std::int64_t>("job_id"),
        .accountId = in.req<std::int64_t>("account_id"),
        .created = in.req<bool>("created"),
        .files = in.req<std::int64_t>("files"),
        .totalBytes = in.req<std::int64_t>("total_bytes"),
    };
}

ImportDiscovery::File ImportDiscovery::File::read(const JsonIn &in)
{
    return File{
        .input = in.req<std::int64_t>("input"),
        .path = in.req<std::string>("path"),
        .folder = in.req<std::string>("folder"),
        .size = in.req<std::int64_t>("size"),
        .takeout = in.req<bool>("takeout"),
    };
}

ImportDiscovery ImportDiscovery::read(const JsonIn &in)
{
    return ImportDiscovery{
        .files = in.req<std::vector<File>>("files"),
        .totalBytes = in.req<std::int64_t>("total_bytes"),
        .takeout = in.req<bool>("takeout"),
    };
}

ImportReport::File ImportReport::File::read(const JsonIn &in)
{
    // The format and the error may be absent. Whether the error is present matters later, because
    // unreadableFiles counts by it.
    return File{
        .folder = in.req<std::string>("folder"),
        .format = in.opt<std::string>("format"),
        .alreadyImported = in.req<bool>("already_imported"),
        .complete = in.req<bool>("complete"),
        .messages = in.req<std::int64_t>("messages"),
        .imported = in.req<std::int64_t>("imported"),
        .duplicates = in.req<std::int64_t>("duplicates"),
        .unparseable = in.req<std::int64_t>("unparseable"),
        .error = in.opt<std::string>("error"),
    };
}

ImportReport::Rejected ImportReport::Rejected::read(const JsonIn &in)
{
    return Rejected{
        .file = in.req<std::int64_t>("file"),
        .offset = in.req<std::int64_t>("offset"),
        .reason = in.req<std::string>("reason"),
    };
}

namespace {

// The per-reason counts: an object from reason word to count.
std::map<std::string, std::int64_t> readCounts(const JsonIn &in, std::string_view key)
{
    // The keys are data here, not fixed field names, so the raw object is fetched and walked by
    // hand.
    const auto object = in.req<nlohmann::json>(key);
    // Built by hand to name the exact spot of a failure: inside "report", the count of a reason r
    // is reported at "report.unparseable_by_reason.r".
    const std::string path = (in.path().empty() ? std::string() : in.path() + ".") + std::string(key);
    // Needed before the loop, since items() also walks an array and would hand out the indexes
    // "0", "1" as reasons.
    if (!object.is_object())
        JsonIn::failAt(path, "expected an object");
    std::map<std::string, std::int64_t> counts;
    for (const auto &[reason, count] : object.items())
        counts[reason] = JsonIn::convert<std::int64_t>(count, path + "." + reason);
    return counts;
}

} // namespace

ImportReport ImportReport::read(const JsonIn &in)
{
    // Totals are taken as the engine sent them and are not recomputed from the files. The
    // designated initialisers have to keep the declaration order of the fields.
    return ImportReport{
        .status = in.req<std::string>("status"),
        .files = in.req<std::vector<File>>("files"),
        .messages = in.req<std::int64_t>("messages"),
        .imported = in.req<std::int64_t>("imported"),
        .duplicates = in.req<std::int64_t>("duplicates"),
        .updated = in.req<std::int64_t>("updated"),
        .undated = in.req<std::int64_t>("undated"),
        .unparseable = in.req<std::int64_t>("unparseable"),
        .unparseableByReason = readCounts(in, "unparseable_by_reason"),
        .unparseableList = in.req<std::vector<Rejected>>("unparseable_list"),
        .bytesRead = in.req<std::int64_t>("bytes_read"),
        .cancelled = in.req<bool>("cancelled"),
    };
}

ImportJobResult::Sink ImportJobResult::Sink::read(const JsonIn &in)
{
    return Sink{
        .sinkId = in.req<std::int64_t>("sink_id"),
        .status = in.req<std::string>("status"),
    };
}

ImportJobResult ImportJobResult::read(const JsonIn &in)
{
    return ImportJobResult{
        .accountId = in.req<std::int64_t>("account_id"),
        .report = in.req<ImportReport>("report"),
        .sinks = in.req<std::vector<Sink>>("sinks"),
    };
}

} // namespace tolm

// Derived values of the import records.
namespace tolm {

// Upload is always left unset here; a caller that wants to decide it sets the field on the
// returned request.
ImportRequest ImportRequest::make(std::optional<std::int64_t> accountId, std::optional<std::string> accountName,
                                  std::vector<std::string> paths, ImportFormat format,
                                  std::optional<std::vector<std::int64_t>> sinkIds)
{
    return ImportRequest{.accountId = accountId, .accountName = std::move(accountName), .paths = std::move(paths),
                         .format = format, .upload = std::nullopt, .sinkIds = std::move(sinkIds)};
}

std::string ImportDiscovery::File::name() const
{
    // Takes the last component, so "/a/All.mbox" gives "All.mbox". A path that ends in a slash
    // gives an empty name.
    return std::filesystem::path(path).filename().string();
}

ImportDiscovery::File::Source ImportDiscovery::File::source() const
{
    // The engine's flag goes before the path, so a Takeout file is never classed by where it lies.
    if (takeout)
        return Source::takeout;
    const std::filesystem::path file(path);
    // An Apple Mail mailbox is a folder with the extension .mbox that holds a file named exactly
    // "mbox". "/Mail/Inbox.mbox/mbox" matches, while the plain file "/Mail/Inbox.mbox" falls
    // through to mbox. The extension is compared in lower case, so "Inbox.MBOX/mbox" matches too.
    if (file.filename() == "mbox") {
        const QString extension = QString::fromStdString(file.parent_path().extension().string());
        if (extension.toLower() == QLatin1String(".mbox"))
            return Source::appleMail;
    }
    return Source::mbox;
}

std::string ImportDiscovery::File::displayName() const
{
    // The file itself is called "mbox" in each such mailbox, so the folder's name is used to tell
    // them apart: "/Mail/Inbox.mbox/mbox" is shown as "Inbox.mbox".
    if (source() == Source::appleMail)
        return std::filesystem::path(path).parent_path().filename().string();
    return name();
}

ImportDiscovery ImportDiscovery::fromFiles(std::vector<File> files)
{
    ImportDiscovery discovery;
    // The sums are taken before the list is moved into the record; after the move there would be
    // nothing dependable left to add up. One Takeout file is enough to mark the whole discovery.
    for (const auto &file : files) {
        discovery.totalBytes += file.size;
        discovery.takeout = discovery.takeout || file.takeout;
    }
    discovery.files = std::move(files);
    return discovery;
}

int ImportReport::unreadableFiles() const
{
    // Counts files that carry an error, whatever its text, so an empty error text counts too.
    return static_cast<int>(
        std::count_if(files.begin(), files.end(), [](const File &f) { return f.error.has_value(); }));
}

int ImportReport::alreadyImportedFiles() const
{
    return static_cast<int>(std::count_if(files.begin(), files.end(), [](const File &f) { return f.alreadyImported; }));
}

// Puts an underscore before each upper-case letter and lowers it: "badDate" becomes "bad_date".
// The first letter is no exception, so "BadDate" becomes "_bad_date", and a run such as "URL"
// becomes "_u_r_l". Text without upper-case letters comes back unchanged, so converting twice does
// no harm.
std::string ImportReport::snakeCase(std::string_view text)
{
    QString out;
    const QString source = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (qsizetype i = 0; i < source.size(); ++i) {
        // Whole code points, so letters beyond the basic plane count too.
        const bool pair = source.at(i).isHighSurrogate() && i + 1 < source.size() && source.at(i + 1).isLowSurrogate();
        // A lone surrogate is not joined with its neighbour and goes through as a single unit.
        const char32_t c = pair ? QChar::surrogateToUcs4(source.at(i), source.at(i + 1)) : source.at(i).unicode();
        // Steps over the low half, which would otherwise be handled again as a character of its
        // own.
        if (pair)
            ++i;
        if (QChar::isUpper(c)) {
            const char32_t lower = QChar::toLower(c);
            out += QLatin1Char('_');
            out += QString::fromUcs4(&lower, 1);
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    return out.toStdString();
}

std::vector<ImportReport::ReasonCount> ImportReport::reasons() const
{
    // Two spellings of one reason can meet after conversion, so counts are added, not assigned:
    // "badDate" with 2 and "bad_date" with 3 give one entry of 5. A new key starts at 0.
    std::map<std::string, std::int64_t> totals;
    for (const auto &[key, count] : unparseableByReason)
        totals[snakeCase(key)] += count;
    std::vector<ReasonCount> list;
    for (auto &[reason, count] : totals)
        list.push_back({reason, count});
    // Largest count first, and equal counts by reason, so the order is the same on every call: a
    // 1, b 4, c 4 comes out as b, c, a.
    std::stable_sort(list.begin(), list.end(), [](const ReasonCount &a, const ReasonCount &b) {
        if (a.count != b.count)
            return a.count > b.count;
        return a.reason < b.reason;
    });
    return list;
}

} // namespace tolm
