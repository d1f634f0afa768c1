// Upload progress rows, the failure class of an upload error and the
// one-line upload summaries.
#include "index/upload_progress.h"

#include <algorithm>
#include <cassert>
#include <set>

namespace tolm {

namespace {

// Turns run-sink records into rows per destination and one-line upload summaries. A record's
// status picks the row's phase, and an unsuccessful upload's error text is split into words to
// find its failure class. The rows can then be cut to a short list by phase priority. The
// summaries all end in of(), which groups live records by destination; headline(), line() and
// overall() differ in which records they pass to it and in when they give nothing or a fallback.
// No state is kept between calls.
std::vector<std::string> lowerWords(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up belong to a word and are kept unchanged, so UTF-8 letters outside
        // ASCII do not split it; only A to Z are lowered.
        if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u >= 0x80) {
            word.push_back(c);
        } else if (u >= 'A' && u <= 'Z') {
            word.push_back(static_cast<char>(u - 'A' + 'a'));
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // The moved-from string has an unspecified value, so it must be emptied before the
            // next word is built in it.
            word.clear();
        }
    }
    // Text that does not end in a separator still has its last word pending here.
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

// Lower numbers are kept first by compact(). Partial and Failed share a rank, as do Stopped and
// TurnedOff; what remains, Done, gives way first.
int priority(const DestinationProgress::Phase &phase)
{
    using P = DestinationProgress;
    if (std::holds_alternative<P::Uploading>(phase))
        return 0;
    if (std::holds_alternative<P::Partial>(phase) || std::holds_alternative<P::Failed>(phase))
        return 1;
    if (std::holds_alternative<P::Waiting>(phase))
        return 2;
    if (std::holds_alternative<P::Stopped>(phase) || std::holds_alternative<P::TurnedOff>(phase))
        return 3;
    return 4;
}

// Joins the live uploads of the pairs in their order. Each pair's account pointer is dereferenced,
// so it must not be null.
std::vector<RunSinkRecord> liveUploadsOf(const std::vector<UploadActivity::Busy> &pairs)
{
    std::vector<RunSinkRecord> records;
    for (const auto &pair : pairs)
        records.insert(records.end(), pair.account->liveUploads.begin(), pair.account->liveUploads.end());
    return records;
}

} // namespace

UploadFailure uploadFailure(const std::optional<std::string> &error)
{
    // No error text becomes an empty word list, which matches no test below and ends as `other`.
    const std::vector<std::string> words = lowerWords(error.value_or(std::string()));
    const auto has = [&](std::string_view w) { return std::ranges::find(words, w) != words.end(); };
    const auto begins = [&](std::string_view prefix) {
        return std::ranges::any_of(words, [&](const std::string &w) { return w.starts_with(prefix); });
    };
    bool notAvailable = false;
    // Written as i + 1 < size() because size() - 1 would wrap around on an empty list.
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        notAvailable = notAvailable || (words[i] == "not" && words[i + 1] == "available");
    // Tested before the encryption words, so "recipient unreachable" is `unavailable` although it
    // matches both groups.
    if (notAvailable || has("unavailable") || has("unreachable"))
        return UploadFailure::unavailable;
    if (begins("encrypt") || begins("recipient") || has("age"))
        return UploadFailure::encryption;
    return UploadFailure::other;
}

// A status outside the listed ones also ends as Failed, with the class of its error text. Partial
// takes the larger of the counted failures and the files not done: 1 failed with 7 of 10 done
// gives 3.
DestinationProgress::DestinationProgress(const RunSinkRecord &r) : sinkID(r.sinkID), label(r.label), kind(r.kind)
{
    if (r.status == "pending")
        phase = Waiting{};
    else if (r.status == "uploading")
        phase = Uploading{r.filesDone, r.filesTotal, r.bytesDone, r.bytesTotal};
    else if (r.status == "ok")
        phase = Done{};
    else if (r.status == "partial")
        phase = Partial{std::max({std::int64_t{0}, r.filesFailed, r.filesTotal - r.filesDone})};
    else if (r.status == "stopped")
        phase = Stopped{};
    else if (r.status == "skipped")
        phase = TurnedOff{};
    else
        phase = Failed{uploadFailure(r.error)};
}

std::optional<double> DestinationProgress::fraction() const
{
    const auto *up = std::get_if<Uploading>(&phase);
    if (!up)
        return std::nullopt;
    // Bytes are preferred and files serve only when no byte total is known: 30 of 40 bytes with 1
    // of 2 files gives 0.75, not 0.5. With neither total there is no fraction, which also avoids
    // dividing by zero.
    double value = 0;
    if (up->bytesTotal > 0)
        value = static_cast<double>(up->bytesDone) / static_cast<double>(up->bytesTotal);
    else if (up->filesTotal > 0)
        value = static_cast<double>(up->filesDone) / static_cast<double>(up->filesTotal);
    else
        return std::nullopt;
    return std::min(value, 1.0);
}

bool DestinationProgress::isLive() const
{
    return std::holds_alternative<Uploading>(phase) || std::holds_alternative<Waiting>(phase);
}

std::vector<DestinationProgress> DestinationProgress::list(const std::vector<RunSinkRecord> &records)
{
    std::vector<RunSinkRecord> sorted = records;
    std::ranges::stable_sort(sorted, {}, &RunSinkRecord::sinkID);
    std::vector<DestinationProgress> rows;
    rows.reserve(sorted.size());
    for (const auto &record : sorted)
        rows.emplace_back(record);
    return rows;
}

// Ranks row indexes, cuts them to the limit, then restores input order. For Failed, Done,
// Uploading and limit 2, the ranking is 2, 0, 1, the cut leaves 2, 0 and the second sort gives 0,
// 2: Failed, Uploading, with 1 more.
DestinationProgress::Compact DestinationProgress::compact(const std::vector<DestinationProgress> &rows,
                                                          std::size_t limit)
{
    if (limit >= rows.size())
        return Compact{rows, 0};
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stable, so among rows of equal priority the earlier ones survive the cut.
    std::ranges::stable_sort(order, {}, [&](std::size_t i) { return priority(rows[i].phase); });
    order.resize(limit);
    std::ranges::sort(order);
    Compact result{{}, rows.size() - limit};
    for (const std::size_t i : order)
        result.shown.push_back(rows[i]);
    return result;
}

std::optional<UploadActivity> UploadActivity::of(const std::vector<RunSinkRecord> &records)
{
    std::vector<const RunSinkRecord *> live;
    for (const auto &record : records)
        if (RunSinkRecord::isLiveStatus(record.status))
            live.push_back(&record);
    if (live.empty())
        return std::nullopt;
    // Destinations are counted by id, so two accounts uploading to the same one still give One.
    std::set<std::int64_t> sinks;
    for (const auto *record : live)
        sinks.insert(record->sinkID);
    if (sinks.size() == 1) {
        // Counters are summed over the live records, 3 of 10 and 2 of 5 becoming 5 of 15; the
        // label is the first live record's.
        One one{live.front()->label, 0, 0};
        for (const auto *record : live) {
            one.filesDone += record->filesDone;
            one.filesTotal += record->filesTotal;
        }
        return UploadActivity{one};
    }
    return UploadActivity{Many{static_cast<int>(sinks.size())}};
}

std::optional<UploadActivity> UploadActivity::overall(const std::vector<AccountRecord> &accounts,
                                                      bool engineUploading)
{
    std::vector<RunSinkRecord> records;
    for (const auto &account : accounts)
        records.insert(records.end(), account.liveUploads.begin(), account.liveUploads.end());
    // Live records win over the engine's flag, which matters only when there are none.
    if (auto activity = of(records))
        return activity;
    return engineUploading ? std::optional(UploadActivity{Starting{}}) : std::nullopt;
}

std::optional<UploadActivity> UploadActivity::headline(const std::vector<Busy> &pairs)
{
    using Activity = AccountUploadState::Activity;
    std::vector<Busy> busy;
    for (const auto &pair : pairs)
        if (pair.status.activity != Activity::other)
            busy.push_back(pair);
    if (busy.empty())
        return std::nullopt;
    // From here on every remaining pair is uploading or running, and a single running one
    // suppresses the headline.
    if (std::ranges::any_of(busy, [](const Busy &b) { return b.status.activity == Activity::running; }))
        return std::nullopt;
    return of(liveUploadsOf(busy));
}

std::optional<UploadActivity> UploadActivity::line(const AccountRecord &account, const AccountUploadState &status)
{
    if (status.activity != AccountUploadState::Activity::uploading || !status.pillRunningOrFirstBackup)
        return std::nullopt;
    return of(account.liveUploads);
}

UploadMenuBar UploadActivity::menuBar(bool overallRunning, const std::vector<Busy> &pairs,
                                                bool engineUploading)
{
    if (!overallRunning)
        return {};
    UploadMenuBar result{headline(pairs), std::nullopt};
    // The detail is worked out only without a header, which keeps the two exclusive. If one
    // account runs a backup while another uploads, headline() gives nothing and the upload appears
    // as detail.
    if (!result.header) {
        std::vector<AccountRecord> accounts;
        for (const auto &pair : pairs)
            accounts.push_back(*pair.account);
        result.detail = overall(accounts, engineUploading);
    }
    return result;
}

} // namespace tolm
