// The restore records: the keys of a request, the report's defaults, totals
// and failure groups, and the failure reason words.
#include "bridge/json_io.h"
#include "bridge/restore_records.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tolm {
namespace {

using Json = nlohmann::json;

// Encodes a record and parses the text again, so tests can compare values without regard to key
// order. If encoding fails the result is a null value, and at() on it throws.
Json encoded(const auto &record)
{
    auto text = encodeRecord(record);
    EXPECT_TRUE(text.has_value());
    return text ? Json::parse(text->reveal()) : Json();
}

std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    // nlohmann::json sorts keys; the encoder's order is checked on the text.
    for (const auto &[key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// ordered_json keeps the keys as they stand in the text, where the plain Json type would sort them
// and hide a wrong order. Only the top level is listed, not the keys of nested objects.
std::vector<std::string> keysInOrder(const auto &record)
{
    auto text = encodeRecord(record);
    EXPECT_TRUE(text.has_value());
    std::vector<std::string> keys;
    const auto parsed = nlohmann::ordered_json::parse(text->reveal());
    for (const auto &[key, value] : parsed.items())
        keys.push_back(key);
    return keys;
}

// The baseline request: two folders, all else at its default and no optional key set.
RestoreRequest folderRequest()
{
    return RestoreRequest{.accountId = 7, .folderIds = {3, 4}};
}

struct RequestKeysCase {
    const char *name;
    RestoreRequest request;
    std::vector<std::string> keys; // in the order they are written
};

TEST(RestoreRequest, WritesItsKeysInTableOrderLeavingAbsentOptionalsOut)
{
    // These eight are written even when they hold defaults. The four optional keys do not simply
    // follow them: month and to_folder go in before selection, while label_names and
    // into_account_id come last.
    const std::vector<std::string> always = {"account_id", "folder_ids", "message_ids", "include_trash",
                                             "include_junk", "selection", "dry_run", "keep_folders"};
    RestoreRequest full = folderRequest();
    full.month = "2024-03";
    full.toFolder = "Restored";
    full.labelNames = RestoreRequest::LabelNames{.inbox = "I", .sent = "S", .drafts = "D"};
    full.intoAccountId = 9;
    const RequestKeysCase cases[] = {
        {"no optionals", folderRequest(), always},
        {"every optional", full,
         {"account_id", "folder_ids", "message_ids", "include_trash", "include_junk", "month", "to_folder",
          "selection", "dry_run", "keep_folders", "label_names", "into_account_id"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(keysInOrder(c.request), c.keys) << c.name;
}

TEST(RestoreRequest, SendsTheUnusedListEmpty)
{
    // at() throws on a missing key, so these checks also require the unused list to be written, as
    // [] and not left out.
    const Json folders = encoded(folderRequest());
    EXPECT_EQ(folders.at("folder_ids"), Json::array({3, 4}));
    EXPECT_EQ(folders.at("message_ids"), Json::array());

    const Json messages = encoded(RestoreRequest{.accountId = 7, .messageIds = {11, 12}});
    EXPECT_EQ(messages.at("folder_ids"), Json::array());
    EXPECT_EQ(messages.at("message_ids"), Json::array({11, 12}));
}

TEST(RestoreRequest, WritesValuesAndSelectionWords)
{
    RestoreRequest request = folderRequest();
    request.selection = RestoreRequest::Selection::all;
    request.dryRun = true;
    request.keepFolders = true;
    // Only junk is switched on while trash stays false, so a mix-up of the two keys would show.
    request.includeJunk = true;
    const Json json = encoded(request);
    // The whole object is compared, so a key that should be absent, such as month or to_folder,
    // would fail the test too.
    EXPECT_EQ(json, Json::parse(R"({"account_id":7,"folder_ids":[3,4],"message_ids":[],"include_trash":false,
        "include_junk":true,"selection":"all","dry_run":true,"keep_folders":true})"));
    EXPECT_EQ(encoded(folderRequest()).at("selection"), "missing");
}

// Inbox, sent and drafts are plain members, while the other three names are optional and take
// their places after them.
TEST(RestoreRequestLabelNames, WritesOnlyThePresentNames)
{
    const RestoreRequest::LabelNames three{.inbox = "Inbox", .sent = "Sent", .drafts = "Drafts"};
    // The outer parentheses keep the preprocessor from splitting the macro's argument at the
    // commas inside the braces.
    EXPECT_EQ(keysInOrder(three), (std::vector<std::string>{"inbox", "sent", "drafts"}));
    RestoreRequest::LabelNames six = three;
    six.allMail = "All";
    six.trash = "Bin";
    six.junk = "Spam";
    EXPECT_EQ(keysInOrder(six), (std::vector<std::string>{"inbox", "sent", "drafts", "all_mail", "trash", "junk"}));
}

TEST(RestoreRequestLabelNames, ReadsBackWhatItWrote)
{
    // One optional name is set and two are not, so the round trip covers both a present and an
    // absent key.
    const RestoreRequest::LabelNames names{.inbox = "A", .sent = "B", .drafts = "C", .trash = "D"};
    auto read = decodeRecord<RestoreRequest::LabelNames>(encodeRecord(names)->reveal());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, names);
    // With drafts missing the decoding fails as a whole; a required name is not filled in with an
    // empty one.
    EXPECT_FALSE(decodeRecord<RestoreRequest::LabelNames>(R"({"inbox":"A","sent":"B"})").has_value());
}

// Holds only while no translator is installed, which is why the test below removes its own. The
// junk folder's English name is "Spam", not "Junk".
TEST(RestoreRequestLabelNames, LocalizedDefaultsAreTheEnglishNamesWithoutATranslation)
{
    const auto names = RestoreRequest::LabelNames::localized();
    EXPECT_EQ(names, (RestoreRequest::LabelNames{.inbox = "Inbox", .sent = "Sent", .drafts = "Drafts",
                                                 .allMail = "All Mail", .trash = "Trash", .junk = "Spam"}));
}

// Answers every text of the label names' context with a marked form.
class MarkingTranslator : public QTranslator {
public:
    // A QTranslator that has loaded no file reports itself as empty, and installTranslator returns
    // false for an empty one. Without this override the ASSERT in the test below would fail.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // Compares the characters, not the pointers. The null string returned for any other
        // context tells Qt that this translator has no answer, so it goes on to the next one or to
        // the source text.
        if (QByteArrayView(context) != "RestoreLabelNames")
            return {};
        return QStringLiteral("es:") + QString::fromUtf8(sourceText);
    }
};

TEST(RestoreRequestLabelNames, LocalizedNamesAreTranslatedAtEveryUse)
{
    MarkingTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    const auto translated = RestoreRequest::LabelNames::localized();
    // Removed before the checks, so neither a failed check nor the tests that follow see the
    // marked names, and Qt keeps no pointer to this local object.
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(translated, (RestoreRequest::LabelNames{.inbox = "es:Inbox", .sent = "es:Sent", .drafts = "es:Drafts",
                                                      .allMail = "es:All Mail", .trash = "es:Trash",
                                                      .junk = "es:Spam"}));
    // The same call gives English again, so the names are built at each call and not kept from the
    // first one.
    EXPECT_EQ(RestoreRequest::LabelNames::localized().inbox, "Inbox");
}

TEST(RestoreStarted, ReadsTheReplyWithOrWithoutDryRun)
{
    // The reply also has folders and kind, which the record lacks. Decoding skips them, so the
    // engine can send more keys than are read here, unlike the engine's own strict reader for
    // requests.
    auto dry = decodeRecord<RestoreStarted>(
        R"({"account_id":2,"dry_run":true,"folders":3,"job_id":5,"kind":"restore","to_folder":"X"})");
    ASSERT_TRUE(dry.has_value());
    EXPECT_EQ(*dry, (RestoreStarted{.jobId = 5, .accountId = 2, .toFolder = "X", .dryRun = true}));

    auto plain = decodeRecord<RestoreStarted>(R"({"account_id":2,"job_id":5,"to_folder":"X"})");
    ASSERT_TRUE(plain.has_value());
    // An absent dry_run stays absent and is not read as false.
    EXPECT_EQ(plain->dryRun, std::nullopt);

    // to_folder is required: without it the whole reply fails to decode.
    EXPECT_FALSE(decodeRecord<RestoreStarted>(R"({"account_id":2,"job_id":5})").has_value());
}

// A report with only its required keys.
Json minimalReport()
{
    return Json::parse(R"({"dry_run":false,"to_folder":"R","selection":"missing","folders":[],
        "bytes_appended":0,"aborted":false,"reconnects":0})");
}

// Older or shorter reports stay readable because missing lists become empty, missing counts 0 and
// the layout "single_folder", which in turn makes keptFolders() false. The run id and the
// interruption have no such default and stay absent.
TEST(RestoreReport, DefaultsTheSixOptionalKeys)
{
    auto report = decodeRecord<RestoreReport>(minimalReport().dump());
    ASSERT_TRUE(report.has_value()) << report.error().description();
    EXPECT_TRUE(report->failures.empty());
    EXPECT_EQ(report->refusedButStored, 0);
    EXPECT_EQ(report->acceptedOnRetry, 0);
    EXPECT_EQ(report->layout, "single_folder");
    EXPECT_FALSE(report->keptFolders());
    EXPECT_TRUE(report->labels.empty());
    EXPECT_TRUE(report->destinations.empty());
    EXPECT_EQ(report->runId, std::nullopt);
    EXPECT_EQ(report->interruption, std::nullopt);
}

TEST(RestoreReport, ReadsNullRunIdAndInterruptionAsAbsent)
{
    Json json = minimalReport();
    // Assigning nullptr writes a JSON null. It must read the same as a missing key, not as run 0
    // or an empty text.
    json["run_id"] = nullptr;
    json["interruption"] = nullptr;
    auto report = decodeRecord<RestoreReport>(json.dump());
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->runId, std::nullopt);
    EXPECT_EQ(report->interruption, std::nullopt);
}

TEST(RestoreReport, FailsWithoutARequiredKeyOrWithAnUnknownSelection)
{
    struct Case {
        const char *name;
        Json report;
    };
    std::vector<Case> cases;
    // Each round starts from a fresh minimal report and removes one key, so a case can fail to
    // decode only for that key, which also serves as its name.
    for (const char *key : {"dry_run", "to_folder", "selection", "folders", "bytes_appended", "aborted", "reconnects"}) {
        Json json = minimalReport();
        json.erase(key);
        cases.push_back({key, json});
    }
    Json unknown = minimalReport();
    // Only known selection words are accepted; an unknown one is refused and not replaced by a
    // default.
    unknown["selection"] = "some";
    cases.push_back({"selection some", unknown});
    Json badFolder = minimalReport();
    // This folder stops after planned. One incomplete entry makes the whole report fail instead of
    // being dropped from the list.
    badFolder["folders"] = Json::parse(R"([{"folder_id":1,"source":"a","destination":"b","planned":1}])");
    cases.push_back({"folder without counts", badFolder});
    for (const auto &c : cases)
        EXPECT_FALSE(decodeRecord<RestoreReport>(c.report.dump()).has_value()) << c.name;
}

// Derives the counts from planned by different rules, so a total that adds up the wrong member
// shows. For example folder(3, 1) has 2 still on the server, 6 appended, 9 already present and 1
// failed.
RestoreReport::Folder folder(std::int64_t planned, std::int64_t failed)
{
    return RestoreReport::Folder{.folderId = 1, .source = "S", .destination = "D", .planned = planned,
                                 .stillOnServer = planned - 1, .appended = 2 * planned, .alreadyPresent = 3 * planned,
                                 .failed = failed};
}

TEST(RestoreReport, TotalsSumTheFoldersAndCountLabelFailures)
{
    struct Case {
        const char *name;
        std::vector<RestoreReport::Folder> folders;
        std::vector<RestoreReport::Label> labels;
        std::int64_t planned, stillOnServer, appended, alreadyPresent, failed, labelsApplied;
    };
    // For two folders, planned is 3 + 4 = 7, still on server 2 + 3 = 5, appended 6 + 8 = 14 and
    // already present 9 + 12 = 21. Failed is 1 + 0 from the folders plus 2 from the label, so 3.
    // In a label the first number is the applied count and the last the failed one.
    const Case cases[] = {
        {"empty", {}, {}, 0, 0, 0, 0, 0, 0},
        {"two folders, one label", {folder(3, 1), folder(4, 0)}, {{"L", 5, 1, 2}}, 7, 5, 14, 21, 3, 5},
        {"labels only", {}, {{"A", 1, 0, 4}, {"B", 2, 0, 0}}, 0, 0, 0, 0, 4, 3},
    };
    for (const auto &c : cases) {
        RestoreReport report;
        report.folders = c.folders;
        report.labels = c.labels;
        EXPECT_EQ(report.planned(), c.planned) << c.name;
        EXPECT_EQ(report.stillOnServer(), c.stillOnServer) << c.name;
        EXPECT_EQ(report.appended(), c.appended) << c.name;
        EXPECT_EQ(report.alreadyPresent(), c.alreadyPresent) << c.name;
        EXPECT_EQ(report.failed(), c.failed) << c.name;
        EXPECT_EQ(report.labelsApplied(), c.labelsApplied) << c.name;
        // What the account lacks: the folders' failures, not the labels'.
        std::int64_t labelFailures = 0;
        for (const auto &label : c.labels)
            labelFailures += label.failed;
        // With two folders this is 3 - 2 = 1. With labels only it is 4 - 4 = 0: a label that could
        // not be set does not mean that a message is missing.
        EXPECT_EQ(report.notRestored(), c.failed - labelFailures) << c.name;
    }
}

TEST(RestoreReport, KeptFoldersOnlyForTheKeepFoldersLayout)
{
    // The first pair is spelled out to fix the element type for the other two. An unknown layout
    // word counts as not kept.
    for (const auto &[layout, kept] : {std::pair{"keep_folders", true}, {"single_folder", false}, {"other", false}}) {
        RestoreReport report;
        report.layout = layout;
        EXPECT_EQ(report.keptFolders(), kept) << layout;
    }
}

TEST(RestoreReport, EncodesEveryFieldAndReadsItBack)
{
    // Both optional members are set, so all sixteen keys appear, and the differing counts would
    // reveal two members that were swapped.
    RestoreReport report{
        .runId = 12,
        .dryRun = true,
        .toFolder = "Restored",
        .selection = RestoreRequest::Selection::all,
        .folders = {folder(3, 1)},
        .bytesAppended = 900,
        .aborted = true,
        .interruption = "connection lost",
        .reconnects = 2,
        .failures = {{.reason = "quota", .answer = "NO over quota", .count = 1, .messageIds = {44}}},
        .refusedButStored = 1,
        .acceptedOnRetry = 3,
        .layout = "keep_folders",
        .labels = {{"Work", 2, 1, 0}},
        .destinations = {{"Restored/Work", 2, 1, 0, 1}},
        .status = "partial",
    };
    // The folder() helper leaves this count at its default, so it is set here to have the round
    // trip cover it.
    report.folders[0].lineEndsNormalised = 2;
    EXPECT_EQ(keysInOrder(report),
              (std::vector<std::string>{"run_id", "dry_run", "to_folder", "selection", "folders", "bytes_appended",
                                        "aborted", "interruption", "reconnects", "failures", "refused_but_stored",
                                        "accepted_on_retry", "layout", "labels", "destinations", "status"}));
    auto read = decodeRecord<RestoreReport>(encodeRecord(report)->reveal());
    ASSERT_TRUE(read.has_value()) << read.error().description();
    // Compares every member that the record's equality covers, so a value written under one key
    // and read from another would be caught.
    EXPECT_EQ(*read, report);

    // Only the absent run id, interruption and answer are left out; empty
    // lists and zeros are written.
    RestoreReport bare;
    // A group without an answer, a count of 0 and no message ids: the smallest group that can be
    // written.
    bare.failures = {{.reason = "quota", .count = 0}};
    const Json json = encoded(bare);
    EXPECT_FALSE(json.contains("run_id"));
    EXPECT_FALSE(json.contains("interruption"));
    EXPECT_EQ(json.at("labels"), Json::array());
    EXPECT_EQ(json.at("accepted_on_retry"), 0);
    // The list is alphabetical because keysOf() reads a sorting type. The count and the empty
    // message_ids are present, and only the answer is left out.
    EXPECT_EQ(keysOf(json.at("failures").at(0)), (std::vector<std::string>{"count", "message_ids", "reason"}));
}

TEST(RestoreReportFailureGroup, IdJoinsReasonAndAnswerWithABar)
{
    const RestoreReport::FailureGroup answered{.reason = "quota", .answer = "NO [OVERQUOTA] full", .count = 2};
    EXPECT_EQ(answered.id(), "quota|NO [OVERQUOTA] full");
    // Without an answer the bar still ends the id, giving "quota|". Groups with the same reason
    // but different answers therefore get different ids.
    const RestoreReport::FailureGroup silent{.reason = "quota", .count = 2};
    EXPECT_EQ(silent.id(), "quota|");
}

TEST(RestoreReportFailureGroup, KindIsTheReasonOfItsWordOrServerRejected)
{
    EXPECT_EQ((RestoreReport::FailureGroup{.reason = "too_large"}).kind(), RestoreFailureReason::tooLarge);
    // A reason word that is not known still gets a kind, so a report with a newer word can be
    // shown. The group itself keeps the original word in reason.
    EXPECT_EQ((RestoreReport::FailureGroup{.reason = "martian"}).kind(), RestoreFailureReason::serverRejected);
}

TEST(RestoreReportDestination, IsIdentifiedByItsFolder)
{
    EXPECT_EQ((RestoreReport::Destination{.destination = "Restored/Inbox"}).id(), "Restored/Inbox");
}

TEST(RestoreFailureReason, WordsBothWays)
{
    const std::pair<RestoreFailureReason, const char *> words[] = {
        {RestoreFailureReason::serverRejected, "server_rejected"},
        {RestoreFailureReason::folderMissing, "folder_missing"},
        {RestoreFailureReason::tooLarge, "too_large"},
        {RestoreFailureReason::invalidMessage, "invalid_message"},
        {RestoreFailureReason::notAllowed, "not_allowed"},
        {RestoreFailureReason::quota, "quota"},
        {RestoreFailureReason::throttled, "throttled"},
        {RestoreFailureReason::connectionLost, "connection_lost"},
        {RestoreFailureReason::unreadableCopy, "unreadable_copy"},
        {RestoreFailureReason::notInDestination, "not_in_destination"},
        {RestoreFailureReason::folderUnusable, "folder_unusable"},
    };
    // Each pair is checked in both directions, so a word that is written but not read back, or the
    // reverse, fails here.
    for (const auto &[reason, text] : words) {
        EXPECT_EQ(word(reason), text);
        EXPECT_EQ(restoreFailureReason(text), reason) << text;
    }
    // Words match exactly: capitals, a space in place of the underscore and a trailing space are
    // all refused. The result is then empty, and the fallback to serverRejected is made only in
    // kind().
    for (const char *unknown : {"", "Quota", "server rejected", "quota "})
        EXPECT_EQ(restoreFailureReason(unknown), std::nullopt) << unknown;
}

} // namespace
} // namespace tolm
