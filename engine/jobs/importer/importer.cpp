// The import run: files in order, entries in order, batches committed in
// the archive-then-index order with a checkpoint after each commit.
#include "jobs/importer/importer.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/error/log.h"
#include "core/meta/metadata.h"
#include "core/store/recovery.h"
#include "core/store/sha256.h"
#include "core/store/slug.h"
#include "jobs/backfill/metadata_backfill.h"
#include "jobs/importer/checkpoint.h"
#include "jobs/importer/metadata_workers.h"
#include "jobs/sync/sync_engine.h"
#include "sources/mbox/from_line.h"
#include "sources/mbox/message.h"
#include "sources/mbox/reader.h"
#include "sources/mbox/takeout.h"

namespace tolm::importer {

namespace {

using mbox::discover::MboxFile;
using Sha256 = store::Sha256;
using SteadyClock = std::chrono::steady_clock;

// Imports mbox files into an offline account. Importer::run checks the account, repairs what an
// earlier run left behind and hands the files to a Run, which reads each from its checkpoint,
// classifies every entry with prepare() and places it. Placing a new message appends it to the
// archive at once, but its index row waits in Pending until flush() syncs the archive, commits the
// batches and saves the checkpoint, in that order. A storage error ends the run, whereas an
// unreadable file or refused entry is only recorded in the report.
constexpr std::string_view kTarget = "tolm_core::import";
constexpr std::uint64_t kMetadataBackfillLimit = 2000;
// The highest UID handed out, 4294967295, held in 64 bits so that next_uid() can compare it with a
// counter that has gone one past it.
constexpr std::uint64_t kLastUid = std::numeric_limits<std::uint32_t>::max();
constexpr std::string_view kNoUidLeft = "no UID left in the folder: entries not imported";

// Wraps an index, store or recovery error; the overload of ImportError::from that matches the
// argument's type sets the kind.
template <class E>
std::unexpected<ImportError> fail(E error) {
  return std::unexpected(ImportError::from(std::move(error)));
}

// Sorted, deduplicated copy of a list of texts: flags and labels compare as sets.
std::vector<std::string> sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

// A location's stored label text as a list; unreadable text counts as none.
std::optional<std::vector<std::string>> stored_labels(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // With the last argument false, malformed text gives a discarded value instead of throwing.
  auto parsed = nlohmann::json::parse(*text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return std::nullopt;
  std::vector<std::string> labels;
  for (const auto& label : parsed) {
    if (!label.is_string()) return std::nullopt;
    labels.push_back(label.get<std::string>());
  }
  return labels;
}

// A missing list equals only another missing one, so "no labels known" differs from an empty list.
// Two present lists compare without regard to order or repeats: {a, b, a} equals {b, a}.
bool same_labels(const std::optional<std::vector<std::string>>& a, const std::optional<std::vector<std::string>>& b) {
  if (!a || !b) return !a && !b;
  return sorted(*a) == sorted(*b);
}

// Also true for no bytes at all, so an entry without a body is refused as Empty.
bool is_ascii_blank(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; });
}

// Rounding down to the day keeps times before 1970 right: -1 second falls on 1969-12-31, where
// truncation towards zero would give 1970-01-01.
bool year_in_range(std::chrono::sys_seconds date) {
  const std::chrono::year_month_day day(std::chrono::floor<std::chrono::days>(date));
  const int year = static_cast<int>(day.year());
  return year >= 1 && year <= 9999;
}

// An entry ready to be placed: the bytes to store and where they go.
struct Prepared {
  // A view into the entry's own text, valid only while that entry is alive. Whatever outlasts the
  // entry, such as the work given to the metadata threads, needs its own copy.
  std::string_view bytes;
  std::string folder;
  std::optional<std::string> role;
  std::vector<std::string> flags;
  // Left unset for plain files, which is not the same as an empty list when labels are compared.
  std::optional<std::vector<std::string>> labels;
  std::chrono::sys_seconds date{};
  bool undated = false;
};

struct TakeoutPlace {
  std::string_view folder;
  std::optional<std::string_view> role;
};

// AllMail leaves the switch for the final return, which also catches a value outside the
// enumerators. Chats is the one place without a role.
TakeoutPlace takeout_place(mbox::takeout::TakeoutFolder folder) {
  switch (folder) {
    case mbox::takeout::TakeoutFolder::Trash:
      return {"Trash", "trash"};
    case mbox::takeout::TakeoutFolder::Spam:
      return {"Spam", "junk"};
    case mbox::takeout::TakeoutFolder::Chat:
      return {"Chats", std::nullopt};
    case mbox::takeout::TakeoutFolder::AllMail:
      break;
  }
  return {"All Mail", "all"};
}

// The message without the header fields Takeout put in front of it, when
// they form one unbroken run from the first byte and a message remains.
std::string_view without_takeout_fields(std::string_view content, const mbox::message::Header& header) {
  // Walks the fields while each starts where the last one ended and is one Takeout adds. With
  // added fields at 0-20 and 20-45 and a Subject at 45, run_end stops at 45 and the bytes from 45
  // on are kept. An added field further down stays in the message.
  std::uint64_t run_end = 0;
  for (const auto& field : header.fields) {
    if (field.start != run_end || !mbox::takeout::added_header(field.name)) break;
    run_end = field.end;
  }
  if (run_end == 0 || run_end > content.size()) return content;
  std::string_view rest = content.substr(run_end);
  return mbox::message::looks_like_message(rest) ? rest : content;
}

// Classifies one entry: the reason it is refused, or what to store.
std::variant<Reason, Prepared> prepare(const mbox::reader::Entry& entry, const std::string* content,
                                       const mbox::message::Header& header, Format format, const MboxFile& file) {
  // A missing text has to be ruled out first, because every later check dereferences it.
  if (!content) return Reason::TooLarge;
  if (is_ascii_blank(*content)) return Reason::Empty;
  if (!mbox::message::looks_like_message(*content)) return Reason::NotAMessage;
  // Only an entry that ran into the end of the input can have been cut short; one followed by
  // another "From " line is taken as whole.
  if (entry.at_eof && !mbox::message::looks_complete(*content, header.fields, header.header_end)) {
    return Reason::Truncated;
  }

  Prepared prepared;
  // The envelope date on the "From " line wins over the Date header, which is consulted only when
  // the envelope gives none.
  if (auto envelope = mbox::from_line::envelope_date(entry.from_line)) {
    prepared.date = *envelope;
  } else if (auto dated = mbox::message::date_header(header.fields)) {
    prepared.date = dated->utc;
  } else {
    prepared.date = std::chrono::sys_seconds{};
    prepared.undated = true;
  }
  if (!year_in_range(prepared.date)) return Reason::BadDate;

  if (format == Format::Takeout) {
    std::vector<std::string> labels;
    // Without this field an empty label list goes to the mapping, which still decides the folder.
    if (const auto* field = mbox::message::field(header.fields, "X-Gmail-Labels")) {
      labels = mbox::takeout::parse_list(field->value);
    }
    auto mapped = mbox::takeout::map(labels);
    auto place = takeout_place(mapped.folder);
    prepared.folder = std::string(place.folder);
    if (place.role) prepared.role = std::string(*place.role);
    prepared.flags = std::move(mapped.flags);
    prepared.labels = std::move(mapped.labels);
    prepared.bytes = without_takeout_fields(*content, header);
  } else {
    // A plain file puts all its messages in the one folder named by the file, with no role and no
    // labels, and its bytes are stored unchanged.
    prepared.folder = file.folder;
    prepared.flags = mbox::message::client_flags(header.fields);
    prepared.bytes = *content;
  }
  return prepared;
}

// An explicit choice always wins. For Auto, a single Takeout field in the header is enough to
// decide for Takeout; handle() then keeps the answer for the rest of the file.
Format decide_format(Format wanted, const mbox::message::Header& header) {
  if (wanted != Format::Auto) return wanted;
  bool takeout = std::any_of(header.fields.begin(), header.fields.end(),
                             [](const auto& field) { return mbox::takeout::added_header(field.name); });
  return takeout ? Format::Takeout : Format::Plain;
}

// A folder as this run uses it; resolved in the index once per run.
struct FolderState {
  index::Folder row;
  std::string slug;
  std::uint64_t next_uid = 1;  // wider than a UID so that running out shows
};

// What has been read since the last flush.
struct Pending {
  // The first placement of each message appended in this batch, by digest. The index knows nothing
  // of these until the flush, so a second copy in another folder has to find its archive position
  // here.
  std::map<Sha256, index::NewMessage> new_messages;
  // Folder and digest pairs already dealt with in this batch, including those that needed no
  // write.
  std::set<std::pair<std::int64_t, Sha256>> seen;
  std::map<std::int64_t, index::Batch> batches;  // committed in folder id order
  // Counts the index entries waiting, known messages and extra locations included, while `bytes`
  // grows only with what was appended to the archive. Either one can trigger a flush.
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;

  // Finds the folder's batch or creates it, filling in the folder id and UIDVALIDITY only on
  // creation so that rows already queued are left alone.
  index::Batch& batch(std::int64_t folder_id) {
    auto [it, created] = batches.try_emplace(folder_id);
    if (created) {
      it->second.folder_id = folder_id;
      it->second.uidvalidity = kOfflineUidValidity;
    }
    return it->second;
  }
};

using Step = std::expected<void, ImportError>;

// The state of one import run. It holds references to the Importer, index and store, which must
// outlive it, and its public report is filled in as the files are read, so the counts so far can
// be used even when all() fails.
class Run {
 public:
  Run(const Importer& importer, std::int64_t account_id, std::int64_t run_id, std::string account_slug,
      std::uint64_t total)
      : importer_(importer),
        index_(importer.index()),
        store_(importer.store()),
        account_id_(account_id),
        run_id_(run_id),
        account_slug_(std::move(account_slug)),
        total_(total) {
    report.run_id = run_id;
    report.account_id = account_id;
  }

  Step all(const std::vector<MboxFile>& files);

  ImportReport report;

 private:
  std::expected<FileReport, ImportError> file(std::size_t number, const MboxFile& file);
  Step read_entries(std::size_t number, const MboxFile& file, const std::string& key, std::uint64_t offset,
                    bool patch_series, std::optional<Format>& format, FileReport& file_report);
  Step handle(std::size_t number, const MboxFile& file, const mbox::reader::Entry& entry,
              std::optional<Format>& format, FileReport& file_report);
  Step place(std::size_t number, const mbox::reader::Entry& entry, const Prepared& prepared,
             FileReport& file_report);
  Step flush(const std::string& key, const Checkpoint& checkpoint);
  Step write_progress();
  Step progress_if_due();
  std::expected<FolderState*, ImportError> folder(const std::string& name, const std::optional<std::string>& role);
  std::optional<std::uint32_t> next_uid(FolderState& folder);
  void push_new(std::int64_t folder_id, const Sha256& sha256, index::NewMessage message, std::uint64_t bytes);
  void push_known(std::int64_t folder_id, const Sha256& sha256, std::uint32_t uid, const Prepared& prepared);
  void unparseable(std::size_t number, const mbox::reader::Entry& entry, Reason reason, FileReport& file_report);
  void refuse_for_uids(std::size_t number, const mbox::reader::Entry& entry, FileReport& file_report);
  bool stop_requested() const { return importer_.stop.stop_requested(); }

  const Importer& importer_;
  index::Index& index_;
  store::LocalStore& store_;
  std::int64_t account_id_;
  std::int64_t run_id_;
  std::string account_slug_;
  std::uint64_t total_;
  std::uint64_t progress_ = 0;
  // Empty until the first write. A steady clock measures the interval, so a change of the system
  // time cannot stall or flood the updates.
  std::optional<SteadyClock::time_point> last_progress_;
  // Resolved folders by name. The pointers folder() hands out stay valid as others are added,
  // because a std::map does not move its elements.
  std::map<std::string, FolderState, std::less<>> folders_;
  Pending pending_;
  bool uids_refused_ = false;  // in the current file
  MetadataWorkers workers_{MetadataWorkers::default_threads()};
};

Step Run::write_progress() {
  // The total comes from sizes recorded before reading, so a file that has grown since could push
  // progress past it; the minimum keeps the shown value within the total.
  auto written = index_.set_progress(account_id_, run_id_, "import", std::min(progress_, total_), total_,
                                     importer_.now());
  if (!written) return fail(written.error());
  last_progress_ = SteadyClock::now();
  return {};
}

Step Run::progress_if_due() {
  if (last_progress_ && SteadyClock::now() - *last_progress_ < importer_.progress_interval) return {};
  return write_progress();
}

// Reads the files in turn and checks for a stop before each. A file interrupted midway still gets
// its report, while files not reached have none. A stop is not an error: it sets `cancelled` and
// returns success, so the caller closes the run as usual.
Step Run::all(const std::vector<MboxFile>& files) {
  if (auto first = write_progress(); !first) return first;
  for (std::size_t number = 0; number < files.size(); ++number) {
    if (stop_requested()) {
      report.cancelled = true;
      break;
    }
    auto done = file(number, files[number]);
    if (!done) return std::unexpected(done.error());
    report.files.push_back(std::move(*done));
    if (report.cancelled) break;
  }
  return {};
}

// Reads the file's checkpoint to decide whether to skip it, resume it or start at 0. A stored
// value that does not parse counts as no checkpoint; the messages read again are then recognised
// as duplicates by their digest.
std::expected<FileReport, ImportError> Run::file(std::size_t number, const MboxFile& file) {
  FileReport file_report;
  file_report.folder = file.folder;
  const std::string key = checkpoint_key(account_id_, file);

  auto stored = index_.meta(key);
  if (!stored) return fail(stored.error());
  std::optional<Checkpoint> checkpoint = *stored ? parse_checkpoint(**stored) : std::nullopt;
  if (checkpoint && std::holds_alternative<CheckpointDone>(*checkpoint)) {
    // A skipped file adds its full size, since the total includes it.
    progress_ += file.size;
    file_report.already_imported = true;
    log::event(log::Level::Info, kTarget, "file already imported: skipped", {{"file", number}});
    return file_report;
  }
  CheckpointAt start;
  if (checkpoint) start = std::get<CheckpointAt>(*checkpoint);
  if (start.offset != 0) {
    log::event(log::Level::Info, kTarget, "resuming file", {{"file", number}, {"offset", start.offset}});
  }
  // Bytes passed over by resuming count as progress but not as bytes_read, which covers this run's
  // reading only.
  progress_ += start.offset;

  std::optional<Format> format = start.format;
  if (auto read = read_entries(number, file, key, start.offset, start.patch_series, format, file_report); !read) {
    return std::unexpected(read.error());
  }
  return file_report;
}

// Reads entries from `offset` to the end, a stop or a read error, flushing whenever a batch is
// full and once more at the end. File trouble goes into the report and returns success, so the
// next file is still tried; only index and store errors are returned.
Step Run::read_entries(std::size_t number, const MboxFile& file, const std::string& key, std::uint64_t offset,
                       bool patch_series, std::optional<Format>& format, FileReport& file_report) {
  auto opened = mbox::reader::FileSource::open(file.path.string());
  std::error_code open_error;
  if (!opened) {
    open_error = opened.error();
  } else if (::lseek((*opened)->fd(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    open_error = std::error_code(errno, std::generic_category());
  }
  if (open_error) {
    // The checkpoint is left as it was, so a later run tries again from the same place.
    file_report.error = io_detail(open_error);
    log::event(log::Level::Warn, kTarget, "import file cannot be opened", {{"file", number}});
    // The file's remaining share is counted so that overall progress can still reach the total:
    // with size 1000 and offset 400, 600 is added to the 400 counted by file(). The test guards
    // against unsigned wrap-around when the file is shorter than the offset.
    progress_ += file.size > offset ? file.size - offset : 0;
    return {};
  }

  mbox::reader::BufferedInput input(std::move(*opened));
  mbox::reader::ReaderOptions options;
  // The descriptor was moved to `offset` above and the reader is told the same position, so the
  // entry offsets it reports count from the start of the file and can be stored as checkpoints.
  options.position = offset;
  options.max_entry = std::max<std::uint64_t>(importer_.max_message_bytes, 1);
  options.patch_series = patch_series;
  options.at_file_start = offset == 0;
  mbox::reader::MboxReader reader(input, options);

  // A configured size of 0 is treated as 1, giving a flush after every entry that queues
  // something.
  const std::uint64_t batch_messages = std::max<std::uint64_t>(importer_.batch_messages, 1);
  std::uint64_t last_end = offset;
  std::uint64_t resume = offset;
  bool read_failed = false;
  uids_refused_ = false;
  for (;;) {
    // Checked between entries, so an entry that has been read is always handled before the
    // checkpoint moves past it.
    if (stop_requested()) {
      report.cancelled = true;
      break;
    }
    auto next = reader.next_entry();
    if (!next) {
      file_report.error = io_detail(next.error());
      log::event(log::Level::Warn, kTarget, "import file read error: rest left for a rerun", {{"file", number}});
      read_failed = true;
      break;
    }
    if (!*next) break;
    const mbox::reader::Entry& entry = **next;

    // The distance since the last entry, including any bytes skipped between them: from 500 to 800
    // adds 300. An end that did not advance adds 0 instead of wrapping.
    const std::uint64_t advance = entry.end > last_end ? entry.end - last_end : 0;
    progress_ += advance;
    report.bytes_read += advance;
    last_end = entry.end;
    ++report.messages;
    ++file_report.messages;
    file_report.preamble = reader.skipped();
    // The entry ends where the next "From " line begins (or at the end of
    // input), which is where a later run picks up.
    resume = entry.end;

    // Returning here leaves the queued entries uncommitted and the checkpoint where the last flush
    // put it, so a later run reads them again.
    if (auto handled = handle(number, file, entry, format, file_report); !handled) return handled;

    // Tested after the entry was handled, so the batch contains everything before `resume` and the
    // checkpoint saved with it skips nothing.
    if (pending_.count >= batch_messages || pending_.bytes >= importer_.batch_bytes) {
      if (auto flushed = flush(key, CheckpointAt{resume, reader.patch_series(), format}); !flushed) return flushed;
    }
    if (auto progressed = progress_if_due(); !progressed) return progressed;
  }

  // "done" makes every later run skip the file, so it is written only when reading reached the end
  // without an error, a stop or an entry refused for lack of a UID.
  const bool complete = !read_failed && !report.cancelled && !uids_refused_;
  Checkpoint checkpoint = CheckpointDone{};
  if (!complete) checkpoint = CheckpointAt{resume, reader.patch_series(), format};
  // Needed even when nothing is queued, because it also saves the final checkpoint.
  if (auto flushed = flush(key, checkpoint); !flushed) return flushed;
  // Bytes after the last entry are added once the end was reached. After an error or a stop the
  // rest stays uncounted, as it was not read.
  if (!read_failed && !report.cancelled) progress_ += file.size > last_end ? file.size - last_end : 0;
  file_report.complete = complete;
  file_report.format = format;
  return write_progress();
}

// Parses the header once, settles the file's format and either records a refusal or passes the
// entry on to place(). A refused entry is not an error, so reading goes on.
Step Run::handle(std::size_t number, const MboxFile& file, const mbox::reader::Entry& entry,
                 std::optional<Format>& format, FileReport& file_report) {
  const auto* content = std::get_if<std::string>(&entry.body);
  mbox::message::Header header;
  if (content) header = mbox::message::header_fields(*content);
  // The first entry with a body decides for the whole file. An entry too large to hold has no body
  // and leaves the format open; the Plain used for it below has no effect, as prepare() refuses it
  // before looking at the format.
  if (!format && content) format = decide_format(importer_.format, header);

  auto prepared = prepare(entry, content, header, format.value_or(Format::Plain), file);
  if (const auto* reason = std::get_if<Reason>(&prepared)) {
    unparseable(number, entry, *reason, file_report);
    return {};
  }
  return place(number, entry, std::get<Prepared>(prepared), file_report);
}

// Finds or creates the folder and makes sure it has a UIDVALIDITY, a slug and a next UID before
// anything is placed in it. The result is cached by name, so UIDs given out during the run
// continue from memory and do not depend on rows still waiting for a flush.
std::expected<FolderState*, ImportError> Run::folder(const std::string& name, const std::optional<std::string>& role) {
  if (auto known = folders_.find(name); known != folders_.end()) return &known->second;

  auto found = index_.folder_by_name(account_id_, name);
  if (!found) return fail(found.error());
  std::int64_t folder_id = 0;
  if (*found) {
    folder_id = **found;
  } else {
    // The role is used only on creation; a folder that already exists is taken as it is.
    auto created = index_.upsert_folder(account_id_, name, role, true, std::string(kOfflineDelimiter));
    if (!created) return fail(created.error());
    folder_id = *created;
  }
  auto row = index_.folder(folder_id);
  if (!row) return fail(row.error());
  if (!row->uidvalidity) {
    if (auto reset = index_.reset_folder_uidvalidity(folder_id, kOfflineUidValidity); !reset) {
      return fail(reset.error());
    }
    // Read again so that the row, whose last UID is used below, shows what the reset left.
    row = index_.folder(folder_id);
    if (!row) return fail(row.error());
  }
  FolderState state;
  if (row->slug) {
    state.slug = *row->slug;
  } else {
    auto siblings = index_.folders(account_id_);
    if (!siblings) return fail(siblings.error());
    // Slugs of the account's other folders are collected so the new one differs from them, and it
    // is saved at once, before any message is filed under it.
    std::set<std::string, std::less<>> taken;
    for (const auto& sibling : *siblings) {
      if (sibling.slug) taken.insert(*sibling.slug);
    }
    state.slug = slug::unique_slug(name, taken);
    if (auto saved = index_.set_folder_slug(folder_id, state.slug); !saved) return fail(saved.error());
    row->slug = state.slug;
  }
  auto highest = index_.max_location_uid(folder_id);
  if (!highest) return fail(highest.error());
  // Continues after the higher of the folder's recorded last UID and the highest UID among its
  // locations: 7 and 9 give 10. Widening before the addition turns 4294967295 into 4294967296,
  // which next_uid() recognises as used up, where 32-bit arithmetic would wrap to 0.
  state.next_uid = std::uint64_t{std::max(row->last_uid, *highest)} + 1;
  state.row = std::move(*row);
  auto [it, inserted] = folders_.emplace(name, std::move(state));
  return &it->second;
}

// UIDs are 32 bits: a folder whose UIDs are used up gives none rather than
// wrapping to UIDs that existing locations already hold.
std::optional<std::uint32_t> Run::next_uid(FolderState& folder) {
  if (folder.next_uid > kLastUid) return std::nullopt;
  return static_cast<std::uint32_t>(folder.next_uid++);
}

// Queues an index row for a message whose bytes are already in the archive. `bytes` is what this
// row added there, so an extra location passes 0.
void Run::push_new(std::int64_t folder_id, const Sha256& sha256, index::NewMessage message, std::uint64_t bytes) {
  auto& batch = pending_.batch(folder_id);
  batch.last_uid = std::max(batch.last_uid, message.uid);
  batch.new_messages.push_back(std::move(message));
  pending_.seen.emplace(folder_id, sha256);
  ++pending_.count;
  pending_.bytes += bytes;
}

// Queues a location for a message the index already has, with either a fresh UID or the existing
// location's own. The maximum keeps an older UID from lowering the batch's last UID. No bytes are
// added, as the archive is not written.
void Run::push_known(std::int64_t folder_id, const Sha256& sha256, std::uint32_t uid, const Prepared& prepared) {
  auto& batch = pending_.batch(folder_id);
  batch.last_uid = std::max(batch.last_uid, uid);
  batch.known_messages.push_back(index::KnownMessage{sha256, uid, prepared.flags, prepared.labels});
  pending_.seen.emplace(folder_id, sha256);
  ++pending_.count;
}

// Records a refused entry in the totals, by reason and, while there is room, in the list. With
// 1500 refusals the list holds the first 1000 and the counts still say 1500.
void Run::unparseable(std::size_t number, const mbox::reader::Entry& entry, Reason reason, FileReport& file_report) {
  ++report.unparseable;
  ++file_report.unparseable;
  ++report.unparseable_by_reason[reason];
  if (report.unparseable_list.size() < kUnparseableListLimit) {
    report.unparseable_list.push_back(Unparseable{number, entry.start, reason});
  }
  log::event(log::Level::Warn, kTarget, "entry not imported",
             {{"file", number}, {"offset", entry.start}, {"reason", word(reason)}});
}

// Keeps the file from being marked done and sets its error, which makes the run Partial. An error
// noted earlier is not overwritten, and the entry is counted neither as imported nor as a
// duplicate.
void Run::refuse_for_uids(std::size_t number, const mbox::reader::Entry& entry, FileReport& file_report) {
  uids_refused_ = true;
  if (!file_report.error) file_report.error = std::string(kNoUidLeft);
  log::event(log::Level::Warn, kTarget, "folder has no UID left: entry not imported",
             {{"file", number}, {"offset", entry.start}});
}

// Decides by digest and folder what the entry is: a repeat within the batch, a second folder for a
// message in the batch, a message the index knows, or a new one. The batch is searched before the
// index because its rows are not committed yet; otherwise a repeat would be appended twice.
Step Run::place(std::size_t number, const mbox::reader::Entry& entry, const Prepared& prepared,
                FileReport& file_report) {
  auto resolved = folder(prepared.folder, prepared.role);
  if (!resolved) return std::unexpected(resolved.error());
  FolderState& target = **resolved;
  const std::int64_t folder_id = target.row.id;
  // Taken over the bytes that will be stored, after any Takeout fields were removed, so the same
  // message with different label fields gives the same digest.
  const Sha256 digest = store::sha256(prepared.bytes);

  auto count_duplicate = [&] {
    ++report.duplicates;
    ++file_report.duplicates;
  };

  // A repeat in the same folder uses no UID, and its flags and labels are not compared with the
  // first one's.
  if (pending_.seen.contains({folder_id, digest})) {
    count_duplicate();
    return {};
  }

  // Stored earlier in this batch, in another folder: one more location of
  // the same archive record.
  if (auto earlier = pending_.new_messages.find(digest); earlier != pending_.new_messages.end()) {
    auto uid = next_uid(target);
    if (!uid) {
      refuse_for_uids(number, entry, file_report);
      return {};
    }
    // The copy keeps the archive path, offset, length and date of the first placement, so both
    // rows point at one record; only the UID, flags and labels are its own.
    index::NewMessage copy = earlier->second;
    copy.uid = *uid;
    copy.flags = prepared.flags;
    copy.gmail_labels = prepared.labels;
    push_new(folder_id, digest, std::move(copy), 0);
    count_duplicate();
    ++report.locations_added;
    return {};
  }

  auto known = index_.message_by_sha(account_id_, digest);
  if (!known) return fail(known.error());
  if (*known) {
    auto locations = index_.locations(**known);
    if (!locations) return fail(locations.error());
    // Picks the live location in this folder with the highest UIDVALIDITY, then the highest UID:
    // (2, 3) beats (1, 9). Locations marked gone are passed over, so a message that had left the
    // folder gets a new one.
    const index::Location* best = nullptr;
    for (const auto& location : *locations) {
      if (location.folder_id != folder_id || location.gone_at) continue;
      if (!best || std::pair(location.uidvalidity, location.uid) > std::pair(best->uidvalidity, best->uid)) {
        best = &location;
      }
    }
    // The message is archived but not present in this folder: it gets a new UID and location, and
    // nothing is appended. The counters change only after a UID was obtained, so a refused entry
    // is not counted.
    if (!best) {
      auto uid = next_uid(target);
      if (!uid) {
        refuse_for_uids(number, entry, file_report);
        return {};
      }
      count_duplicate();
      ++report.locations_added;
      push_known(folder_id, digest, *uid, prepared);
      return {};
    }
    count_duplicate();
    // Nothing differs, so no row is queued. The pair is still marked as seen, which spares the
    // index lookups if the entry turns up again in this batch.
    if (best->uidvalidity == kOfflineUidValidity && sorted(best->flags) == sorted(prepared.flags) &&
        same_labels(stored_labels(best->gmail_labels), prepared.labels)) {
      pending_.seen.emplace(folder_id, digest);
      return {};
    }
    // Flags, labels or UIDVALIDITY differ: the location is queued again under its present UID
    // instead of a new one. Such an entry counts both as a duplicate and as updated.
    ++report.updated;
    push_known(folder_id, digest, best->uid, prepared);
    return {};
  }

  // The UID is taken before the append, so a full folder leaves no archive record without an index
  // row.
  auto uid = next_uid(target);
  if (!uid) {
    refuse_for_uids(number, entry, file_report);
    return {};
  }
  store::NewMessage record;
  record.uid = *uid;
  record.uidvalidity = kOfflineUidValidity;
  record.raw = prepared.bytes;
  record.folder = prepared.folder;
  record.flags = prepared.flags;
  record.labels = prepared.labels;
  record.internal_date = prepared.date;
  // The archive is written now, but the record counts as durable only after the sync in flush().
  // The path, offset and length returned here are what the index row will point to.
  auto appended = store_.append_hashed(account_slug_, target.slug, record, digest);
  if (!appended) return fail(appended.error());

  // The metadata is extracted on the helper threads and filled in by the
  // flush that commits this batch.
  workers_.submit(digest, std::string(prepared.bytes));
  index::NewMessage message;
  message.sha256 = digest;
  message.internal_date = prepared.date;
  message.size = appended->size;
  message.mbox_path = appended->path;
  message.mbox_offset = appended->offset;
  message.mbox_length = appended->length;
  message.uid = *uid;
  message.flags = prepared.flags;
  message.gmail_labels = prepared.labels;

  // The map takes a copy first, because the next line moves the message away; in the other order,
  // later copies would be made from an emptied one.
  pending_.new_messages.emplace(digest, message);
  push_new(folder_id, digest, std::move(message), appended->size);
  ++report.imported;
  ++file_report.imported;
  if (prepared.undated) ++report.undated;
  return {};
}

void with_metadata(index::NewMessage& message, const meta::Metadata& metadata) {
  message.message_id = metadata.message_id;
  message.subject = metadata.subject;
  message.from_addr = metadata.from_addr;
  message.to_addrs = metadata.to_addrs;
  message.has_attachments = metadata.has_attachments;
  message.attachment_kinds = metadata.attachments.kinds;
  message.body_text = metadata.body_text;
  message.attachment_names = metadata.attachments.names;
}

// Crash safety rests on this order: the archive is durable before the index
// names its records, and the checkpoint moves only after the index holds
// everything before it. A crash between commit and checkpoint re-reads the
// committed entries, which the index then recognises by their SHA-256.
Step Run::flush(const std::string& key, const Checkpoint& checkpoint) {
  // The queue is emptied before anything can fail, so after an error no half-committed rows stay
  // behind in it.
  Pending taken = std::exchange(pending_, Pending{});
  if (!taken.batches.empty()) {
    // The helper threads keep extracting while the store syncs.
    if (auto synced = store_.sync(); !synced) return fail(synced.error());
    const auto metadata = workers_.take_all();
    for (auto& [folder_id, batch] : taken.batches) {
      for (auto& message : batch.new_messages) {
        // Matching by digest gives every location of a message in this batch the same metadata. A
        // message without a result is committed with these fields left as they were.
        if (auto found = metadata.find(message.sha256); found != metadata.end()) with_metadata(message, found->second);
      }
    }
    // Each folder is committed by its own call. If the second fails, the first stays committed and
    // the checkpoint does not move; the next run finds those messages in the index and counts them
    // as duplicates.
    for (const auto& [folder_id, batch] : taken.batches) {
      if (auto committed = index_.commit_batch(batch); !committed) return fail(committed.error());
    }
  }
  // Saved even when no rows were queued, so a stretch of unchanged duplicates or refused entries
  // is not read again.
  if (auto saved = index_.set_meta(key, format_checkpoint(checkpoint)); !saved) return fail(saved.error());
  log::event(log::Level::Debug, kTarget, "import batch committed", {{"messages", taken.count}});
  return {};
}


// A stop outranks everything else, so a stopped run with refused entries is Stopped and not
// Partial. Entries refused for lack of a UID count through the file's error, and duplicates alone
// leave the run Ok.
index::RunStatus final_status(const ImportReport& report) {
  if (report.cancelled) return index::RunStatus::Stopped;
  bool file_error = std::any_of(report.files.begin(), report.files.end(), [](const auto& f) { return f.error; });
  return file_error || report.unparseable > 0 ? index::RunStatus::Partial : index::RunStatus::Ok;
}

}  // namespace

// Refusals come first, before anything is written. Once the run row exists, storage errors from
// reading or the metadata backfill close it as Failed; otherwise its status follows from the
// report.
std::expected<ImportReport, ImportError> Importer::run(std::int64_t account_id,
                                                       const std::vector<MboxFile>& files) const {
  if (files.empty()) return std::unexpected(ImportError::of(ImportError::Kind::NothingToImport));
  auto account = index_.account(account_id);
  if (!account) return fail(account.error());
  if (account->provider != kOfflineProvider) return std::unexpected(ImportError::of(ImportError::Kind::NotOffline));
  if (account->delete_started_at) return std::unexpected(ImportError::of(ImportError::Kind::Deleting));

  const auto started = SteadyClock::now();
  // Must come before start_run(), or this import's own run would be among those closed.
  auto closed = index_.close_running_runs("failed", now());
  if (!closed) return fail(closed.error());
  if (*closed > 0) {
    log::event(log::Level::Warn, kTarget, "closed runs abandoned by a dead process", {{"closed", *closed}});
  }
  // Brings the store and index back in line before anything is appended, since an interrupted
  // import can leave archive records the index does not know.
  if (auto recovered = recovery::recover(index_, store_); !recovered) return fail(recovered.error());
  auto slug = sync::account_slug(index_, store_, account_id);
  if (!slug) return fail(slug.error());
  auto run_id = index_.start_run(account_id, index::RunKind::Import, now());
  if (!run_id) return fail(run_id.error());
  log::event(log::Level::Info, kTarget, "import started",
             {{"run_id", *run_id}, {"account_id", account_id}, {"files", files.size()}});

  std::uint64_t total = 0;
  for (const auto& file : files) total += file.size;
  Run run(*this, account_id, *run_id, std::move(*slug), total);
  Step outcome = run.all(files);
  if (outcome) {
    // Runs after a stop as well, because all() reports that as success; it is skipped only after a
    // storage error.
    auto backfilled = backfill::backfill_metadata(index_, store_, account_id, kMetadataBackfillLimit);
    if (backfilled) {
      run.report.metadata_backfilled = backfilled->filled;
    } else {
      outcome = fail(backfilled.error());
    }
  }

  ImportReport& report = run.report;
  const index::RunCounters counters{report.imported, report.bytes_read, 0};
  // The result of closing the run is ignored here so that the caller receives the error that ended
  // the import, not a later one from the bookkeeping.
  if (!outcome) {
    (void)index_.finish_run(*run_id, index::RunStatus::Failed, counters, now());
    log::event(log::Level::Error, kTarget, "import failed on local storage", {{"run_id", *run_id}});
    return std::unexpected(outcome.error());
  }

  report.status = final_status(report);
  // A failed merge changes nothing: the next commits and runs merge instead.
  if (auto merged = index_.merge_full_text(); !merged) {
    log::event(log::Level::Warn, kTarget, "full-text merge at the end of the import failed", {{"run_id", *run_id}});
  }
  if (auto finished = index_.finish_run(*run_id, report.status, counters, now()); !finished) {
    return fail(finished.error());
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
  log::event(log::Level::Info, kTarget, "import finished",
             {{"run_id", *run_id},
              {"status", index::name(report.status)},
              {"files", files.size()},
              {"messages", report.messages},
              {"imported", report.imported},
              {"duplicates", report.duplicates},
              {"updated", report.updated},
              {"unparseable", report.unparseable},
              {"undated", report.undated},
              {"bytes", report.bytes_read},
              {"cancelled", report.cancelled},
              {"ms", static_cast<std::int64_t>(elapsed.count())}});
  // The report is a member of `run`, so without the explicit move it would be copied, file list
  // and all.
  return std::move(run.report);
}

// Adds an account with no server or sign-in details and a manual schedule. The provider matters
// most: run() refuses an account with another one as NotOffline.
index::Result<std::int64_t> create_offline_account(index::Index& index, std::string_view label, index::Time now) {
  index::NewAccount account;
  account.label = std::string(label);
  account.provider = std::string(kOfflineProvider);
  account.auth_kind = "none";
  account.username = "";
  account.keyring_ref = "";
  account.host = std::nullopt;
  account.port = 0;
  account.schedule = schedule::Schedule{schedule::Manual{}};
  return index.add_account(account, now);
}

// Maps an error code to a fixed word, so reports carry no operating-system text. Numbers have
// their errno meaning only in the generic and system categories; a code from another category,
// like an unlisted number, gives "Other".
std::string_view io_kind(std::error_code error) {
  std::string_view kind = "Other";
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    switch (error.value()) {
      case ENOENT:
        kind = "NotFound";
        break;
      case EACCES:
      case EPERM:
        kind = "PermissionDenied";
        break;
      case EISDIR:
        kind = "IsADirectory";
        break;
      case ENOTDIR:
        kind = "NotADirectory";
        break;
      case EINTR:
        kind = "Interrupted";
        break;
      case EINVAL:
        kind = "InvalidInput";
        break;
      case ENOSPC:
        kind = "StorageFull";
        break;
      case ETIMEDOUT:
        kind = "TimedOut";
        break;
      case EAGAIN:
        kind = "WouldBlock";
        break;
      case ENOMEM:
        kind = "OutOfMemory";
        break;
      case ESPIPE:
        kind = "NotSeekable";
        break;
      case ENAMETOOLONG:
        kind = "InvalidFilename";
        break;
      case ELOOP:
        kind = "FilesystemLoop";
        break;
      default:
        break;
    }
  }
  return kind;
}

// Used for open and seek failures as well as reads: a missing file gives "read error: NotFound".
std::string io_detail(std::error_code error) { return fmt::format("read error: {}", io_kind(error)); }

}  // namespace tolm::importer
