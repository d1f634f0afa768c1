// The engine call frame: replies copied and freed once, error envelopes and
// the last error turned into TolmError, the pool running calls side by side,
// and two threads failing at once against the real engine.
#include "bridge/tolm_core.h"

#include "engine_start.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

namespace tolm {
namespace {

// Every pointer handed to the counting free function, in order.
std::mutex freedMutex;
std::vector<char *> freedPointers;

// Records the pointer and releases nothing, so the text a test hands out must be owned by
// something else, such as the std::string buffers below. A null pointer is recorded as well, which
// makes a free call on an empty slot visible.
void countingFree(char *text)
{
    std::lock_guard lock(freedMutex);
    freedPointers.push_back(text);
}

// Returns the recorded pointers and leaves an empty list behind in one step under the lock. A test
// that calls it before a case drops leftovers; the call after the case then sees that case's frees
// alone.
std::vector<char *> takeFreed()
{
    std::lock_guard lock(freedMutex);
    return std::exchange(freedPointers, {});
}

// Without a third argument the error has no reason at all, which TolmError's equality keeps apart
// from an empty reason.
TolmError failure(std::int32_t code, std::string message, std::optional<std::string> reason = std::nullopt)
{
    return TolmError(code, std::move(message), std::move(reason));
}

// One scripted export call and the result it must give. The status and the reply vary
// independently, so a case can pair a failing status with an unreadable reply or with an envelope
// that names another code.
struct CallOutCase {
    const char *name;
    std::int32_t status;
    std::optional<std::string> reply;  // absent: the export writes no reply
    Result<SecretText> expected;
};

TEST(TolmCoreCallOut, ReturnsTheReplyOrTheErrorAndFreesTheStringOnce)
{
    const std::string envelope4 = R"({"error":{"code":4,"message":"account 9 not found"}})";
    // The failing cases fall into two groups. A readable envelope supplies message and reason
    // while the status supplies the code: status 7 with an envelope of code 4 gives code 7 and
    // "account 9 not found". A reply that lacks the error object, its code or its message gives
    // the bare "error <status>".
    const CallOutCase cases[] = {
        {"reply", 0, R"({"sink_id":3})", SecretText(R"({"sink_id":3})")},
        {"no reply", 0, std::nullopt, SecretText()},
        {"envelope", 4, envelope4, std::unexpected(failure(4, "account 9 not found"))},
        {"envelope with reason", 5, R"({"error":{"code":5,"message":"M","reason":"login_rejected"}})",
         std::unexpected(failure(5, "M", "login_rejected"))},
        {"null reason", 5, R"({"error":{"code":5,"message":"M","reason":null}})", std::unexpected(failure(5, "M"))},
        {"envelope code differs from the status", 7, envelope4, std::unexpected(failure(7, "account 9 not found"))},
        {"negative status with envelope", -3, envelope4, std::unexpected(failure(-3, "account 9 not found"))},
        {"negative status without envelope", -3, "", std::unexpected(failure(-3, "error -3"))},
        {"empty reply", 4, "", std::unexpected(failure(4, "error 4"))},
        {"failure without reply", 4, std::nullopt, std::unexpected(failure(4, "error 4"))},
        {"not JSON", 4, "engine exploded", std::unexpected(failure(4, "error 4"))},
        {"object without error", 4, R"({"message":"M"})", std::unexpected(failure(4, "error 4"))},
        {"error without code", 4, R"({"error":{"message":"M"}})", std::unexpected(failure(4, "error 4"))},
        {"error without message", 4, R"({"error":{"code":4}})", std::unexpected(failure(4, "error 4"))},
        {"error that is not an object", 4, R"({"error":"M"})", std::unexpected(failure(4, "error 4"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string buffer = c.reply.value_or("");
        // An absent reply leaves the slot null, while an empty reply hands out a pointer to a lone
        // terminator. Both read as empty text, but the recorded free tells them apart.
        char *handedOut = c.reply ? buffer.data() : nullptr;
        takeFreed();
        auto result = TolmCore::callOut(
            [&](char **reply) {
                EXPECT_EQ(*reply, nullptr);  // the slot starts empty
                *reply = handedOut;
                return c.status;
            },
            countingFree);
        EXPECT_EQ(result, c.expected);
        // The braces build a list of one element even when handedOut is null, so the cases without
        // a reply require exactly one free call with a null pointer.
        EXPECT_EQ(takeFreed(), std::vector<char *>{handedOut});
    }
}

TEST(TolmCoreCallOut, CallOutStringReplacesInvalidUtf8)
{
    // In the second case C3 announces one continuation byte, but "(" (0x28) is below 0x80. Only C3
    // is replaced, and "(" is read again as a character of its own and survives.
    const std::pair<std::string, std::string> cases[] = {
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"a\xC3(b", "a\xEF\xBF\xBD(b"},
        {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong: each byte on its own
        {"x\xF0\x9F\x98", "x\xEF\xBF\xBD"},                        // cut short: one replacement
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xFF", "\xEF\xBF\xBD"},
    };
    for (const auto &[reply, expected] : cases) {
        std::string buffer = reply;
        auto text = TolmCore::callOutString(
            [&](char **out) {
                *out = buffer.data();
                return 0;
            },
            countingFree);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(text->reveal(), expected);
        // The repair works on the bridge's copy, so the engine's string must still be freed once,
        // whether or not the text had to be repaired.
        EXPECT_EQ(takeFreed().size(), 1u);
    }
}

// A scripted tolm_status: writes `reply` (if any) and returns `status`.
TolmCore::ExportCall statusExport(std::int32_t status, std::optional<std::string> reply, int *calls = nullptr)
{
    // The lambda owns its copy of the reply, so it can outlive the arguments. The calls pointer is
    // only borrowed: the counter behind it must live as long as the export is used.
    return [status, reply = std::move(reply), calls](char **out) {
        if (calls)
            ++*calls;
        if (reply) {
            // A pointer the engine never handed out: tolm_free_string ignores it.
            static thread_local std::string held;
            // The static keeps the bytes alive after the lambda returns, until the next call on
            // the same thread overwrites them. That is long enough because callOut copies the
            // reply before it returns.
            held = *reply;
            *out = held.data();
        }
        return status;
    };
}

// Splices lastError into the JSON unquoted, so the argument must itself be JSON: "null" gives a
// null field and an object's text gives a nested object.
std::string statusWithLastError(const std::string &lastError)
{
    return R"({"initialized":true,"version":"1","sqlite_version":"3","busy":false,"jobs":[],"last_error":)" +
           lastError + "}";
}

struct CheckCase {
    const char *name;
    std::int32_t statusCode;
    std::optional<std::string> statusReply;
    Done expected;
};

TEST(TolmCoreCheck, TakesTheLastErrorOnlyWhenItIsTheFailedCallsOwn)
{
    const std::string own = R"({"function":"tolm_account_update","code":7,"message":"M","reason":"R"})";
    // The failed call is fixed as tolm_account_update with status 7. Function and code must both
    // match before message and reason are taken; a failing or unreadable status reply must not
    // replace the original failure, so code 12 never shows up in an expected value.
    const CheckCase cases[] = {
        {"own last error", 0, statusWithLastError(own), std::unexpected(failure(7, "M", "R"))},
        {"own last error without reason", 0,
         statusWithLastError(R"({"function":"tolm_account_update","code":7,"message":"M"})"),
         std::unexpected(failure(7, "M"))},
        {"another function's last error", 0,
         statusWithLastError(R"({"function":"tolm_account_add","code":7,"message":"M","reason":"R"})"),
         std::unexpected(failure(7, "error 7"))},
        {"same function, another code", 0,
         statusWithLastError(R"({"function":"tolm_account_update","code":1,"message":"M"})"),
         std::unexpected(failure(7, "error 7"))},
        {"no last error", 0, statusWithLastError("null"), std::unexpected(failure(7, "error 7"))},
        {"last error without a message", 0, statusWithLastError(R"({"function":"tolm_account_update","code":7})"),
         std::unexpected(failure(7, "error 7"))},
        {"status unreadable", 0, "not json", std::unexpected(failure(7, "error 7"))},
        {"status export fails", 12, R"({"error":{"code":12,"message":"status failed"}})",
         std::unexpected(failure(7, "error 7"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TolmCore::check(7, "tolm_account_update", statusExport(c.statusCode, c.statusReply)), c.expected);
    }
}

TEST(TolmCoreCheck, SuccessReadsNoStatus)
{
    // The counter proves that a zero status returns before the status export runs, so a successful
    // call costs no second engine call.
    int calls = 0;
    EXPECT_TRUE(TolmCore::check(0, "tolm_account_update", statusExport(0, statusWithLastError("null"), &calls)));
    EXPECT_EQ(calls, 0);
}

TEST(TolmCoreCheck, NegativeStatusIsCarriedThrough)
{
    EXPECT_EQ(TolmCore::check(-2, "tolm_cancel", statusExport(0, statusWithLastError("null"))),
              Done(std::unexpected(failure(-2, "error -2"))));
}

TEST(TolmCoreStatus, StatusNowReadsTheLastError)
{
    // The unknown key "extra" must not make the record unreadable.
    auto snapshot = TolmCore::statusNow(statusExport(
        0, statusWithLastError(R"({"function":"tolm_sink_add","code":9,"message":"M","reason":"R","extra":1})")));
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->lastError, (EngineStatus::LastError{"tolm_sink_add", 9, "M", "R"}));
}

std::string threadName()
{
    // Linux limits a thread name to 16 bytes with its terminator, so this buffer holds any name.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(TolmCorePool, RunsWorkItemsSideBySideOnItsOwnNamedThreads)
{
    EXPECT_NE(&TolmCore::pool(), QThreadPool::globalInstance());
    EXPECT_GE(TolmCore::pool().maxThreadCount(), 16);

    // Each item waits for the other to have started: both finish only when
    // neither waits for the other to end.
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    auto item = [&] {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        // Waiting releases the mutex, which lets the second item in. On a pool that ran items one
        // after the other, the first would time out with started at 1 and report false; the time
        // limit turns that into a failed expectation instead of a hang.
        const bool otherStarted = changed.wait_for(lock, std::chrono::seconds(10), [&] { return started == 2; });
        return std::make_pair(otherStarted, threadName());
    };
    auto first = TolmCore::offThread(item);
    auto second = TolmCore::offThread(item);
    // result() blocks until the item has returned. Both results must be collected before the test
    // ends, since the items refer to its mutex, condition variable and counter.
    for (auto *future : {&first, &second}) {
        const auto [otherStarted, name] = future->result();
        EXPECT_TRUE(otherStarted);
        EXPECT_EQ(name, "tolm-core");
    }
}

TEST(TolmCorePool, OffThreadHandsBackAFailure)
{
    auto future = TolmCore::offThread([]() -> Done { return std::unexpected(failure(3, "busy")); });
    const Done done = future.result();
    EXPECT_EQ(done, Done(std::unexpected(failure(3, "busy"))));
}

// The real engine keeps one last error per process. Three threads fail
// three status-only exports over and over; the error each one reports must
// be its own call's (or the bare "error N"), never another thread's.
TEST(TolmCoreEngine, ConcurrentFailuresNeverReportEachOthersReasons)
{
    // A fatal assertion inside startEngine returns only from that helper; the macro stops this
    // test too.
    ASSERT_NO_FATAL_FAILURE(test::startEngine());
    const std::function<Done()> calls[] = {
        [] { return TolmCore::check(tolm_account_update("{not json"), "tolm_account_update"); },
        [] { return TolmCore::check(tolm_sink_remove(999), "tolm_sink_remove"); },
        [] { return TolmCore::check(tolm_cancel(0), "tolm_cancel"); },
    };

    // Alone, each call reports the engine's own message, and the three differ.
    std::vector<TolmError> own;
    for (const auto &call : calls) {
        const Done done = call();
        ASSERT_FALSE(done.has_value());
        // A null engine() would mean that the failure is not an engine error, and the next line
        // dereferences it.
        ASSERT_NE(done.error().engine(), nullptr);
        own.push_back(*done.error().engine());
        // A message that differs from the bare text proves that the engine's last error was read.
        ASSERT_NE(own.back().message(), "error " + std::to_string(own.back().rawCode()));
    }
    // With two equal messages, one thread could report another's error and the comparison below
    // might not notice.
    ASSERT_EQ(std::set<std::string>({own[0].message(), own[1].message(), own[2].message()}).size(), 3u);

    constexpr int rounds = 400;
    // The latch holds each thread until all of them have arrived, so the rounds overlap.
    std::latch go(std::size(calls));
    std::atomic<int> foreign = 0;
    auto hammer = [&](std::size_t which) {
        const TolmError &mine = own[which];
        // What check returns when another thread's failure replaced the last error between the
        // failed call and the status read.
        const TolmError bare(mine.rawCode(), "error " + std::to_string(mine.rawCode()), std::nullopt);
        go.arrive_and_wait();
        for (int i = 0; i < rounds; ++i) {
            const Done done = calls[which]();
            const TolmError *error = done ? nullptr : done.error().engine();
            if (!error || (*error != mine && *error != bare)) {
                // The increment yields the old count, so only the first mismatch among all threads
                // prints its details; later ones are just counted for the final check.
                if (foreign++ == 0)
                    ADD_FAILURE() << (error ? error->description() : "no error") << " where " << mine.description()
                                  << " was due";
            }
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t which = 0; which < std::size(calls); ++which)
        threads.emplace_back(hammer, which);
    // The threads use calls, own and foreign by reference, so they must end before the count is
    // read and the locals go away.
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(foreign, 0);
}

} // namespace
} // namespace tolm
