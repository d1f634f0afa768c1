// The recovery-key flow over a scripted engine and a clipboard of the test's
// own (finding or creating keys, refusals, copying and clearing, checking
// the typed key), and against the real engine with the Secret Service: the
// key file it saves is read back by the age tool.
#include "encryption/recovery_key_flow.h"

#include "bridge/engine_client.h"
#include "bridge/json_io.h"
#include "bridge/tests/engine_start.h"
#include "bridge/tests/fake_transport.h"
#include "encryption/secret_clipboard.h"
#include "peer_env.h"
#include "temp_dir.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace tolm {
namespace {

namespace fs = std::filesystem;
using test::FakeTransport;
using Step = RecoveryKeyFlow::Step;
using CheckResult = RecoveryKeyFlow::CheckResult;

// Has the form RecoveryKey::extract looks for, and is in upper case already, so it compares equal
// to what the flow sends after extraction.
const std::string kSecret = "AGE-SECRET-KEY-1QYQSZQGPQYQSZQGPQYQSZQGPQYQSZQGPQYQSZQGPQYQSZQGPQYQSHDKTG0";

EngineResponse ok(std::string json) { return EngineResponse::ok(SecretText(std::move(json))); }
// The flow looks at the reason first; without one it knows, the error becomes a SetupProblem.
EngineResponse refused(std::int32_t code, std::optional<std::string> reason)
{
    return EngineResponse::failure(TolmError(code, "refused", std::move(reason)));
}
// Not ready and without a recovery key: start() goes on to create a set that replaces nothing.
EngineResponse noKeys() { return ok(R"({"device":null,"recovery":null,"ready":false})"); }
// A recovery key without a confirmation time: start() creates a new set here too, but reports that
// it replaces an earlier one.
EngineResponse unconfirmedKeys()
{
    return ok(R"({"device":{"recipient":"age1dev"},"recovery":{"recipient":"age1old"},"ready":false})");
}
// Serves both as the answer to the status read and as the engine's answer to a confirmed key.
EngineResponse readyKeys()
{
    return ok(R"({"device":{"recipient":"age1dev"},"recovery":{"recipient":"age1rec","confirmed_at":"2026-01-01T00:00:00Z"},"ready":true})");
}
EngineResponse created()
{
    return ok(R"({"device":"age1dev","recovery":"age1rec","recovery_secret":")" + kSecret + R"(","confirmed":false})");
}

// Keeps the rule that clearIfStillOurs() relies on: the count moves with every change, including a
// clear. `clears` tells a clear by the flow from content that was empty anyway.
class FakeClipboard final : public SecretClipboard {
public:
    std::optional<std::int64_t> copySecret(const SecretText &secret) override
    {
        // A refused copy changes neither content nor count.
        if (refuse)
            return std::nullopt;
        content = secret.reveal();
        // Returns the count after the copy: 11 for the first one, as the count starts at 10.
        return ++count;
    }
    std::int64_t changeCount() const override { return count; }
    void clear() override
    {
        content.clear();
        ++count;
        ++clears;
    }
    // Stands for a copy made outside the flow. After a copy by the flow at 11 the count becomes
    // 12, and the flow's own count no longer matches.
    void userCopies(std::string text)
    {
        content = std::move(text);
        ++count;
    }

    std::string content;
    std::int64_t count = 10;
    int clears = 0;
    bool refuse = false;
};

// The flow holds a plain pointer to the clipboard, so it is declared last and destroyed first.
struct Fixture {
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    FakeClipboard clipboard;
    RecoveryKeyFlow flow{[t = transport]() -> Result<EngineClient> { return EngineClient(t); }, &clipboard};

    // qWaitFor keeps processing events, which the replies need in order to reach the flow on this
    // thread. It gives up after 5000 ms and returns false.
    bool waitFor(Step step) { return QTest::qWaitFor([&] { return flow.step() == step; }, 5000); }
    // Runs start() against the scripted replies and waits until it settles.
    Step started(std::vector<EngineResponse> script)
    {
        // The answers are queued before start(), since the job on the pool may ask for them at
        // once.
        for (auto &reply : script)
            transport->answer(std::move(reply));
        flow.start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return flow.step() != Step::loading; }, 5000));
        return flow.step();
    }
    // Empty when nothing was sent or the last request had no JSON, so a comparison fails instead
    // of reading a missing value.
    std::string lastJson() const
    {
        const auto requests = transport->requests();
        return requests.empty() || !requests.back().json ? std::string() : requests.back().json->reveal();
    }
};

TEST(RecoveryKeyFlow, HowStartEnds)
{
    // `requests` shows how far start() got: 1 means that no creation was tried. `problem` is
    // compared only for cases that end in `failed`; in the others it is a filler.
    const struct {
        const char *name;
        std::vector<EngineResponse> script;
        Step step;
        SetupProblem::Case problem;
        std::size_t requests;
    } cases[] = {
        {"a ready key set needs nothing", {readyKeys()}, Step::confirmed, SetupProblem::unknown, 1},
        {"no keys: they are made and shown", {noKeys(), created()}, Step::show, SetupProblem::unknown, 2},
        {"creation refused as keys_exist", {noKeys(), refused(3, "keys_exist")}, Step::confirmed,
         SetupProblem::unknown, 2},
        {"creation refused otherwise", {noKeys(), refused(8, std::nullopt)}, Step::failed, SetupProblem::keychain, 2},
        {"the status refused", {refused(2, std::nullopt)}, Step::failed, SetupProblem::unknown, 1},
        {"keys_exist on the status read is not a confirmation", {refused(3, "keys_exist")}, Step::failed,
         SetupProblem::busy, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        std::vector<EngineResponse> script = c.script;
        EXPECT_EQ(f.started(script), c.step);
        EXPECT_EQ(f.transport->requests().size(), c.requests);
        if (c.step == Step::failed) {
            EXPECT_EQ(f.flow.problem(), c.problem);
        }
        // `show` is the only outcome here in which the flow holds a secret.
        EXPECT_EQ(f.flow.hasSecret(), c.step == Step::show);
    }
}

// Both flows get the same creation reply, so the difference in replacesEarlierKey comes from the
// status read before it.
TEST(RecoveryKeyFlow, ANewKeySetShowsItsSecretAndSaysWhenItReplacesAnUnconfirmedOne)
{
    Fixture fresh;
    ASSERT_EQ(fresh.started({noKeys(), created()}), Step::show);
    EXPECT_EQ(fresh.flow.secret().toStdString(), kSecret);
    EXPECT_EQ(fresh.flow.recipient(), "age1rec");
    EXPECT_FALSE(fresh.flow.replacesEarlierKey());

    Fixture again;
    ASSERT_EQ(again.started({unconfirmedKeys(), created()}), Step::show);
    EXPECT_TRUE(again.flow.replacesEarlierKey());
}

TEST(RecoveryKeyFlow, TheCopyLeavesTheClipboardWhenTheUserMovesOnUnlessSomethingElseWasCopied)
{
    Fixture f;
    ASSERT_EQ(f.started({noKeys(), created()}), Step::show);
    f.flow.copy();
    EXPECT_TRUE(f.flow.copied());
    EXPECT_EQ(f.clipboard.content, kSecret);
    // The copy left the count at 11 and nothing moved it, so the clipboard is cleared.
    f.flow.continueToCheck();
    EXPECT_EQ(f.flow.step(), Step::check);
    EXPECT_TRUE(f.flow.clearedPasteboard());
    EXPECT_TRUE(f.clipboard.content.empty());

    Fixture other;
    ASSERT_EQ(other.started({noKeys(), created()}), Step::show);
    other.flow.copy();
    // Moves the count from the flow's 11 to 12, so the comparison in continueToCheck() fails and
    // the list stays.
    other.clipboard.userCopies("a shopping list");
    other.flow.continueToCheck();
    EXPECT_FALSE(other.flow.clearedPasteboard());
    EXPECT_EQ(other.clipboard.content, "a shopping list");
    // continueToCheck() has already forgotten the count, so discard() passes an empty one and
    // again clears nothing.
    other.flow.discard();
    EXPECT_EQ(other.clipboard.content, "a shopping list") << "discard guards by the count too";
}

TEST(RecoveryKeyFlow, AFailedCopyIsReportedAndNothingIsClearedLater)
{
    Fixture f;
    ASSERT_EQ(f.started({noKeys(), created()}), Step::show);
    f.clipboard.refuse = true;
    f.flow.copy();
    EXPECT_FALSE(f.flow.copied());
    EXPECT_TRUE(f.flow.copyFailed());
    // The refused copy left no count, and without one clearIfStillOurs() returns before it looks
    // at the clipboard.
    f.flow.continueToCheck();
    EXPECT_EQ(f.clipboard.clears, 0);
    EXPECT_FALSE(f.flow.copyFailed()) << "moving on forgets the failed copy";
}

TEST(RecoveryKeyFlow, TheCopiedSecretIsClearedAtQuit)
{
    Fixture f;
    ASSERT_EQ(f.started({noKeys(), created()}), Step::show);
    f.flow.copy();
    // Emits the signal without ending the test program. The direct connection runs the call at
    // once, so the clipboard can be checked on the next line.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_TRUE(f.clipboard.content.empty());

    // A second copy replaces the first observer: one clear per quit, and
    // none once the user copied something else.
    Fixture g;
    ASSERT_EQ(g.started({noKeys(), created()}), Step::show);
    g.flow.copy();
    g.flow.copy();
    // The two copies took the count to 11 and 12, and this one makes it 13. The remaining observer
    // holds 12 and leaves the content alone.
    g.clipboard.userCopies("mine");
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(g.clipboard.content, "mine");
    EXPECT_EQ(g.clipboard.clears, 0);
}

TEST(RecoveryKeyFlow, TheTypedKeyIsExtractedUpperCasedAndJudgedByTheEngine)
{
    Fixture f;
    ASSERT_EQ(f.started({noKeys(), created()}), Step::show);
    f.flow.continueToCheck();

    // Blank text keeps confirmation off, while any other text allows it, even without a key in it.
    f.flow.setTyped("   \n ");
    EXPECT_FALSE(f.flow.canConfirm());
    f.flow.setTyped("not a key at all");
    EXPECT_TRUE(f.flow.canConfirm());
    f.flow.confirm();
    EXPECT_EQ(f.flow.checkResult(), CheckResult::notAKey);
    EXPECT_EQ(f.flow.step(), Step::check);
    // The two requests are the status read and the creation made by started().
    EXPECT_EQ(f.transport->requests().size(), 2u) << "no engine call for text without a key";

    const QString wrong = "  age-secret-key-1wrongbutwellformed  ";
    // Queued before confirm(), whose job may send its request right away.
    f.transport->answer(refused(1, "recovery_mismatch"));
    f.flow.setTyped(wrong);
    f.flow.confirm();
    // confirm() has already moved the step to `confirming`, so seeing `check` again means that the
    // refusal was handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.flow.step() == Step::check && f.transport->unanswered() == 0; }, 5000));
    EXPECT_EQ(f.flow.checkResult(), CheckResult::mismatch);
    EXPECT_EQ(f.flow.typed(), wrong) << "the typed text stays for another look";
    // The engine gets the extracted key, without the spaces and in upper case, while `typed` keeps
    // what the user entered.
    EXPECT_EQ(f.lastJson(), R"({"recovery":"AGE-SECRET-KEY-1WRONGBUTWELLFORMED"})");

    f.transport->answer(readyKeys());
    // Lower case with a space and a line feed around it, as a pasted key may look; the request
    // must still hold exactly kSecret.
    f.flow.setTyped(QString::fromStdString(" " + QString::fromStdString(kSecret).toLower().toStdString() + "\n"));
    f.flow.confirm();
    ASSERT_TRUE(f.waitFor(Step::confirmed));
    EXPECT_EQ(f.lastJson(), R"({"recovery":")" + kSecret + R"("})");
    EXPECT_FALSE(f.flow.hasSecret());
    EXPECT_TRUE(f.flow.typed().isEmpty());
    // Read before discard() to show that forgetting the secret leaves the creation time and the
    // recipient.
    const QDateTime created = f.flow.createdAt();
    f.flow.discard();
    EXPECT_EQ(f.flow.recipient(), "age1rec");
    EXPECT_EQ(f.flow.createdAt(), created);
}

// A refusal without the recovery_mismatch reason is no verdict on the key, so the flow ends in
// `failed` instead of returning to `check`.
TEST(RecoveryKeyFlow, OtherConfirmationFailuresEndTheFlow)
{
    Fixture f;
    ASSERT_EQ(f.started({noKeys(), created()}), Step::show);
    f.flow.continueToCheck();
    f.transport->answer(refused(8, std::nullopt));
    f.flow.setTyped(QString::fromStdString(kSecret));
    f.flow.confirm();
    ASSERT_TRUE(f.waitFor(Step::failed));
    EXPECT_EQ(f.flow.problem(), SetupProblem::keychain);
}

TEST(RecoveryKeyFlow, APickedFileIsCheckedByTheKeyInIt)
{
    Fixture f;
    ASSERT_EQ(f.started({noKeys(), created()}), Step::show);
    f.flow.continueToCheck();
    // With no key in the text the flow stays in `check` and sends nothing, so the answer queued
    // below is still there for the second file.
    f.flow.confirmFileContents("# just comments\n# nothing else\n");
    EXPECT_EQ(f.flow.checkResult(), CheckResult::notAKey);
    EXPECT_TRUE(f.flow.typed().isEmpty());

    f.transport->answer(readyKeys());
    // The public-key line lacks the secret key's prefix, so extraction passes over it and finds
    // the key on the last line.
    f.flow.confirmFileContents("# Tolm\n# public key: age1rec\n" + QString::fromStdString(kSecret) + "\n");
    ASSERT_TRUE(f.waitFor(Step::confirmed));
    EXPECT_EQ(f.lastJson(), R"({"recovery":")" + kSecret + R"("})");
}

// --- The real engine, the Secret Service and the age tool -----------------------

QByteArray run(const QString &program, const QStringList &arguments)
{
    // A gtest ASSERT needs a function that returns void, so failures are recorded with EXPECT and
    // the output is returned all the same. The program's error output goes into the message.
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

TEST(RecoveryKeyFlowEngine, TheSavedKeyFileOpensWhatTheKeysEncryptAndConfirmsTheKeySet)
{
    // The bus address is put into the environment before the engine starts, so that it is in place
    // when the engine looks for the Secret Service.
    TOLM_REQUIRE_PEER_ENV(dbus, "TOLM_TEST_DBUS_ADDRESS");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", dbus.c_str(), 1);
    test::startEngine();
    // One engine is shared by all clients of this test, so the flows and the direct status reads
    // see the same keys.
    const auto local = std::make_shared<LocalEngine>();
    // A flow may have no clipboard, and this test copies nothing.
    RecoveryKeyFlow flow([local]() -> Result<EngineClient> { return EngineClient(local); }, nullptr);
    flow.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return flow.step() != Step::loading; }, 30000));
    ASSERT_EQ(flow.step(), Step::show) << "problem " << SetupProblem(flow.problem()).name() << " "
                                       << flow.problemDetail().toStdString();

    test::TempDir root("tolm-recovery");
    const fs::path keyFile = root / "tolm-recovery-key.txt";
    flow.saveToFile(QString::fromStdString(keyFile.string()));
    // Waits for either outcome, so a failed save ends the wait at once instead of using up the
    // time limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return flow.savedToFile() || flow.saveFailed(); }, 5000));
    ASSERT_TRUE(flow.savedToFile());
    EXPECT_FALSE(flow.savedWithoutPermissions());
    struct stat info {};
    ASSERT_EQ(::stat(keyFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // The public-key line is the recovery key's recipient.
    EXPECT_EQ(QString::fromUtf8(run("age-keygen", {"-y", QString::fromStdString(keyFile.string())})).trimmed(),
              flow.recipient());

    // A file encrypted as the engine encrypts copies (to the device and the
    // recovery recipients) opens with the saved key file alone.
    const auto status = EngineClient(local).keyStatus();
    ASSERT_TRUE(status && status->device) << (status ? "no device key" : status.error().description());
    const fs::path plain = root / "2026-09.mbox";
    std::ofstream(plain) << "From a@b Thu Sep  3 10:00:00 2026\nSubject: kept\n\nhello\n";
    const fs::path sealed = root / "2026-09.mbox.age";
    run("age", {"-e", "-r", QString::fromStdString(status->device->recipient), "-r", flow.recipient(), "-o",
                QString::fromStdString(sealed.string()), QString::fromStdString(plain.string())});
    // The file was encrypted to two recipients, and age opens it with the key of either. Only the
    // recovery key is given, so the device key plays no part.
    const QByteArray opened = run("age", {"-d", "-i", QString::fromStdString(keyFile.string()),
                                          QString::fromStdString(sealed.string())});
    EXPECT_EQ(opened.toStdString(), "From a@b Thu Sep  3 10:00:00 2026\nSubject: kept\n\nhello\n");

    flow.continueToCheck();
    // The secret is still held while checking and can be read from the flow. The changed case and
    // the spaces send it through the extraction as typed text.
    flow.setTyped("  " + flow.secret().toLower() + "  ");
    flow.confirm();
    // A mismatch would return the step to `check`, which this condition does not accept, so it
    // would show up as a timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return flow.step() != Step::confirming && flow.step() != Step::check; }, 30000));
    ASSERT_EQ(flow.step(), Step::confirmed) << SetupProblem(flow.problem()).name();
    // Asks the engine afresh, so the confirmation is seen in its own state and not just in the
    // step of the flow.
    const auto after = EngineClient(local).keyStatus();
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->ready);

    // A second flow finds the set ready and shows nothing.
    RecoveryKeyFlow later([local]() -> Result<EngineClient> { return EngineClient(local); }, nullptr);
    // The status now reads ready, so start() ends after that one request and no second key set is
    // made.
    later.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.step() != Step::loading; }, 30000));
    EXPECT_EQ(later.step(), Step::confirmed);
    EXPECT_FALSE(later.hasSecret());
}

} // namespace
} // namespace tolm
