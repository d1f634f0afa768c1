// The systemd user unit the application registers for the agent: systemd
// itself reads it back without a complaint, wherever the program lies.
#include "services/systemd_login_item.h"

#include "temp_dir.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tolm {
namespace {

namespace fs = std::filesystem;

TEST(AgentUnit, SystemdReadsTheUnitBackWithoutAComplaint)
{
    if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed";
    test::TempDir root("tolm-unit");
    for (const char *folder : {"plain", "with space", "100% sure"}) {
        SCOPED_TRACE(folder);
        const fs::path program = root / folder / "TolmAgent";
        fs::create_directories(program.parent_path());
        fs::copy_file(TOLM_AGENT_PROGRAM, program);
        const fs::path unit = root / folder / "com.dunmarrow.tolm.agent.service";
        std::ofstream(unit) << AgentUnit::text(program, "com.dunmarrow.tolm.agent");

        QProcess verify;
        verify.setProcessChannelMode(QProcess::MergedChannels);
        verify.start(QStringLiteral("systemd-analyze"), {QStringLiteral("verify"), QString::fromStdString(unit.string())});
        ASSERT_TRUE(verify.waitForFinished(30'000));
        const QString output = QString::fromUtf8(verify.readAll());
        EXPECT_EQ(verify.exitCode(), 0) << output.toStdString();
        // Unknown keys and bad values are only warned about: any output is a fault.
        EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();
    }
}

TEST(AgentUnit, RestartsTheAgentHoweverItEndedAndNamesItForTheLaunchGuard)
{
    const std::string text = AgentUnit::text("/opt/tolm/TolmAgent", "com.dunmarrow.tolm.agent");
    // systemd counts a death by SIGTERM as success: only "always" brings the
    // agent back after it gave way to a newer build.
    EXPECT_NE(text.find("\nRestart=always\n"), std::string::npos);
    EXPECT_NE(text.find("\nRestartSec=2\n"), std::string::npos);
    EXPECT_NE(text.find("\nEnvironment=XPC_SERVICE_NAME=com.dunmarrow.tolm.agent\n"), std::string::npos);
    EXPECT_NE(text.find("\nExecStart=/opt/tolm/TolmAgent\n"), std::string::npos);
    EXPECT_NE(text.find("\nWantedBy=default.target\n"), std::string::npos);
}

} // namespace
} // namespace tolm
