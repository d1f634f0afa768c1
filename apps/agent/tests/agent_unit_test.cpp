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
    // If systemd expanded "$HOME" or a "%" specifier, or split at a blank,
    // the program would not be found and verify would say so.
    for (const char *folder : {"plain", "with space", "100% sure", "dollar$HOME", "${HOME}", "%h and %%",
                               "semi;colon", "ünï", " leading blank", "trailing blank ", "star*?[x]", "a#b"}) {
        SCOPED_TRACE(folder);
        const fs::path program = root / folder / "TolmAgent";
        fs::create_directories(program.parent_path());
        fs::copy_file(TOLM_AGENT_PROGRAM, program);
        const fs::path unit = root / folder / "com.dunmarrow.tolm.agent.service";
        const auto text = AgentUnit::text(program, "com.dunmarrow.tolm.agent");
        ASSERT_TRUE(text) << text.error().message;
        std::ofstream(unit) << *text;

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

TEST(AgentUnit, APathSystemdTakesFromNoUnitIsRefusedSayingWhy)
{
    const struct {
        std::string path;
        std::string why;
    } cases[] = {
        {"/opt/it's/TolmAgent", "holds a quotation mark"},
        {"/opt/say \"hi\"/TolmAgent", "holds a quotation mark"},
        {"/opt/back\\slash/TolmAgent", "holds a backslash"},
        {"/opt/line\nbreak/TolmAgent", "holds a line break"},
        {"/opt/return\rhere/TolmAgent", "holds a line break"},
        {"/opt/tab\there/TolmAgent", "holds a control character"},
        {"/opt/delete\x7f/TolmAgent", "holds a control character"},
        {"/opt/latin\xe9/TolmAgent", "is not UTF-8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        const auto text = AgentUnit::text(c.path, "com.dunmarrow.tolm.agent");
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().domain, AgentUnit::unusablePath);
        EXPECT_TRUE(text.error().message.ends_with("” " + c.why)) << text.error().message;
    }
    // What may be quoted is.
    EXPECT_EQ(AgentUnit::command("/opt/tolm/TolmAgent").value(), "/opt/tolm/TolmAgent");
    EXPECT_EQ(AgentUnit::command("/opt/100% $HOME/TolmAgent").value(), "\"/opt/100%% $HOME/TolmAgent\"");
}

TEST(AgentUnit, RestartsTheAgentHoweverItEndedAndNamesItForTheLaunchGuard)
{
    const std::string text = AgentUnit::text("/opt/tolm/TolmAgent", "com.dunmarrow.tolm.agent").value();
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
