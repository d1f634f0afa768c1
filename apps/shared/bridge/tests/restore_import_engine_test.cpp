// The restore, import, verify, preview and search records against the real
// engine in this process: every request record passes the engine's strict
// reader, and the engine's real replies and job results decode. The exports
// are called directly; each test starts the engine on a data directory of
// its own.
#include "bridge/import_records.h"
#include "bridge/json_io.h"
#include "bridge/message_view.h"
#include "bridge/restore_plan.h"
#include "bridge/restore_records.h"
#include "bridge/search_compile.h"
#include "bridge/verify_records.h"

#include "imap_peers.h"
#include "records_test_support.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <random>
#include <thread>

namespace tolm {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Holds the outcome of one engine call by value, so the engine's own string can be freed straight
// away. The code starts at -1, which differs from the 0 that the tests take as success.
struct Reply {
    std::int32_t code = -1;
    std::string text; // the reply, or the error envelope
};

// Takes ownership of the string an export handed out: the text is copied first, then the engine's
// buffer goes back through tolm_free_string. The pointer must not be used after this. A null
// pointer becomes an empty text, so callers can print or parse the reply without a null check.
Reply takeReply(std::int32_t code, char *out)
{
    Reply reply{code, out ? std::string(out) : std::string()};
    tolm_free_string(out);
    return reply;
}

Reply call(std::int32_t (*function)(const char *, char **), const std::string &request)
{
    // Starts as null, so an export that never sets it yields an empty text instead of a read
    // through a wild pointer.
    char *out = nullptr;
    const std::int32_t code = function(request.c_str(), &out);
    return takeReply(code, out);
}

// Encodes a request record the way the application does and passes the text to the export. A
// record that fails to encode marks the test as failed, yet the call still goes out with an empty
// request, because a function that returns a value cannot use the ASSERT macros.
template <typename Record>
Reply send(std::int32_t (*function)(const char *, char **), const Record &record)
{
    auto text = encodeRecord(record);
    EXPECT_TRUE(text.has_value());
    return call(function, text ? text->reveal() : std::string());
}

// tolm_status takes no request text, so this calls it directly instead of going through call(). A
// non-zero code is recorded as a failure, but the text is still parsed; a text that is not JSON
// throws and so ends the test.
Json statusNow()
{
    char *out = nullptr;
    const std::int32_t code = tolm_status(&out);
    const Reply reply = takeReply(code, out);
    EXPECT_EQ(reply.code, 0);
    return Json::parse(reply.text);
}

// Polls the status until no job runs and returns the last status read.
Json waitUntilIdle(std::chrono::seconds limit = 120s)
{
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Json status = statusNow();
    while (status.at("busy").get<bool>() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        status = statusNow();
    }
    // The loop ends on an idle engine and on a passed deadline alike; this check tells the two
    // apart. The last status is returned in both cases.
    EXPECT_FALSE(status.at("busy").get<bool>()) << "the engine is still busy";
    return status;
}

// The finished record of one job in the status.
Json finishedJob(std::int64_t jobId)
{
    // Waits for the whole engine to be idle, not just for this job, so the record read here is no
    // longer changing and no other job is running when the caller goes on.
    const Json status = waitUntilIdle();
    for (const Json &job : status.at("jobs")) {
        if (job.at("job_id").get<std::int64_t>() == jobId) {
            // Not fatal: a job that ended in another state is still returned, with its full record
            // in the failure text.
            EXPECT_EQ(job.at("state"), "done") << job.dump();
            return job;
        }
    }
    ADD_FAILURE() << "job " << jobId << " is not in the status: " << status.dump();
    // The empty object makes a caller's at("result") throw, so the test stops there instead of
    // decoding a made-up result.
    return Json::object();
}

// Decodes an engine reply or job result into its record. The text after << is evaluated only when
// the check fails, so error() is not read from a record that decoded. After a failure the caller
// gets a default record and its own checks go on from there.
template <typename Record>
Record decoded(const std::string &text)
{
    auto record = decodeRecord<Record>(text);
    EXPECT_TRUE(record.has_value()) << record.error().description() << "\n" << text;
    return record ? *record : Record{};
}

// The engine's error of a failed call: its code, message and reason.
struct Refusal {
    std::int32_t code;
    std::string message;
    std::string reason;
};

// Reads the error envelope of a call that is expected to fail. A successful reply without an
// "error" object throws here, which fails the test. The reason is optional in the envelope and
// becomes an empty string when absent, while the message is required.
Refusal refusal(const Reply &reply)
{
    const Json error = Json::parse(reply.text).at("error");
    return Refusal{reply.code, error.at("message").get<std::string>(), error.value("reason", std::string())};
}

using testing::indexId;
using testing::kImageBytes;
using testing::smallMbox;
using testing::writeFile;

// Gives each test a temporary directory with an engine started on it, and a helper that fills the
// index with a known offline account.
class RestoreImportEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_dataDir);
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // engine that did not start.
        ASSERT_EQ(tolm_init(m_dataDir.c_str(), nullptr), 0) << statusNow().dump();
    }

    // Imports the small mbox into a new offline account and returns the
    // account id once the job has finished.
    std::int64_t importSmallMbox()
    {
        // The import runs as a job: the reply only describes what was started, and the counts come
        // from the job's result. The helper returns after the job is finished, so callers can
        // query the index or start another job at once.
        writeFile(m_mbox, smallMbox());
        // A name without an account id asks for a new account, hence the check on created below.
        // The sinks are given as an explicit empty list, and the result is expected to name none.
        const ImportRequest request{.accountName = "Old mail", .paths = {m_mbox.string()}, .upload = false,
                                    .sinkIds = std::vector<std::int64_t>{}};
        const Reply reply = send(&tolm_import, request);
        EXPECT_EQ(reply.code, 0) << reply.text;
        const auto started = decoded<ImportStarted>(reply.text);
        EXPECT_TRUE(started.created);
        EXPECT_EQ(started.files, 1);
        EXPECT_EQ(started.totalBytes, static_cast<std::int64_t>(fs::file_size(m_mbox)));

        const Json job = finishedJob(started.jobId);
        const auto result = decoded<ImportJobResult>(job.at("result").dump());
        EXPECT_EQ(result.accountId, started.accountId);
        // The small mbox holds two messages. The dry run test further down relies on the same
        // number when it expects two planned messages.
        EXPECT_EQ(result.report.imported, 2) << job.dump();
        EXPECT_EQ(result.report.files.size(), 1u);
        EXPECT_TRUE(result.sinks.empty());
        return started.accountId;
    }

    // Must stay above the two paths: members are initialised in the order of their declaration,
    // and both paths are built from this one.
    test::TempDir m_root{"tolm-bridge-restore"};
    fs::path m_dataDir = m_root / "data";
    fs::path m_mbox = m_root / "old-mail.mbox";
};

// Proves that a request was read by looking at how it fails. The account does not exist, so a
// request that passes the reader is refused by the later look-up with code 4. A key the reader
// rejects would instead give a message that starts with the parameter's name.
TEST_F(RestoreImportEngine, TheStrictReaderAcceptsEveryRequestRecord)
{
    // The file has to exist, so that the import case is not refused because of its path.
    writeFile(m_mbox, smallMbox());
    const std::int64_t unknown = 424242;
    RestoreRequest everyKey{.accountId = unknown, .folderIds = {1}, .includeTrash = true, .includeJunk = true,
                            .month = "2024-03", .toFolder = "Restored", .selection = RestoreRequest::Selection::all,
                            .dryRun = true, .keepFolders = true, .labelNames = RestoreRequest::LabelNames::localized(),
                            .intoAccountId = unknown + 1};
    const ImportRequest importEveryKey{.accountId = unknown, .paths = {m_mbox.string()},
                                       .format = ImportFormat::takeout, .upload = false};
    struct Case {
        const char *name;
        Reply reply;
        const char *parameter; // the reader's refusals start with it
    };
    // The calls are made while this array is being filled, so every reply is in hand before the
    // first check runs.
    const Case cases[] = {
        {"restore, every key", send(&tolm_restore, everyKey), "restore_json"},
        {"restore, no optional key", send(&tolm_restore, RestoreRequest{.accountId = unknown}), "restore_json"},
        {"restore, single messages", send(&tolm_restore, RestoreRequest{.accountId = unknown, .messageIds = {5}}),
         "restore_json"},
        {"import into an account", send(&tolm_import, importEveryKey), "import_json"},
        {"verify", send(&tolm_verify, VerifyRequest{.accountId = unknown, .deep = true}), "verify_json"},
    };
    for (const auto &c : cases) {
        const Refusal refused = refusal(c.reply);
        EXPECT_EQ(refused.code, 4) << c.name << ": " << c.reply.text;
        // rfind with position 0 can match only at the very start, so it returns 0 for a message
        // beginning with the parameter's name and npos otherwise. Not being 0 means the refusal
        // did not come from the reader.
        EXPECT_NE(refused.message.rfind(c.parameter, 0), 0u) << c.name << ": " << refused.message;
    }

    // The same look-up, with a key the engine does not know, is refused by
    // the reader itself: the checks above would see it.
    Json extra = Json::parse(encodeRecord(everyKey)->reveal());
    // The same request was answered with code 4 above, so the code 1 below can only come from this
    // one added key.
    extra["layout"] = "keep_folders";
    const Refusal refused = refusal(call(&tolm_restore, extra.dump()));
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.message.rfind("restore_json: ", 0), 0u) << refused.message;
}

// Covers what the import case above leaves out: an account name in place of an id, the plain
// format, upload switched on and a list of sinks. Just two things are required of the refusal: a
// non-zero code and a message that does not come from the reader.
TEST_F(RestoreImportEngine, ANewAccountImportWithEveryKeyIsRead)
{
    // Nothing at the path: refused after reading, by the import's own checks.
    const ImportRequest request{.accountName = "Nowhere", .paths = {(m_root / "missing.mbox").string()},
                                .format = ImportFormat::plain, .upload = true, .sinkIds = std::vector<std::int64_t>{}};
    const Refusal refused = refusal(send(&tolm_import, request));
    EXPECT_NE(refused.code, 0);
    EXPECT_NE(refused.message.rfind("import_json", 0), 0u) << refused.message;
}

TEST_F(RestoreImportEngine, DiscoveryOfAnMboxDecodes)
{
    writeFile(m_mbox, smallMbox());
    // The nested braces form an object with one key, and Json::array keeps the single path inside
    // a list.
    const Reply reply = call(&tolm_import_discover, Json{{"paths", Json::array({m_mbox.string()})}}.dump());
    ASSERT_EQ(reply.code, 0) << reply.text;
    const auto discovery = decoded<ImportDiscovery>(reply.text);
    ASSERT_EQ(discovery.files.size(), 1u);
    EXPECT_EQ(discovery.files[0].path, m_mbox.string());
    EXPECT_EQ(discovery.files[0].input, 0);
    EXPECT_FALSE(discovery.files[0].folder.empty());
    EXPECT_EQ(discovery.files[0].size, static_cast<std::int64_t>(fs::file_size(m_mbox)));
    // With a single file found, the total has to equal that file's size.
    EXPECT_EQ(discovery.totalBytes, discovery.files[0].size);
    EXPECT_FALSE(discovery.takeout);
}

TEST_F(RestoreImportEngine, ImportedMessageViewDecodesWithAttachmentAndInlineImage)
{
    importSmallMbox();
    // The import result gives counts but no message ids, so the id is looked up in the index by
    // the subject.
    const std::int64_t id = indexId(m_dataDir, "SELECT id FROM messages WHERE subject = 'Quarterly report'");
    char *out = nullptr;
    const std::int32_t code = tolm_message_view(id, &out);
    const Reply reply = takeReply(code, out);
    ASSERT_EQ(reply.code, 0) << reply.text;
    const auto view = decoded<MessageView>(reply.text);
    EXPECT_EQ(view.messageId, id);
    EXPECT_EQ(view.subject, "Quarterly report");
    ASSERT_TRUE(view.html.has_value());
    // The HTML keeps its cid: reference. The inline part checked below carries the same id without
    // the prefix, and that match is what links the image to its place in the text.
    EXPECT_NE(view.html->find("cid:logo@example.org"), std::string::npos);
    // Looked up by name, so the test does not depend on the order of the attachments.
    const auto pdf = std::find_if(view.attachments.begin(), view.attachments.end(),
                                  [](const auto &attachment) { return attachment.name == "report.pdf"; });
    ASSERT_NE(pdf, view.attachments.end()) << reply.text;
    EXPECT_EQ(pdf->contentType, "application/pdf");
    EXPECT_GT(pdf->size, 0);
    // Fatal, because the lines below read element 0.
    ASSERT_EQ(view.inlineParts().size(), 1u) << reply.text;
    EXPECT_EQ(view.inlineParts()[0].cid, "logo@example.org");
    EXPECT_EQ(view.inlineParts()[0].contentType, "image/png");
    EXPECT_EQ(std::string(view.inlineParts()[0].data.begin(), view.inlineParts()[0].data.end()), kImageBytes);
}

TEST_F(RestoreImportEngine, VerificationOfTheImportedAccountDecodes)
{
    const std::int64_t account = importSmallMbox();
    const Reply reply = send(&tolm_verify, VerifyRequest{.accountId = account});
    ASSERT_EQ(reply.code, 0) << reply.text;
    const auto started = decoded<VerifyStarted>(reply.text);
    EXPECT_EQ(started.accountId, account);
    // The first reply only confirms the start; the findings are in the result of the finished job.
    const Json job = finishedJob(started.jobId);
    const auto result = decoded<VerifyResult>(job.at("result").dump());
    EXPECT_EQ(result.accountId, account);
    EXPECT_TRUE(result.consistent) << job.dump();
    EXPECT_EQ(result.discrepancies, 0);
    EXPECT_FALSE(result.aborted);
}

TEST_F(RestoreImportEngine, SearchInputCompilesAndTheAnswerDecodes)
{
    // Each member leaves a trace in the compiled answer. The typed word "report" becomes a prefix
    // term, "  ann \n" is searched as ann and "\tbob " as bob, and the PDF filter ends up in the
    // SQL condition.
    const SearchRequest request{.text = "report", .typing = true, .attachment = AttachmentFilter::pdf,
                                .fromText = "  ann \n", .toText = "\tbob "};
    auto input = encodeRecord(SearchInput(request));
    ASSERT_TRUE(input.has_value());
    const Reply reply = call(&tolm_search_compile, input->reveal());
    ASSERT_EQ(reply.code, 0) << reply.text;
    auto compiled = CompiledSearch::fromJson(reply.text);
    ASSERT_TRUE(compiled.has_value()) << compiled.error().description() << "\n" << reply.text;
    EXPECT_FALSE(compiled->empty);
    EXPECT_TRUE(compiled->canRank()) << reply.text;
    // A condition of just "1" would be true for every row, which would mean that the attachment
    // filter was lost.
    EXPECT_NE(compiled->whereSQL, "1");
    // Every key was read: the PDF filter's bit is the condition's argument;
    // the typed word became a prefix, and the trimmed sender and recipient
    // joined the full-text expression.
    EXPECT_EQ(compiled->args, std::vector<CompiledSearch::Value>{std::int64_t{1}}) << reply.text;
    ASSERT_TRUE(compiled->match.has_value()) << reply.text;
    // The three terms are looked for one by one, so the test does not fix their order or how they
    // are joined. A column name with a colon limits its phrase to that column.
    EXPECT_NE(compiled->match->find("\"report\" *"), std::string::npos) << *compiled->match;
    EXPECT_NE(compiled->match->find("from_addr : \"ann\""), std::string::npos) << *compiled->match;
    EXPECT_NE(compiled->match->find("to_addrs : \"bob\""), std::string::npos) << *compiled->match;
}

TEST_F(RestoreImportEngine, ARestorePlanOfAnOfflineAccountReachesThePlanner)
{
    const std::int64_t account = importSmallMbox();
    // The spaces around the folder name are there on purpose: request() trims them, so the engine
    // receives "Restored".
    RestorePlan plan{.accountID = account, .toFolder = " Restored ", .keepFolders = true,
                     .labelNames = RestoreRequest::LabelNames::localized()};
    // An offline archive has no server of its own: the planner, not the
    // reader, refuses it without an account to restore into.
    const Refusal withoutTarget = refusal(send(&tolm_restore, plan.request(true)));
    // An unknown key is refused with code 1 as well, so the code alone proves little. The reason
    // is what shows that the planner answered.
    EXPECT_EQ(withoutTarget.code, 1);
    EXPECT_EQ(withoutTarget.reason, "offline_account") << withoutTarget.message;

    plan.scope = RestorePlan::Scope::messages({indexId(m_dataDir, "SELECT min(id) FROM messages")});
    // Naming the offline account as its own target changes nothing: the target has no server
    // either, so the reason is the same.
    plan.intoAccountID = account;
    const Refusal intoItself = refusal(send(&tolm_restore, plan.request(true)));
    EXPECT_EQ(intoItself.code, 1);
    EXPECT_EQ(intoItself.reason, "offline_account") << intoItself.message;
}

// A dry run needs a server to check against: the offline archive is checked
// against an account of each real IMAP server of the test peers.
class RestoreImportEngineOnServer : public RestoreImportEngine, public ::testing::WithParamInterface<test::ImapServer>
{
};

// Runs the whole path of a dry run: a mail user on the test server, an account for it in the
// engine, an offline archive as the source, then the plan from the one to the other.
TEST_P(RestoreImportEngineOnServer, DryRunIntoAnImapAccountReportsThePlan)
{
    TOLM_REQUIRE_IMAP_PEER(mail, GetParam());
    TOLM_REQUIRE_PEER_ENV(bus, "TOLM_TEST_DBUS_ADDRESS");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);

    std::random_device random;
    // A random name makes it unlikely to meet a mailbox that an earlier run left on the same
    // server.
    const std::string user = "bridge-restore-" + std::to_string(random());
    const std::string password = "pw" + std::to_string(random()) + std::to_string(random());
    ASSERT_TRUE(test::add_imap_user(mail, user, password));
    const Json account = {{"provider", "imap"}, {"username", user},          {"password", password},
                          {"host", mail.host},  {"port", mail.port}, {"security", "tls"},
                          {"sink_ids", Json::array()}};
    const Reply added = call(&tolm_account_add, account.dump());
    ASSERT_EQ(added.code, 0) << added.text;
    const std::int64_t target = Json::parse(added.text).at("account_id").get<std::int64_t>();

    const std::int64_t offline = importSmallMbox();
    // Named as a person names it (Courier and Cyrus would keep it below INBOX): the
    // plan and the report say the same name.
    const std::string toFolder = "From old mail";
    // No scope is set, so the whole archive is meant. Restoring into another account turns the
    // selection to "all", which the expected report repeats.
    const RestorePlan plan{.accountID = offline, .toFolder = toFolder, .intoAccountID = target};
    const Reply reply = send(&tolm_restore, plan.request(true));
    ASSERT_EQ(reply.code, 0) << reply.text;
    const auto started = decoded<RestoreStarted>(reply.text);
    // The reply names the account restored from, not the one restored into.
    EXPECT_EQ(started.accountId, offline);
    EXPECT_EQ(started.toFolder, toFolder);
    // dryRun is optional here, and an absent value does not equal true, so this also requires the
    // key to be in the reply.
    EXPECT_EQ(started.dryRun, true);

    const Json job = finishedJob(started.jobId);
    const auto report = decoded<RestoreReport>(job.at("result").dump());
    // A dry run counts what it would append and appends nothing; it records
    // no run.
    const std::int64_t folderId = indexId(
        m_dataDir, "SELECT id FROM folders WHERE account_id = " + std::to_string(offline) + " ORDER BY id LIMIT 1");
    // The reports are compared as a whole, so each field not written here must have its default:
    // no run id, no failures, no bytes appended and nothing already present. Both messages count
    // as planned and as appended, because the new mailbox holds neither.
    const RestoreReport expected{
        .dryRun = true,
        .toFolder = toFolder,
        .selection = RestoreRequest::Selection::all,
        .folders = {{.folderId = folderId, .source = "old-mail", .destination = toFolder, .planned = 2,
                     .appended = 2}},
        .layout = "single_folder",
        .destinations = {{.destination = toFolder, .added = 2}},
    };
    EXPECT_EQ(report, expected) << job.dump();
    EXPECT_EQ(report.planned(), 2);
    EXPECT_FALSE(report.keptFolders());
}

// Creates one copy of each test per server. The function supplies the suffix of the test's name,
// which must be unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Servers, RestoreImportEngineOnServer, ::testing::ValuesIn(test::imap_servers_with_cyrus()),
                         [](const auto &info) { return std::string(test::imap_server_name(info.param)); });

} // namespace
} // namespace tolm
