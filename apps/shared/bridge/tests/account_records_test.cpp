// The account records: the exact keys each request writes, and reading the
// account and sign-in replies.
#include "bridge/account_records.h"
#include "bridge/json_io.h"

#include "records_test_support.h"

#include <gtest/gtest.h>

namespace tolm {
namespace {

using testing::written;

// Pins the JSON the account requests produce and the records decoded from account and sign-in
// replies. Small builders supply sample requests, which the write cases vary and compare as whole
// strings, so a changed key, a changed order or a stray null shows up as a failure. The reading
// tests go the other way: they decode literal replies and compare either the full record or the
// exact error text. Between them stand checks of isEmpty and of equality, where an absent list and
// an empty one must stay distinct.
AccountRequest::OAuthFinish finish()
{
    return {"req-1", SecretText("msauth.com.dunmarrow.tolm://auth?code=C0DE&state=S")};
}

// Sets every field the IMAP cases expect, and returns a fresh value each time, so a test can alter
// its copy without touching the other cases.
AccountRequest imapRequest()
{
    return AccountRequest{
        .provider = AccountRequest::Provider::imap,
        .username = "ana",
        .password = SecretText("pw"),
        .label = "Work",
        .host = "mail.example.org",
        .port = 993,
        .security = "tls",
        .scheduleMinutes = 60,
        .sinkIds = {3, 4},
    };
}

// The JSON form of finish(); the two must be changed together. It is a pointer rather than a
// literal, so the cases below join it through std::string instead of by placing literals side by
// side.
constexpr const char *kFinishJson = R"({"request_id":"req-1","redirect":"msauth.com.dunmarrow.tolm://auth?code=C0DE&state=S"})";

struct WriteCase {
    // Printed when the case fails, to tell which row of the table it was.
    const char *name;
    std::string text;
    std::string json;
};

TEST(AccountRecords, RequestsWriteExactlyTheirKeysInOrder)
{
    // Two kinds of emptiness are checked at once: the emptied sink list is still written as
    // "sink_ids":[], while the reset interval leaves no "schedule_minutes" key at all.
    AccountRequest largestPort = imapRequest();
    // 65535 is the highest number a TCP port can have, so it must come through unchanged.
    largestPort.port = 65535;
    largestPort.sinkIds = {};
    largestPort.scheduleMinutes.reset();

    // Host, port, security and label stay unset, and the expected text has no keys for them.
    AccountRequest gmail{.provider = AccountRequest::Provider::gmail,
                         .username = "ana@gmail.com",
                         .password = SecretText("abcd efgh"),
                         .sinkIds = {}};
    // A schedule is written as an object under "schedule", apart from the plain "schedule_minutes"
    // number: weekly(1, 120) becomes kind "weekly", weekday 1, time 120.
    gmail.schedule = BackupSchedule::weekly(1, 120);

    // Each row pairs the written text with the full expected text. The setup rows show forSetup()
    // replacing the interval with a manual schedule while label and sinks stay: 60 minutes
    // disappears and "schedule":{"kind":"manual"} takes its place. In the update rows "folders" is
    // written even when empty, whereas "sink_ids" and "enabled" appear only once set, so an empty
    // sink list and a false flag both reach the engine as real changes.
    const WriteCase cases[] = {
        {"imap with every field", written(imapRequest()),
         R"({"provider":"imap","username":"ana","password":"pw","label":"Work","host":"mail.example.org","port":993,)"
         R"("security":"tls","schedule_minutes":60,"sink_ids":[3,4]})"},
        {"largest port, no destinations", written(largestPort),
         R"({"provider":"imap","username":"ana","password":"pw","label":"Work","host":"mail.example.org",)"
         R"("port":65535,"security":"tls","sink_ids":[]})"},
        {"gmail with a schedule", written(gmail),
         R"({"provider":"gmail","username":"ana@gmail.com","password":"abcd efgh",)"
         R"("schedule":{"kind":"weekly","weekday":1,"time":120},"sink_ids":[]})"},
        {"microsoft with label and interval",
         written(AccountRequest::microsoft("ana@contoso.com", finish(), "Office", 120, {5})),
         std::string(R"({"provider":"microsoft","username":"ana@contoso.com","oauth":)") + kFinishJson +
             R"(,"label":"Office","schedule_minutes":120,"sink_ids":[5]})"},
        {"microsoft without label or interval",
         written(AccountRequest::microsoft("ana@contoso.com", finish(), std::nullopt, std::nullopt, {})),
         std::string(R"({"provider":"microsoft","username":"ana@contoso.com","oauth":)") + kFinishJson +
             R"(,"sink_ids":[]})"},
        {"imap for setup", written(imapRequest().forSetup()),
         R"({"provider":"imap","username":"ana","password":"pw","label":"Work","host":"mail.example.org","port":993,)"
         R"("security":"tls","schedule":{"kind":"manual"},"sink_ids":[3,4]})"},
        {"microsoft for setup",
         written(AccountRequest::microsoft("ana@contoso.com", finish(), "Office", 120, {5}).forSetup()),
         std::string(R"({"provider":"microsoft","username":"ana@contoso.com","oauth":)") + kFinishJson +
             R"(,"label":"Office","schedule":{"kind":"manual"},"sink_ids":[5]})"},
        {"update: only the account", written(AccountUpdate{.accountId = 7}), R"({"account_id":7,"folders":[]})"},
        {"update: switched off", written(AccountUpdate{.accountId = 7, .enabled = false}),
         R"({"account_id":7,"folders":[],"enabled":false})"},
        {"update: no destinations", written(AccountUpdate{.accountId = 7, .sinkIds = std::vector<std::int64_t>{}}),
         R"({"account_id":7,"folders":[],"sink_ids":[]})"},
        {"update: every field",
         written(AccountUpdate{.accountId = 7,
                               .label = "Home",
                               .scheduleMinutes = 90,
                               .schedule = BackupSchedule::daily(180),
                               .folders = {{1, true}, {2, false}},
                               .enabled = true,
                               .sinkIds = std::vector<std::int64_t>{8, 9}}),
         R"({"account_id":7,"label":"Home","schedule_minutes":90,"schedule":{"kind":"daily","time":180},)"
         R"("folders":[{"id":1,"included":true},{"id":2,"included":false}],"enabled":true,"sink_ids":[8,9]})"},
        {"reauth with a password", written(ReauthRequest::withPassword(7, SecretText("new"))),
         R"({"account_id":7,"password":"new"})"},
        {"reauth with Microsoft", written(ReauthRequest::microsoft(7, finish())),
         std::string(R"({"account_id":7,"oauth":)") + kFinishJson + "}"},
        {"sign-in: address only", written(OAuthBeginRequest{.username = "ana@contoso.com"}),
         R"({"username":"ana@contoso.com"})"},
        {"sign-in: tenant and client",
         written(OAuthBeginRequest{.username = "ana@contoso.com", .tenant = "contoso.com", .clientId = "app-1"}),
         R"({"username":"ana@contoso.com","tenant":"contoso.com","client_id":"app-1"})"},
        {"sign-in: loopback redirect",
         written(OAuthBeginRequest{.username = "ana@contoso.com", .redirectUri = "http://127.0.0.1:5000/cb"}),
         R"({"username":"ana@contoso.com","redirect_uri":"http://127.0.0.1:5000/cb"})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text, c.json) << c.name;
}

// The account id only says which account is meant and doesn't count as a change. Values that look
// empty do count once set: a label of "", enabled as false, or a sink list with no entries.
TEST(AccountRecords, UpdateIsEmptyOnlyWhenItChangesNothing)
{
    EXPECT_TRUE(AccountUpdate{.accountId = 7}.isEmpty());
    // Each entry sets exactly one field beyond the id, so a field that isEmpty() overlooked would
    // fail on its own.
    const AccountUpdate changes[] = {
        {.accountId = 7, .label = ""},
        {.accountId = 7, .scheduleMinutes = 60},
        {.accountId = 7, .schedule = BackupSchedule::manual()},
        {.accountId = 7, .folders = {{1, false}}},
        {.accountId = 7, .enabled = false},
        {.accountId = 7, .sinkIds = std::vector<std::int64_t>{}},
    };
    // The written JSON is added to the message to show which update was wrongly taken for empty.
    for (const auto &update : changes)
        EXPECT_FALSE(update.isEmpty()) << written(update);
}

// Also covers the order of folders and the password text, both of which take part in equality.
TEST(AccountRecords, EqualityTellsAnAbsentListFromAnEmptyOne)
{
    EXPECT_EQ(AccountUpdate{.accountId = 7}, AccountUpdate{.accountId = 7});
    // The extra parentheses are needed because the preprocessor splits macro arguments at commas
    // inside braces; the first operand has no such comma and does without.
    EXPECT_NE(AccountUpdate{.accountId = 7}, (AccountUpdate{.accountId = 7, .sinkIds = std::vector<std::int64_t>{}}));
    // The same two folders in another order make a different update.
    EXPECT_NE((AccountUpdate{.accountId = 7, .folders = {{1, true}, {2, true}}}),
              (AccountUpdate{.accountId = 7, .folders = {{2, true}, {1, true}}}));
    EXPECT_NE(ReauthRequest::withPassword(7, SecretText("a")), ReauthRequest::withPassword(7, SecretText("b")));
}

// The reply mixes the forms "special_use" can take: null in the first folder and left out in the
// third both read as nothing, "junk" in the second is kept as text. The unknown keys "extra" and
// "future" sit at both levels to show that neither disturbs the reading.
TEST(AccountRecords, AddedReplyReadsFoldersAndWarnings)
{
    auto added = decodeRecord<AccountAdded>(
        R"({"account_id":12,"provider":"imap","folders":[)"
        R"({"id":1,"name":"INBOX","special_use":null,"included":true},)"
        R"({"id":2,"name":"Junk","special_use":"junk","included":false},)"
        R"({"id":3,"name":"Work","included":true,"extra":1}],"warnings":["note"],"future":{"a":1}})");
    // Stops the test here on failure, since the record is dereferenced below; the error is only
    // asked for when there is one.
    ASSERT_TRUE(added.has_value()) << added.error().description();
    const AccountAdded expected{
        .accountId = 12,
        .provider = "imap",
        .folders = {{1, "INBOX", std::nullopt, true}, {2, "Junk", "junk", false}, {3, "Work", std::nullopt, true}},
        .warnings = {"note"},
    };
    EXPECT_EQ(*added, expected);
}

TEST(AccountRecords, AddedReplyWithoutARequiredKeyOrWithAWrongTypeFails)
{
    // Each reply has a single fault, so the expected text names one place. Inside lists the path
    // carries the index, as in "folders[0].id". A null "account_id" is reported as missing, just
    // like an absent one, because the key is required.
    const struct {
        const char *json;
        const char *error;
    } cases[] = {
        {R"({"account_id":1,"provider":"imap","folders":[]})", "warnings: missing"},
        {R"({"account_id":1,"provider":"imap","warnings":[]})", "folders: missing"},
        {R"({"provider":"imap","folders":[],"warnings":[]})", "account_id: missing"},
        {R"({"account_id":1,"folders":[],"warnings":[]})", "provider: missing"},
        {R"({"account_id":1,"provider":"imap","folders":[{"id":"1","name":"INBOX","included":true}],"warnings":[]})",
         "folders[0].id: expected an integer"},
        {R"({"account_id":1,"provider":"imap","folders":[{"id":1,"name":"INBOX"}],"warnings":[]})",
         "folders[0].included: missing"},
        {R"({"account_id":1,"provider":"imap","folders":[{"id":1,"name":"X","special_use":4,"included":true}],"warnings":[]})",
         "folders[0].special_use: expected text"},
        {R"({"account_id":1,"provider":"imap","folders":[],"warnings":[1]})", "warnings[0]: expected text"},
        {R"({"account_id":null,"provider":"imap","folders":[],"warnings":[]})", "account_id: missing"},
    };
    for (const auto &c : cases) {
        auto added = decodeRecord<AccountAdded>(c.json);
        // An assertion that ends the test, because error() may be read only when decoding failed.
        ASSERT_FALSE(added.has_value()) << c.json;
        // The whole description is compared, so both the common prefix and the path with its
        // reason are fixed by this test.
        EXPECT_EQ(added.error().description(), std::string("unreadable engine reply: ") + c.error) << c.json;
    }
}

// "expires_in" is the extra key: it is in the reply but has no counterpart in the expected record.
TEST(AccountRecords, BegunReplyIgnoresExtraKeysAndNeedsAllFour)
{
    auto begun = decodeRecord<OAuthBegun>(
        R"({"request_id":"r1","url":"https://login.example/authorize?x=1","redirect_uri":"msauth.com.dunmarrow.tolm://auth",)"
        R"("callback_scheme":"msauth.com.dunmarrow.tolm","expires_in":600})");
    ASSERT_TRUE(begun.has_value()) << begun.error().description();
    EXPECT_EQ(*begun, (OAuthBegun{"r1", "https://login.example/authorize?x=1", "msauth.com.dunmarrow.tolm://auth",
                                  "msauth.com.dunmarrow.tolm"}));

    // Only "callback_scheme" is left out, so the error must name that key.
    auto missing = decodeRecord<OAuthBegun>(R"({"request_id":"r1","url":"u","redirect_uri":"r"})");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().description(), "unreadable engine reply: callback_scheme: missing");
}

} // namespace
} // namespace tolm
