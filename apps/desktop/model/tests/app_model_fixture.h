// The application model in a test process: a home of its own (data,
// settings, runtime folders through the XDG variables, set before anything
// reads them), short intervals, a scripted login item unless a test hands in
// the real one, and the real TolmAgent started as the user's service
// manager starts it (MANAGERPID, XPC_SERVICE_NAME) on the same folders.
#pragma once

#include "app_model.h"

#include "services/agent_client.h"
#include "services/tolm_paths.h"
#include "services/tolm_settings.h"

#include "app_model_test_options.h"
#include "temp_dir.h"

#include <QCoreApplication>
#include <QFuture>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolm::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AppModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_env = usePrivateHome(m_root.path);
    }

    void TearDown() override
    {
        m_model.reset();
        for (pid_t pid : m_children) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    AppModel::Options options()
    {
        // The real agent, a scripted login item, counted asks and ends.
        AppModel::Options options = quietAppModelOptions();
        options.agentSocket = TolmPaths::socketPath().string();
        options.agentInstalled = true;
        options.loginItem = AppModel::LoginItem{
            [this] { return m_itemStatus.load(); }, [] { return std::expected<void, LoginItemError>(); },
            [] { return std::expected<void, LoginItemError>(); }};
        options.notificationPermission = [this] {
            ++m_permissionAsked;
            return true;
        };
        options.endProcess = [this] { ++m_endedProcess; };
        AppModel::Timing &timing = options.timing;
        useShortTiming(timing);
        timing.notificationPause = 50ms;
        timing.reregisterPause = 20ms;
        timing.reregisterSettle = 20ms;
        return options;
    }

    AppModel &makeModel(AppModel::Options options)
    {
        m_model = std::make_unique<AppModel>(std::move(options));
        return *m_model;
    }
    AppModel &makeModel() { return makeModel(options()); }

    // Starts the model and waits for its start-up to end.
    bool startModel(AppModel &model, std::chrono::milliseconds limit = 20s)
    {
        model.start();
        return QTest::qWaitFor([&] { return model.started(); }, static_cast<int>(limit.count()));
    }

    template <typename T>
    static T await(QFuture<T> future, std::chrono::milliseconds limit = 60s)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, static_cast<int>(limit.count())));
        if constexpr (!std::is_void_v<T>)
            return future.result();
    }

    static bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit = 20s)
    {
        return QTest::qWaitFor(condition, static_cast<int>(limit.count()));
    }

    fs::path dataDirectory() const { return m_root / "data" / "tolm" / "data"; }
    fs::path indexPath() const { return dataDirectory() / "store" / "index.sqlite"; }

    // The real agent, started as the service manager starts it; it answers
    // its socket before this returns.
    pid_t startAgent()
    {
        std::map<std::string, std::string> env = m_env;
        env["PATH"] = "/usr/bin:/bin";
        env["MANAGERPID"] = std::to_string(::getpid());
        env["XPC_SERVICE_NAME"] = "com.dunmarrow.tolm.agent";
        for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LD_LIBRARY_PATH", "SSL_CERT_FILE",
                                 "DBUS_SESSION_BUS_ADDRESS"})
            if (const char *value = std::getenv(name))
                env[name] = value;
        std::vector<std::string> entries;
        for (const auto &[name, value] : env)
            entries.push_back(name + "=" + value);
        std::vector<char *> envp;
        for (auto &entry : entries)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string path = TOLM_AGENT_PROGRAM;
        char *argv[] = {path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = (m_root / "agent.log").string();
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        m_children.push_back(pid);
        const AgentClient client(TolmPaths::socketPath().string(), 5s, 1s);
        EXPECT_TRUE(waitFor([&] { return client.isRunning(); }, 20s)) << "the agent did not answer";
        return pid;
    }

    // The service manager's stop: SIGTERM, then the agent is gone.
    void stopAgent(pid_t pid)
    {
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (::waitpid(pid, &status, WNOHANG) != pid) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the agent did not stop";
            std::this_thread::sleep_for(20ms);
        }
        std::erase(m_children, pid);
    }

    TempDir m_root{"tolm-app-model"};
    std::map<std::string, std::string> m_env;
    std::vector<pid_t> m_children;
    std::atomic<LoginItemStatus> m_itemStatus{LoginItemStatus::notRegistered};
    std::atomic<int> m_permissionAsked{0};
    int m_endedProcess = 0;
    std::unique_ptr<AppModel> m_model;
};

} // namespace tolm::test
