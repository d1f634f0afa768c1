// The GUI thread never waits for the disk, the index or the agent: the
// sheets' models read the index off it, and the model's end does not wait for
// a call that takes long. A heartbeat on the GUI thread reports the longest
// stall of each path (reported, not asserted: a busy machine stalls too).
#include "app_model_mail_fixture.h"

#include "accounts/account_edit_model.h"
#include "accounts/delete_backup_model.h"
#include "gui_heartbeat.h"
#include "services/agent_server.h"

#include <QSignalSpy>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tolm::test {
namespace {

// Counts the SQL that any connection of this process prepares on the GUI
// thread while it is on: every connection opened from now on reports to an
// authorizer that SQLite calls on the preparing thread.
class GuiThreadSql {
public:
    GuiThreadSql()
    {
        current() = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&GuiThreadSql::install));
    }
    ~GuiThreadSql()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&GuiThreadSql::install));
        current() = nullptr;
    }
    void watch(bool on) { m_watching = on; }
    int statements() const { return m_statements; }

private:
    static GuiThreadSql *&current()
    {
        static GuiThreadSql *watcher = nullptr;
        return watcher;
    }
    static int install(sqlite3 *db, char **, const sqlite3_api_routines *)
    {
        sqlite3_set_authorizer(db, &GuiThreadSql::authorize, nullptr);
        return SQLITE_OK;
    }
    static int authorize(void *, int action, const char *, const char *, const char *, const char *)
    {
        GuiThreadSql *watcher = current();
        if (watcher && watcher->m_watching && action == SQLITE_SELECT &&
            QThread::currentThread() == QCoreApplication::instance()->thread())
            ++watcher->m_statements;
        return SQLITE_OK;
    }

    std::atomic<bool> m_watching{false};
    std::atomic<int> m_statements{0};
};

class GuiThread : public AppModelMailTest {};

TEST_F(GuiThread, TheEditAndDeleteSheetsReadTheIndexOffTheGuiThread)
{
    GuiThreadSql sql;  // before the model opens its index
    GuiHeartbeat heartbeat;
    heartbeat.mark(QStringLiteral("starting the model and the first backup"));
    AppModel &model = startedModelHere();
    const std::int64_t account = addAccount(model, 3);
    await(model.backUpNow(account));
    ASSERT_TRUE(waitFor([&] { return backedUp(model, account); }, 60s));

    // The watch sees a read made here.
    sql.watch(true);
    ASSERT_TRUE(model.index()->folders(account));
    sql.watch(false);
    ASSERT_GT(sql.statements(), 0) << "the watch on the GUI thread's SQL sees nothing";
    const int before = sql.statements();

    heartbeat.mark(QStringLiteral("opening the sheets"));
    sql.watch(true);
    std::unique_ptr<AccountEditModel> edit(model.makeEditModel(account));
    std::unique_ptr<DeleteBackupModel> deletion(model.makeDeleteModel(account));
    sql.watch(false);
    ASSERT_TRUE(edit && deletion);
    EXPECT_EQ(sql.statements(), before) << "the index was read on the GUI thread";

    // What was read arrives on the GUI thread. A read the pool finished before
    // its continuation was attached is applied at once, so the sheets may
    // already hold it here; otherwise it comes with one change.
    const bool stillReading = edit->reading();
    QSignalSpy folders(edit.get(), &AccountEditModel::foldersChanged);
    ASSERT_TRUE(waitFor([&] { return !edit->reading() && !deletion->reading(); }));
    EXPECT_EQ(folders.count(), stillReading ? 1 : 0);
    ASSERT_FALSE(edit->folders().empty());
    for (const AccountAdded::Folder &folder : edit->folders())
        EXPECT_EQ(edit->isIncluded(folder.id), folder.included) << folder.name;
    EXPECT_FALSE(edit->hasChanges()) << "the folders read change nothing the user edits";
    heartbeat.print(QStringLiteral("opening the edit and delete sheets"));
}

// An agent that answers a ping at once and holds every other command until
// it is let go.
class HoldingAgent {
public:
    HoldingAgent()
        : m_server(TolmPaths::socketPath().string(), TolmPaths::agentLockPath().string(),
                   [this](const EngineRequest &request) { return answer(request); })
    {
        m_started = m_server.start().has_value();
    }
    ~HoldingAgent() { letGo(); }

    bool started() const { return m_started; }
    bool holding()
    {
        std::lock_guard lock(m_mutex);
        return m_held > 0;
    }
    void letGo()
    {
        {
            std::lock_guard lock(m_mutex);
            m_free = true;
        }
        m_wake.notify_all();
    }

private:
    EngineResponse answer(const EngineRequest &request)
    {
        if (request.cmd == EngineRequest::Command::ping)
            return EngineResponse::ok(SecretText(R"({"agent":true})"));
        std::unique_lock lock(m_mutex);
        ++m_held;
        m_wake.wait(lock, [this] { return m_free; });
        return EngineResponse::ok(SecretText(R"({"job_id":1})"));
    }

    AgentServer m_server;
    bool m_started = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_held = 0;
    bool m_free = false;
};

TEST_F(GuiThread, TheModelsEndDoesNotWaitForACallTheAgentHolds)
{
    ASSERT_TRUE(TolmPaths::dataDirectory());
    HoldingAgent agent;
    ASSERT_TRUE(agent.started());
    AppModel::Options opts = options();
    opts.agentTimeout = 30s;  // the call would end by itself after this
    opts.timing.endWait = 200ms;
    AppModel &model = makeModel(opts);

    const QFuture<void> backup = model.backUpNow(7);
    ASSERT_TRUE(waitFor([&] { return agent.holding(); }));
    GuiHeartbeat heartbeat;
    heartbeat.mark(QStringLiteral("the model's end"));
    m_model.reset();
    EXPECT_FALSE(backup.isFinished()) << "the model's end waited for the agent's answer";
    QTest::qWait(50);
    heartbeat.print(QStringLiteral("ending the model during a held agent call"));

    // Let go, the call ends quietly, with nobody to tell.
    agent.letGo();
    EXPECT_TRUE(waitFor([&] { return backup.isFinished(); }));
}

} // namespace
} // namespace tolm::test
