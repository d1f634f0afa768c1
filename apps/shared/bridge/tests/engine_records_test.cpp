// The records against the real engine in this process: every request record
// passes the engine's strict request reader (which refuses unknown keys and
// missing required ones) and every reply the engine writes reads back as
// its record.
#include "bridge/account_records.h"
#include "bridge/deletion_records.h"
#include "bridge/destination_records.h"
#include "bridge/json_io.h"
#include "bridge/key_records.h"

#include "dovecot_user.h"
#include "records_test_support.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

namespace tolm {
namespace {

using testing::callSlot;
using testing::callWith;
using testing::EngineReply;
using testing::RecordsEngine;
using testing::RecordsEngineWithPeers;
using testing::uniqueName;

// Ids that no test creates. The expected messages below spell the numbers out, as in "no account
// 424242" and "no destination 434343", so a change here needs a change there.
constexpr std::int64_t kNoSuchAccount = 424242;
constexpr std::int64_t kNoSuchSink = 434343;

nlohmann::json engineStatus()
{
    auto reply = callSlot(&tolm_status);
    EXPECT_EQ(reply.code, 0);
    // Parsing without exceptions gives a discarded value for bad text instead of throwing in the
    // middle of a test.
    return nlohmann::json::parse(reply.text, nullptr, false);
}

// The message of the last failed call, for the calls that answer only a code.
std::string lastErrorMessage()
{
    // The engine keeps only the last failure, so this has to be read before another failing call
    // replaces it. It is empty when there is none.
    const auto status = engineStatus();
    if (!status.contains("last_error") || !status["last_error"].is_object())
        return {};
    return status["last_error"].value("message", "");
}

// For exports that take one record and answer only a code. A record that does not encode fails the
// test and gives -1, which matches none of the codes expected here, and the engine is then not
// called.
template <typename Record>
std::int32_t updateWith(std::int32_t (*function)(const char *), const Record &record)
{
    auto text = encodeRecord(record);
    EXPECT_TRUE(text.has_value());
    return text ? function(text->c_str()) : -1;
}

// The job record once the job no longer runs; null when it did not end in
// time.
nlohmann::json finishedJob(std::int64_t jobId)
{
    // The steady clock keeps the limit of 60 seconds even if the system time is changed during the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto status = engineStatus();
        for (const auto &job : status.value("jobs", nlohmann::json::array())) {
            // A job without an id falls back to -1 and so does not match the id of a started job.
            // Any state other than "running" counts as ended, failures included, so callers check
            // the result themselves.
            if (job.value("job_id", std::int64_t{-1}) == jobId && job.value("state", "") != "running")
                return job;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Turns into a JSON null. Callers test is_object() before reading the job, which separates a
    // job that took too long from one that ended badly.
    return nullptr;
}

// Decodes a reply that must have succeeded. Its checks do not stop the test: after a failure the
// caller gets a default record, so values needed later, such as an id, are asserted by the caller.
// T must therefore be default constructible.
template <typename T>
T decoded(const EngineReply &reply)
{
    EXPECT_EQ(reply.code, 0) << reply.describe();
    auto record = decodeRecord<T>(reply.text);
    EXPECT_TRUE(record.has_value()) << reply.text << ": " << (record ? "" : record.error().description());
    return record ? std::move(*record) : T{};
}

// --- The strict reader, reached with ids the engine does not know ------------

TEST_F(RecordsEngine, EveryAccountUpdateFormGetsPastTheReaderToTheAccountLookUp)
{
    // Covers each optional part alone and then several together, with each kind of schedule. An
    // empty list of destinations is different from none given: it is written to the record and
    // asks for no destinations, while a missing one leaves them alone.
    const AccountUpdate updates[] = {
        {.accountId = kNoSuchAccount},
        {.accountId = kNoSuchAccount, .enabled = false},
        {.accountId = kNoSuchAccount, .label = "Home"},
        {.accountId = kNoSuchAccount, .scheduleMinutes = 60},
        {.accountId = kNoSuchAccount, .schedule = BackupSchedule::interval(90)},
        {.accountId = kNoSuchAccount, .schedule = BackupSchedule::daily(0)},
        {.accountId = kNoSuchAccount, .schedule = BackupSchedule::weekly(7, 1439)},
        {.accountId = kNoSuchAccount, .schedule = BackupSchedule::monthly(31, 180)},
        {.accountId = kNoSuchAccount, .schedule = BackupSchedule::manual()},
        {.accountId = kNoSuchAccount, .folders = {{1, true}, {2, false}}},
        {.accountId = kNoSuchAccount, .sinkIds = std::vector<std::int64_t>{}},
        {.accountId = kNoSuchAccount,
         .label = "Home",
         .schedule = BackupSchedule::weekly(1, 120),
         .folders = {{1, false}},
         .enabled = true,
         .sinkIds = std::vector<std::int64_t>{1, 2}},
    };
    for (const auto &update : updates) {
        // Code 4 comes from the account look-up, which happens only after the whole record was
        // read. A key or value the reader did not accept would answer 1 instead, as the last call
        // of this test shows.
        EXPECT_EQ(updateWith(&tolm_account_update, update), 4) << testing::written(update) << " → " << lastErrorMessage();
        EXPECT_EQ(lastErrorMessage(), "no account 424242") << testing::written(update);
    }
    // The reader does refuse what it does not know, and says so.
    EXPECT_EQ(tolm_account_update(R"({"account_id":424242,"folders":[],"paused":true})"), 1);
    // The reader starts its refusals with the name of the argument it was reading. The next test
    // uses the same kind of prefix to tell the reader's refusals from later ones.
    EXPECT_TRUE(lastErrorMessage().starts_with("update_json: ")) << lastErrorMessage();
}

TEST_F(RecordsEngine, ReauthSinkUpdateAndDeletionRequestsGetPastTheReader)
{
    const AccountRequest::OAuthFinish finish{"no-such-request", SecretText("msauth.com.dunmarrow.tolm://auth?code=C&state=S")};
    // The calls are made while this table is built, so all of them are done before the loop checks
    // the first one. Each reply therefore keeps its own message; last_error would by then describe
    // only the latest failure.
    const struct {
        const char *name;
        EngineReply reply;
        const char *readerPrefix;
    } cases[] = {
        {"reauth with a password", callWith(&tolm_account_reauth, ReauthRequest::withPassword(kNoSuchAccount, SecretText("pw"))),
         "reauth_json: "},
        {"reauth with Microsoft", callWith(&tolm_account_reauth, ReauthRequest::microsoft(kNoSuchAccount, finish)),
         "reauth_json: "},
        {"delete the backup", callWith(&tolm_account_delete_backup, DeleteBackupRequest{kNoSuchAccount, false}),
         "delete_json: "},
        {"delete the backup everywhere", callWith(&tolm_account_delete_backup, DeleteBackupRequest{kNoSuchAccount, true}),
         "delete_json: "},
        {"delete from a destination",
         callWith(&tolm_account_sink_delete, AccountSinkDeleteRequest{kNoSuchAccount, kNoSuchSink}), "delete_json: "},
        {"test a destination again", callWith(&tolm_sink_update, SinkUpdate{.sinkId = kNoSuchSink, .test = true}),
         "sink_json: "},
        {"change a destination",
         callWith(&tolm_sink_update, SinkUpdate{.sinkId = kNoSuchSink,
                                                .label = "Disk",
                                                .enabled = true,
                                                .test = false,
                                                .accountIds = std::vector<std::int64_t>{}}),
         "sink_json: "},
    };
    for (const auto &c : cases) {
        // Not found: the operation looked the id up, so the reader accepted the text.
        EXPECT_EQ(c.reply.code, 4) << c.name << ": " << c.reply.describe();
        // A second check beside the code: the refusal must not come from the reader, whatever code
        // it has.
        EXPECT_FALSE(c.reply.message().starts_with(c.readerPrefix)) << c.name << ": " << c.reply.describe();
    }
}

TEST_F(RecordsEngine, MicrosoftAccountRequestIsReadAndRefusedOnlyForItsUnknownSignIn)
{
    const auto request = AccountRequest::microsoft(
        "ana@contoso.com", {"no-such-request", SecretText("msauth.com.dunmarrow.tolm://auth?code=C&state=S")}, "Office",
        120, {});
    // forSetup() gives a second form of the same request, and the engine must be able to read
    // both.
    for (const auto &sent : {request, request.forSetup()}) {
        // The pending sign-in is looked up only after the request was read.
        const auto reply = callWith(&tolm_account_add, sent);
        EXPECT_EQ(reply.code, 4) << reply.describe();
        // The reason matters here, since code 4 is also the answer for an unknown account or
        // destination.
        EXPECT_EQ(reply.reason(), "oauth_expired") << reply.describe();
    }
}

TEST_F(RecordsEngine, ImapAndGmailAccountRequestsAreReadAndRefusedOnlyForTheirUnknownDestination)
{
    // Uses the largest possible port, 65535, and the schedule given in minutes, while the Gmail
    // request below uses a schedule record, so both ways of writing it are read.
    const AccountRequest imap{
        .provider = AccountRequest::Provider::imap,
        .username = "ana",
        .password = SecretText("pw"),
        .label = "Work",
        .host = "mail.example.org",
        .port = 65535,
        .security = "starttls",
        .scheduleMinutes = 60,
        .sinkIds = {kNoSuchSink},
    };
    // No host, port or security is given: a Gmail request must be accepted by the reader without
    // them.
    AccountRequest gmail{.provider = AccountRequest::Provider::gmail,
                         .username = "ana@gmail.com",
                         .password = SecretText("abcd efgh ijkl mnop"),
                         .sinkIds = {kNoSuchSink}};
    gmail.schedule = BackupSchedule::monthly(31, 1439);
    for (const auto &sent : {imap, imap.forSetup(), gmail, gmail.forSetup()}) {
        // The destinations are checked first of all, after reading.
        const auto reply = callWith(&tolm_account_add, sent);
        EXPECT_EQ(reply.code, 4) << testing::written(sent) << " → " << reply.describe();
        // No mail server is needed for this, because the unknown destination ends the call before
        // any login. The forSetup() forms get the same refusal, so they still carry the
        // destinations.
        EXPECT_EQ(reply.message(), "no destination 434343") << reply.describe();
    }
}

TEST_F(RecordsEngine, SignInBeginsWithTheBuiltInOrAGivenClient)
{
    ::setenv("TOLM_MS_CLIENT_ID", "11111111-2222-3333-4444-555555555555", 1);
    // The client id was put into the environment just before, and it must show up in the address
    // the user is sent to.
    const auto begun = decoded<OAuthBegun>(callWith(&tolm_oauth_begin, OAuthBeginRequest{.username = "ana@contoso.com"}));
    EXPECT_FALSE(begun.requestId.empty());
    EXPECT_NE(begun.url.find("11111111-2222-3333-4444-555555555555"), std::string::npos) << begun.url;
    EXPECT_EQ(begun.redirectUri, "msauth.com.dunmarrow.tolm://auth");
    // The scheme is the part of the redirect address in front of "://", which an app has to watch
    // for to catch the answer.
    EXPECT_EQ(begun.callbackScheme, "msauth.com.dunmarrow.tolm");

    // A tenant and a client id in the request take the place of the built-in ones, and both must
    // be visible in the address.
    const auto own = decoded<OAuthBegun>(callWith(
        &tolm_oauth_begin,
        OAuthBeginRequest{.username = "ana@contoso.com", .tenant = "contoso.com", .clientId = "own-app-id"}));
    EXPECT_NE(own.url.find("own-app-id"), std::string::npos) << own.url;
    EXPECT_NE(own.url.find("contoso.com"), std::string::npos) << own.url;
    // Each begin opens a sign-in of its own. With a shared id, finishing one could pick up the
    // other.
    EXPECT_NE(own.requestId, begun.requestId);

    // A loopback address on this computer as the redirect.
    const auto loopback = decoded<OAuthBegun>(callWith(
        &tolm_oauth_begin, OAuthBeginRequest{.username = "ana@contoso.com",
                                             .redirectUri = "http://127.0.0.1:54321/tolm/signed-in"}));
    EXPECT_EQ(loopback.redirectUri, "http://127.0.0.1:54321/tolm/signed-in");
    EXPECT_EQ(loopback.callbackScheme, "http");
    // The redirect travels as a query value, so it is percent-encoded: ":" becomes %3A and "/"
    // becomes %2F.
    EXPECT_NE(loopback.url.find("redirect_uri=http%3A%2F%2F127.0.0.1%3A54321%2Ftolm%2Fsigned-in"), std::string::npos)
        << loopback.url;
    // rfind with position 0 looks only at the start of the text. The redirect may be plain http on
    // the loopback address, but the sign-in page itself must still be https.
    EXPECT_EQ(loopback.url.rfind("https://", 0), 0u) << loopback.url;
}

TEST_F(RecordsEngine, KeyStatusOfAFreshEngineReadsAsNoKeys)
{
    const auto status = decoded<EncryptionKeyStatus>(callSlot(&tolm_key_status));
    // The parentheses around the record are needed: without them the preprocessor would split the
    // macro's arguments at the commas inside the braces.
    EXPECT_EQ(status, (EncryptionKeyStatus{std::nullopt, std::nullopt, false}));
}

TEST_F(RecordsEngine, LocalFolderAddAndTestReadAsTheDestination)
{
    const auto folder = m_dir / "backup-disk";
    std::filesystem::create_directories(folder);
    // No prefix is given, so the engine has to choose one, and the reply must say which.
    const SinkRequest request = SinkRequest::Local{.label = "Backup disk", .path = folder.string()};
    const auto added = decoded<SinkAdded>(callWith(&tolm_sink_add, request));
    EXPECT_GT(added.sinkId, 0);
    EXPECT_EQ(added.kind, "local");
    EXPECT_FALSE(added.prefix.empty());
    EXPECT_EQ(added.versioning, "unsupported");
    EXPECT_EQ(added.objectLock, std::nullopt);
    EXPECT_TRUE(added.warnings.empty());

    const auto tested = decoded<SinkAdded>(callWith(&tolm_sink_update, SinkUpdate{.sinkId = added.sinkId, .test = true}));
    // Testing a destination again must describe it just as adding it did, so the whole record is
    // compared, prefix and id included.
    EXPECT_EQ(tested, added);

    // A change without a test answers only the id: not a destination description.
    const auto renamed = callWith(&tolm_sink_update, SinkUpdate{.sinkId = added.sinkId, .label = "Renamed"});
    EXPECT_EQ(renamed.code, 0) << renamed.describe();
    // This is the engine's side of the rule that the client reads a record from an update only
    // after a write test: the short reply would not decode.
    EXPECT_FALSE(decodeRecord<SinkAdded>(renamed.text).has_value()) << renamed.text;

    // The prefix the engine chose, asked for explicitly in another folder.
    const auto other = m_dir / "second-disk";
    std::filesystem::create_directories(other);
    const auto second = decoded<SinkAdded>(callWith(
        &tolm_sink_add, SinkRequest(SinkRequest::Local{.label = "Second", .path = other.string(), .prefix = "mail/"})));
    // A prefix that is asked for comes back unchanged, with its slash, instead of one chosen by
    // the engine.
    EXPECT_EQ(second.prefix, "mail/");
}

// --- With the peers ------------------------------------------------------------

TEST_F(RecordsEngineWithPeers, ImapAccountAddUpdateReauthAndDeletion)
{
    // New names for each run keep the user apart from those that earlier runs left on the same
    // server.
    const std::string user = uniqueName("records");
    const std::string password = uniqueName("pw");
    ASSERT_TRUE(test::add_dovecot_user(m_imapConf, user, password, m_mailRoot));

    const AccountRequest request{
        .provider = AccountRequest::Provider::imap,
        .username = user,
        .password = SecretText(password),
        .label = "Records",
        .host = m_imapHost,
        .port = m_imapPort,
        .security = "tls",
        .scheduleMinutes = 60,
        .sinkIds = {},
    };
    const auto added = decoded<AccountAdded>(callWith(&tolm_account_add, request.forSetup()));
    // Everything below needs this id, so the test stops here if the account was not added.
    ASSERT_GT(added.accountId, 0);
    EXPECT_EQ(added.provider, "imap");
    EXPECT_TRUE(added.warnings.empty());
    // Sorted by name because the order of the folders in the reply is not part of the check. Each
    // name is asserted before it is used, since operator[] would quietly add an empty folder for a
    // missing one.
    std::map<std::string, AccountAdded::Folder> folders;
    for (const auto &folder : added.folders)
        folders[folder.name] = folder;
    ASSERT_TRUE(folders.contains("INBOX")) << testing::written(request);
    EXPECT_EQ(folders["INBOX"].specialUse, std::nullopt);
    EXPECT_TRUE(folders["INBOX"].included);
    ASSERT_TRUE(folders.contains("Junk"));
    EXPECT_EQ(folders["Junk"].specialUse, "junk");
    // Junk is reported but left out of the backup by default, while INBOX is included although it
    // has no special use.
    EXPECT_FALSE(folders["Junk"].included);
    ASSERT_TRUE(folders.contains("Sent"));
    EXPECT_EQ(folders["Sent"].specialUse, "sent");

    // The schedule the user chose follows in an update, with the destinations.
    const AccountUpdate chosen{.accountId = added.accountId,
                               .schedule = BackupSchedule::weekly(3, 120),
                               .folders = {{folders["Sent"].id, false}},
                               .sinkIds = std::vector<std::int64_t>{}};
    EXPECT_EQ(updateWith(&tolm_account_update, chosen), 0) << lastErrorMessage();
    EXPECT_EQ(updateWith(&tolm_account_update, AccountUpdate{.accountId = added.accountId, .enabled = false}), 0)
        << lastErrorMessage();

    // The right password gives 0 and the wrong one below gives 5, so the engine really tries the
    // login before it answers.
    const auto reauth = callWith(&tolm_account_reauth, ReauthRequest::withPassword(added.accountId, SecretText(password)));
    EXPECT_EQ(reauth.code, 0) << reauth.describe();
    const auto wrong = callWith(&tolm_account_reauth, ReauthRequest::withPassword(added.accountId, SecretText("not-it")));
    EXPECT_EQ(wrong.code, 5) << wrong.describe();

    // Deleting the account's files from a destination it is not routed to.
    const auto folder = m_dir / "disk";
    std::filesystem::create_directories(folder);
    const auto sink = decoded<SinkAdded>(
        callWith(&tolm_sink_add, SinkRequest(SinkRequest::Local{.label = "Disk", .path = folder.string()})));
    // The reply only says that a job was started. What was deleted is known once the job has
    // ended, so the id is used to wait for it.
    const auto sinkStarted = decoded<AccountSinkDeleteStarted>(
        callWith(&tolm_account_sink_delete, AccountSinkDeleteRequest{added.accountId, sink.sinkId}));
    EXPECT_EQ(sinkStarted.accountId, added.accountId);
    EXPECT_EQ(sinkStarted.sinkId, sink.sinkId);
    // Waiting also keeps the two deletions apart: the second one is started only after this job is
    // done.
    const auto sinkJob = finishedJob(sinkStarted.jobId);
    ASSERT_TRUE(sinkJob.is_object()) << "the job did not end";
    EXPECT_EQ(sinkJob.value("kind", ""), "delete_from_destination");
    // Each deletion job has its own form of result. This one reports a single destination, while
    // the deletion of the whole backup below gives a report with a list of them.
    auto sinkResult = decodeValue<DeletionReport::Sink>(sinkJob.value("result", nlohmann::json()), "result");
    ASSERT_TRUE(sinkResult.has_value()) << sinkJob.dump() << ": " << sinkResult.error().description();
    EXPECT_EQ(sinkResult->sinkId, sink.sinkId);
    EXPECT_EQ(sinkResult->status, DeletionReport::Sink::Status::ok) << sinkJob.dump();

    // Then the whole backup.
    const auto started = decoded<DeleteBackupStarted>(
        callWith(&tolm_account_delete_backup, DeleteBackupRequest{added.accountId, false}));
    EXPECT_EQ(started.accountId, added.accountId);
    // The request asked to leave the destinations alone, and the reply repeats that choice.
    EXPECT_FALSE(started.fromDestinations);
    const auto job = finishedJob(started.jobId);
    ASSERT_TRUE(job.is_object()) << "the job did not end";
    EXPECT_EQ(job.value("kind", ""), "delete_backup");
    auto report = decodeValue<DeletionReport>(job.value("result", nlohmann::json()), "result");
    ASSERT_TRUE(report.has_value()) << job.dump() << ": " << report.error().description();
    EXPECT_EQ(report->accountId, added.accountId);
    EXPECT_TRUE(report->complete) << job.dump();
    EXPECT_FALSE(report->fromDestinations);
    // The destination "Disk" still exists, but the deletion did not include destinations, so the
    // report must not list any.
    EXPECT_TRUE(report->sinks.empty()) << job.dump();
}

TEST_F(RecordsEngineWithPeers, KeysCreatedConfirmedAndAnEncryptedFolderAdded)
{
    // The "age1" values are public recipients. The secret of the recovery key is in this reply,
    // and the test keeps it because the confirmation below has to present it again.
    const auto created = decoded<EncryptionKeysCreated>(callSlot(&tolm_key_create));
    EXPECT_TRUE(created.device.starts_with("age1")) << created.device;
    EXPECT_TRUE(created.recovery.starts_with("age1")) << created.recovery;
    EXPECT_FALSE(created.recoverySecret.empty());
    EXPECT_FALSE(created.confirmed);

    const auto before = decoded<EncryptionKeyStatus>(callSlot(&tolm_key_status));
    // Both keys must be there before the lines below look inside them.
    ASSERT_TRUE(before.device && before.recovery);
    EXPECT_EQ(before.device->recipient, created.device);
    EXPECT_EQ(before.recovery->recipient, created.recovery);
    EXPECT_TRUE(before.device->createdAt.has_value());
    EXPECT_EQ(before.recovery->confirmedAt, std::nullopt);
    // Both keys exist, yet the engine is not ready: that also needs the confirmation of the
    // recovery key, whose time is still empty.
    EXPECT_FALSE(before.ready);

    // Encrypted destinations wait for the confirmed recovery key.
    const auto folder = m_dir / "sealed";
    std::filesystem::create_directories(folder);
    // The same request is sent twice, once before and once after the confirmation, so nothing but
    // the confirmation can explain the different answers.
    const SinkRequest sealed = SinkRequest(SinkRequest::Local{.label = "Sealed", .path = folder.string()}).withEncrypt(true);
    const auto early = callWith(&tolm_sink_add, sealed);
    EXPECT_EQ(early.code, 1) << early.describe();
    // Code 1 is also the answer to a record that cannot be read, so the reason is what shows that
    // the missing confirmation was the cause.
    EXPECT_EQ(early.reason(), "recovery_unconfirmed") << early.describe();

    // Written by hand with the single key "recovery", the same record that the typed client sends
    // when it confirms.
    const nlohmann::json confirm = {{"recovery", created.recoverySecret.reveal()}};
    char *out = nullptr;
    // The text made by dump() is a temporary that lives until the end of this statement, which is
    // long enough for the call. Keeping its c_str() for later use would leave a dangling pointer.
    const std::int32_t code = tolm_key_confirm_recovery(confirm.dump().c_str(), &out);
    const auto confirmed = testing::taken(code, out);
    // The confirmation answers with the new key status, so no second call is needed to see that
    // the engine is ready.
    const auto after = decoded<EncryptionKeyStatus>(confirmed);
    EXPECT_TRUE(after.ready);
    ASSERT_TRUE(after.recovery.has_value());
    EXPECT_TRUE(after.recovery->confirmedAt.has_value());

    const auto added = decoded<SinkAdded>(callWith(&tolm_sink_add, sealed));
    EXPECT_EQ(added.kind, "local");
    EXPECT_EQ(added.versioning, "unsupported");

    // A prefix of its own lets this destination share one bucket with other tests and earlier
    // runs.
    const SinkRequest bucket = SinkRequest::S3{
        .label = "Sealed bucket",
        .endpoint = m_s3Endpoint,
        .region = m_s3Region,
        .bucket = m_s3Bucket,
        .accessKeyId = m_s3Access,
        .secretAccessKey = SecretText(m_s3Secret),
        .prefix = uniqueName("records-sealed") + "/",
    };
    const auto sealedBucket = decoded<SinkAdded>(callWith(&tolm_sink_add, bucket.withEncrypt(true)));
    EXPECT_EQ(sealedBucket.kind, "s3");
}

TEST_F(RecordsEngineWithPeers, S3BucketAddAndTestReadAsTheDestination)
{
    const std::string prefix = uniqueName("records") + "/";
    const SinkRequest request = SinkRequest::S3{
        .label = "Bucket",
        .endpoint = m_s3Endpoint,
        .region = m_s3Region,
        .bucket = m_s3Bucket,
        .accessKeyId = m_s3Access,
        .secretAccessKey = SecretText(m_s3Secret),
        .prefix = prefix,
    };
    const auto added = decoded<SinkAdded>(callWith(&tolm_sink_add, request.withEncrypt(false)));
    EXPECT_GT(added.sinkId, 0);
    EXPECT_EQ(added.kind, "s3");
    // The prefix must come back exactly as it was sent, because it decides where in the bucket the
    // files go.
    EXPECT_EQ(added.prefix, prefix);
    // What this says depends on how the bucket is set up, so the test asks only that something is
    // reported.
    EXPECT_FALSE(added.versioning.empty());
    EXPECT_EQ(added.objectLock, std::nullopt);

    const auto tested = decoded<SinkAdded>(callWith(&tolm_sink_update, SinkUpdate{.sinkId = added.sinkId, .test = true}));
    // Only the fields that must stay the same are compared here, unlike for the local folder,
    // where the whole record is.
    EXPECT_EQ(tested.sinkId, added.sinkId);
    EXPECT_EQ(tested.prefix, prefix);
    EXPECT_EQ(tested.objectLock, std::nullopt);

    // A preset with the provider's account id is read; the engine refuses the
    // preset name, not the keys.
    const SinkRequest preset = SinkRequest::S3{
        .label = "Preset",
        .preset = "no-such-preset",
        .bucket = m_s3Bucket,
        .accountId = "0123abcd",
        .accessKeyId = m_s3Access,
        .secretAccessKey = SecretText(m_s3Secret),
        .prefix = prefix + "preset/",
    };
    const auto refused = callWith(&tolm_sink_add, preset);
    EXPECT_EQ(refused.code, 1) << refused.describe();
    // The message has no "sink_json: " in front, so the record was read in full and the refusal
    // came from the later look at the preset's name.
    EXPECT_EQ(refused.message(), "invalid configuration: unknown preset") << refused.describe();
}

} // namespace
} // namespace tolm
