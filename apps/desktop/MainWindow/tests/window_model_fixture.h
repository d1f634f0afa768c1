// A real application model for the main window's tests: a home of its own
// (data, settings and runtime folders through the XDG variables), the
// in-process engine (no agent, no login item), short intervals; and a way to
// give it an offline account by importing a small mbox file.
#pragma once

#include "app_model.h"

#include "accounts/delete_backup_model.h"
#include "import/import_model.h"

#include "temp_dir.h"
#include "tests/app_model_test_options.h"

#include <QFuture>
#include <QProcessEnvironment>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace tolm::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WindowModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        usePrivateHome(m_root.path);
    }

    void TearDown() override { m_model.reset(); }

    static AppModel::Options options()
    {
        AppModel::Options options = quietAppModelOptions();
        useShortTiming(options.timing);
        return options;
    }

    // A model, not started.
    AppModel &makeModel()
    {
        m_model = std::make_unique<AppModel>(options());
        return *m_model;
    }

    // A model, started and loaded.
    AppModel &startedModel()
    {
        AppModel &model = makeModel();
        model.start();
        EXPECT_TRUE(waitFor([&] { return model.started() && model.loaded(); })) << model.errorMessage().toStdString();
        return model;
    }

    // The environment of the real program on a private bus, offscreen, its
    // start-up logged.
    static QProcessEnvironment programEnvironment(const QString &busAddress)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "tolm.app.info=true");
        env.insert("LSAN_OPTIONS", "detect_leaks=0");
        return env;
    }

    static bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds limit = 30s)
    {
        return QTest::qWaitFor(condition, static_cast<int>(limit.count()));
    }

    template <typename T>
    static T await(QFuture<T> future)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 60000));
        if constexpr (!std::is_void_v<T>)
            return future.result();
    }

    fs::path writeMbox(const std::string &name)
    {
        const fs::path path = m_root / (name + ".mbox");
        std::ofstream out(path, std::ios::binary);
        out << "From alice@example.com Mon Jan  6 09:00:00 2025\n"
               "From: Alice <alice@example.com>\nTo: bob@example.com\nSubject: Lunch plans\n"
               "Date: Mon, 06 Jan 2025 09:00:00 +0000\nMessage-ID: <lunch@example.com>\n\nNoon?\n\n"
               "From carol@example.com Tue Jan  7 10:00:00 2025\n"
               "From: Carol <carol@example.com>\nTo: bob@example.com\nSubject: Quarterly report\n"
               "Date: Tue, 07 Jan 2025 10:00:00 +0000\nMessage-ID: <report@example.com>\n\nAttached.\n\n";
        return path;
    }

    // Imports a small mbox into a new offline account named `label`;
    // returns its id once the dashboard lists it (0 on failure).
    std::int64_t importAccount(AppModel &model, const QString &label)
    {
        ImportModel *import = await(model.prepareImport({writeMbox("letters")}, std::nullopt));
        EXPECT_NE(import, nullptr) << model.errorMessage().toStdString();
        if (!import)
            return 0;
        import->setAccountNameText(label);
        import->setOnlyOnThisComputer(true);
        import->start();
        EXPECT_TRUE(waitFor([&] { return import->phaseKind() == ImportModel::PhaseKind::finished; }, 60s));
        // As the import sheet does once the import has its account.
        model.importStarted();
        std::int64_t id = 0;
        EXPECT_TRUE(waitFor([&] {
            for (const AccountRecord &record : model.dashboard().accounts)
                if (QString::fromStdString(record.label) == label)
                    id = record.id;
            return id != 0;
        }));
        return id;
    }

    // Deletes the account and its saved mail, as the delete sheet does;
    // true once the dashboard no longer lists it.
    bool deleteAccount(AppModel &model, std::int64_t id, const QString &label)
    {
        std::unique_ptr<DeleteBackupModel> deletion(model.makeDeleteModel(id));
        if (!deletion)
            return false;
        deletion->setTypedName(label);
        deletion->continueToFinalCheck();
        deletion->deleteBackup();
        EXPECT_TRUE(waitFor([&] { return deletion->phase() == DeleteBackupModel::Phase::finished; }, 60s))
            << static_cast<int>(deletion->phase());
        return waitFor([&] { return !model.account(id); });
    }

    TempDir m_root{"tolm-window"};
    std::unique_ptr<AppModel> m_model;
};

} // namespace tolm::test
