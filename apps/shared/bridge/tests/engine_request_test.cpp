// The command and reply records: their JSON lines on the agent socket, the
// command names, and the reply's result.
#include "bridge/engine_request.h"

#include "bridge/json_io.h"

#include <gtest/gtest.h>

#include <set>

namespace tolm {
namespace {

using Command = EngineRequest::Command;

// Turns a record into its wire text through the JSON encoder. It returns a value, so it can only
// use EXPECT (ASSERT returns void); on a failed encoding the test is marked failed and the empty
// string stands in, so nothing dereferences a missing result.
std::string wire(const auto &record)
{
    auto text = encodeRecord(record);
    EXPECT_TRUE(text.has_value());
    return text ? text->reveal() : std::string();
}

TEST(EngineRequest, CommandNamesAreTheTwentyTwoWireWordsInOrder)
{
    // The position in this list is the numeric value of the enumerator: names[2], run_now, must be
    // static_cast<Command>(2). Reordering either side, or inserting a command in the middle,
    // breaks each pair after that point.
    const char *names[] = {"ping",
                           "status",
                           "run_now",
                           "cancel",
                           "account_add",
                           "account_update",
                           "account_remove",
                           "account_reauth",
                           "oauth_begin",
                           "sink_add",
                           "sink_update",
                           "sink_remove",
                           "restore",
                           "account_delete_backup",
                           "account_sink_delete",
                           "import",
                           "verify",
                           "key_status",
                           "key_create",
                           "key_confirm_recovery",
                           "notifications",
                           "restart"};
    // The bound 22 is written out here and in the loop over the agent's commands below, so a new
    // command needs both loops raised along with the list.
    for (int i = 0; i < 22; ++i) {
        const auto command = static_cast<Command>(i);
        EXPECT_EQ(EngineRequest::wireName(command), names[i]);
        EXPECT_EQ(EngineRequest::commandFromWire(names[i]), command);
    }
    // Ties the last word to its enumerator by name rather than by number.
    EXPECT_EQ(EngineRequest::wireName(Command::restart), "restart");
    // Lookup is an exact match on the whole word: another case, a trailing space, the C++
    // spelling, an empty text and a longer word that starts with a command all give nullopt.
    for (const char *unknown : {"Import", "IMPORT", "import ", "runNow", "", "pingx"})
        EXPECT_EQ(EngineRequest::commandFromWire(unknown), std::nullopt) << unknown;
    // These three commands are the ones the agent answers itself. The loop also checks that the
    // other 19 are false, so a command can't slip into the set unnoticed.
    const std::set<Command> agents = {Command::ping, Command::notifications, Command::restart};
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(EngineRequest::handledByAgent(static_cast<Command>(i)), agents.contains(static_cast<Command>(i)));
}

TEST(EngineRequest, WritesItsKeysInOrderAndLeavesAbsentOnesOut)
{
    // The length is passed because the first byte is zero; read as a C string the array would be
    // empty. The bytes 00 01 fe ff encode to AAH+/w==, which holds both + and /, so the row also
    // pins the standard base64 alphabet and its padding.
    const QByteArray bookmark("\x00\x01\xfe\xff", 4);
    // Absent and empty differ: grants left at nullopt writes no key, while an empty vector writes
    // "grants":[]. The json field travels as a string with its quotes escaped, not as a nested
    // object, and an id is written as it is, even when negative.
    const std::pair<EngineRequest, std::string> cases[] = {
        {EngineRequest(Command::status), R"({"v":1,"cmd":"status"})"},
        {EngineRequest(Command::runNow, 7), R"({"v":1,"cmd":"run_now","id":7})"},
        {EngineRequest(Command::cancel, -1), R"({"v":1,"cmd":"cancel","id":-1})"},
        {EngineRequest(Command::accountUpdate, std::nullopt, SecretText(R"({"account_id":3,"label":"Work"})")),
         R"({"v":1,"cmd":"account_update","json":"{\"account_id\":3,\"label\":\"Work\"}"})"},
        {EngineRequest(Command::sinkAdd, std::nullopt, SecretText("{}"), "/home/ana/Backups", bookmark),
         R"({"v":1,"cmd":"sink_add","json":"{}","path":"/home/ana/Backups","bookmark":"AAH+/w=="})"},
        {EngineRequest(Command::importMbox, std::nullopt, SecretText("{}"), std::nullopt, std::nullopt,
                       std::vector<QByteArray>{"ab", "abcd"}),
         R"({"v":1,"cmd":"import","json":"{}","grants":["YWI=","YWJjZA=="]})"},
        {EngineRequest(Command::importMbox, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       std::vector<QByteArray>{}),
         R"({"v":1,"cmd":"import","grants":[]})"},
        {EngineRequest(Command::accountRemove, 5, SecretText("{}"), "/p", QByteArray("b"), std::vector<QByteArray>{"g"}),
         R"({"v":1,"cmd":"account_remove","id":5,"json":"{}","path":"/p","bookmark":"Yg==","grants":["Zw=="]})"},
    };
    // Compared as text and not as parsed JSON, so a change in key order fails here.
    for (const auto &[request, expected] : cases)
        EXPECT_EQ(wire(request), expected);
}

TEST(EngineRequest, ReadsBackWhatItWrote)
{
    // Values that are easily lost on the way: id 0, which must not be taken for an absent id, an
    // escaped quote inside the json text, a path with spaces, and a 13-byte bookmark with a
    // leading zero byte. The empty grant must come back as an element of its own, so the list
    // still has three entries.
    const EngineRequest requests[] = {
        EngineRequest(Command::status),
        EngineRequest(Command::cancel, 0),
        EngineRequest(Command::sinkAdd, std::nullopt, SecretText(R"({"secret_access_key":"s\"k"})"),
                      "/home/ana/Copias de seguridad", QByteArray("\x00\xff\x10 bookmark\n", 13)),
        EngineRequest(Command::importMbox, std::nullopt, SecretText("{}"), std::nullopt, std::nullopt,
                      std::vector<QByteArray>{QByteArray("\x01", 1), QByteArray(), QByteArray(300, '\xab')}),
    };
    for (const auto &request : requests) {
        const std::string text = wire(request);
        auto read = decodeRecord<EngineRequest>(text);
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(*read, request) << text;
    }
}

TEST(EngineRequest, ReadingAcceptsAnyOrderUnknownKeysAndNulls)
{
    // A null path or json reads the same as a missing key, the unknown key is skipped, and v 2
    // does not stop the decoding.
    auto read = decodeRecord<EngineRequest>(
        R"({"bookmark":"Yg==","cmd":"sink_remove","extra":[1,2],"id":4,"path":null,"json":null,"v":2})");
    ASSERT_TRUE(read.has_value());
    EngineRequest expected(Command::sinkRemove, 4, std::nullopt, std::nullopt, QByteArray("b"));
    expected.v = 2;  // kept as sent; the agent's server judges it
    EXPECT_EQ(*read, expected);
}

TEST(EngineRequest, ReadingRefusesMissingOrUnknownEssentials)
{
    // Each text spoils one thing: a required v or cmd is missing, a command is unknown, a value
    // has the wrong type, or the base64 is bad. Quoted numbers are not converted, and one bad
    // grant refuses the whole request rather than being dropped from the list.
    const char *texts[] = {
        R"({"cmd":"status"})",
        R"({"v":1})",
        R"({"v":1,"cmd":"Import"})",
        R"({"v":1,"cmd":"frobnicate"})",
        R"({"v":1,"cmd":3})",
        R"({"v":"1","cmd":"status"})",
        R"({"v":1,"cmd":"status","id":"7"})",
        R"({"v":1,"cmd":"sink_add","bookmark":"not base64!"})",
        R"({"v":1,"cmd":"import","grants":["YWI=","%%%"]})",
        R"({"v":1,"cmd":"import","grants":"YWI="})",
        R"([1])",
        "",
    };
    for (const char *text : texts) {
        auto read = decodeRecord<EngineRequest>(text);
        ASSERT_FALSE(read.has_value()) << text;
        // Refusal alone is not enough; the error must also report itself as a decoding error.
        EXPECT_TRUE(read.error().isDecode()) << text;
    }
}

TEST(EngineRequest, LogDescriptionNamesOnlyTheCommandAndItsId)
{
    // The id shows whenever it is present, so 0 gives cancel(0), while a request without an id
    // gives the bare command name.
    EXPECT_EQ(EngineRequest(Command::cancel, 0).logDescription(), "cancel(0)");
    EXPECT_EQ(EngineRequest(Command::runNow, 7).logDescription(), "run_now(7)");
    EXPECT_EQ(EngineRequest(Command::status).logDescription(), "status");
    // Fills the json, path, bookmark and grants but no id, so whatever the description took from
    // them would show up after the command name. These hold credentials and private paths, which
    // must stay out of logs.
    const EngineRequest secretive(Command::sinkAdd, std::nullopt, SecretText(R"({"secret_access_key":"hunter2"})"),
                                  "/home/ana/private", QByteArray("bookmark"), std::vector<QByteArray>{"grant"});
    EXPECT_EQ(secretive.logDescription(), "sink_add");
}

TEST(EngineResponse, WritesItsKeysInOrderAndReadsThemBack)
{
    // The last row fills all four fields directly to fix the full order code, message, reason,
    // json, since the rows built by ok and failure fill only some of them.
    const std::pair<EngineResponse, std::string> cases[] = {
        {EngineResponse::ok(std::nullopt), R"({"code":0})"},
        {EngineResponse::ok(SecretText(R"({"job_id":4})")), R"({"code":0,"json":"{\"job_id\":4}"})"},
        {EngineResponse::failure(TolmError(5, "login refused", "login_rejected")),
         R"({"code":5,"message":"login refused","reason":"login_rejected"})"},
        {EngineResponse::failure(TolmError(4, "no job is running", std::nullopt)),
         R"({"code":4,"message":"no job is running"})"},
        {EngineResponse{3, "m", "r", SecretText("{}")}, R"({"code":3,"message":"m","reason":"r","json":"{}"})"},
    };
    // The same text serves both directions: it must be what the encoder writes and must decode to
    // an equal response.
    for (const auto &[response, expected] : cases) {
        EXPECT_EQ(wire(response), expected);
        auto read = decodeRecord<EngineResponse>(expected);
        ASSERT_TRUE(read.has_value()) << expected;
        EXPECT_EQ(*read, response) << expected;
    }
}

TEST(EngineResponse, ReadingNeedsACodeAndIgnoresUnknownKeys)
{
    // Only code is required. The null reason counts as absent, which makes the result equal to a
    // plain ok with the same json.
    auto read = decodeRecord<EngineResponse>(R"({"reason":null,"json":"[]","later":true,"code":0})");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, EngineResponse::ok(SecretText("[]")));
    // 4294967296 is 2 to the 32nd: cut down to 32 bits it would become 0, the success code, so an
    // out-of-range code has to be refused and not wrapped.
    for (const char *text : {R"({"message":"m"})", R"({"code":"0"})", R"({"code":4294967296})"})
        EXPECT_FALSE(decodeRecord<EngineResponse>(text).has_value()) << text;
}

TEST(EngineResponse, GetGivesTheReplyTextOrTheError)
{
    // The expected side holds either a text or an error, so a single comparison checks both
    // outcomes of get().
    struct Case {
        EngineResponse response;
        Result<SecretText> expected;
    };
    // Code 0 gives the json text untouched, without parsing it, or the text null when there is
    // none. Any other code gives an error even if json is present, as with -7, and a missing
    // message becomes "error" followed by the code.
    const Case cases[] = {
        {EngineResponse{0, std::nullopt, std::nullopt, std::nullopt}, SecretText("null")},
        {EngineResponse::ok(SecretText(R"({"ready":true})")), SecretText(R"({"ready":true})")},
        {EngineResponse::ok(SecretText("not json at all")), SecretText("not json at all")},
        {EngineResponse{4, std::nullopt, std::nullopt, std::nullopt},
         std::unexpected(TolmError(4, "error 4", std::nullopt))},
        {EngineResponse{3, "m", "r", std::nullopt}, std::unexpected(TolmError(3, "m", "r"))},
        {EngineResponse{-7, std::nullopt, "r", SecretText("{}")}, std::unexpected(TolmError(-7, "error -7", "r"))},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.response.get(), c.expected) << wire(c.response);
    EXPECT_TRUE(EngineResponse::ok(std::nullopt).isOK());
    EXPECT_FALSE(EngineResponse::failure(TolmError(10, "the agent is not running", std::nullopt)).isOK());
}

} // namespace
} // namespace tolm
